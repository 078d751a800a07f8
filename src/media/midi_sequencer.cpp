#include "media/midi_sequencer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

namespace tunelet::media {
namespace {

constexpr std::int64_t kTailSeconds = 2;        // the longest release tail played past the length
constexpr std::int64_t kTailBlock = 1024;       // the tail is rendered and checked in blocks this big
constexpr float kSilence = 1e-5f;               // -100 dB: the tail has died away
constexpr std::int64_t kSynthBlock = 64;        // FluidSynth renders whole blocks of this many frames
constexpr std::int64_t kRenderBlock = 1 << 16;  // the most frames handed to FluidSynth's int length at once

bool IsNote(std::uint8_t status) {
  std::uint8_t kind = status & 0xF0;
  return kind == 0x80 || kind == 0x90 || kind == 0xA0;
}

}  // namespace

MidiSequencer::MidiSequencer(MidiFile file, SynthHandle synth)
    : file_(std::move(file)), synth_(std::move(synth)) {}

void MidiSequencer::Send(const MidiEvent& event) {
  fluid_synth_t* synth = synth_.get();
  int channel = event.status & 0x0F;
  switch (event.status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(synth, channel, event.data1);
      break;
    case 0x90:
      fluid_synth_noteon(synth, channel, event.data1, event.data2);
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth, channel, event.data1, event.data2);
      break;
    case 0xB0:
      fluid_synth_cc(synth, channel, event.data1, event.data2);
      break;
    case 0xC0:
      fluid_synth_program_change(synth, channel, event.data1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth, channel, event.data1);
      break;
    case 0xE0:
      fluid_synth_pitch_bend(synth, channel, event.data1 | event.data2 << 7);
      break;
  }
}

void MidiSequencer::Render(float* out, std::int64_t frames) {
  fluid_synth_write_float(synth_.get(), static_cast<int>(frames), out, 0, 2, out, 1, 2);
  rendered_ += frames;
}

// The synthesiser renders whole blocks and hands out the rest of the last one on the next call; after
// a seek that rest is sound from the old position.
void MidiSequencer::DropRendered() {
  float scratch[2 * kSynthBlock];
  std::int64_t buffered = (kSynthBlock - rendered_ % kSynthBlock) % kSynthBlock;
  if (buffered > 0) Render(scratch, buffered);
}

Result MidiSequencer::Prepare() {
  if (synth_) return Result::kSuccess;
  Result error = Result::kSuccess;
  std::string why;
  synth_ = MakeSynth(rate_, error, why);
  if (!synth_) {
    reason_.Failed(why);
    return error;
  }
  // Programs and controllers as they stand where a seek made before the load left the file.
  Seek(position_);
  return Result::kSuccess;
}

bool MidiSequencer::RenderAt(int rate) {
  if (rate <= 0) return false;
  if (rate == rate_) return true;
  const auto moved = [&](std::int64_t frame) {
    return std::min(kMaxMidiFrame, (frame * rate + rate_ - 1) / rate_);
  };
  for (MidiEvent& event : file_.events) event.frame = moved(event.frame);
  file_.lengthFrames = moved(file_.lengthFrames);
  position_ = std::min(file_.lengthFrames, moved(position_));
  rate_ = rate;
  // A synthesiser renders at the rate it was made for; Prepare makes the next one and replays the
  // state at the position.
  synth_.reset();
  rendered_ = 0;
  next_ = 0;
  released_ = false;
  return true;
}

std::size_t MidiSequencer::Read(float* out, std::size_t frames) {
  if (Prepare() != Result::kSuccess) return 0;
  const std::int64_t tailFrames = kTailSeconds * rate_;
  const std::int64_t length = file_.lengthFrames;
  const std::vector<MidiEvent>& events = file_.events;
  std::int64_t done = 0;
  const std::int64_t wanted = static_cast<std::int64_t>(frames);
  while (done < wanted) {
    // Held per block, so that another alias's synthesiser waits for one block at most.
    std::lock_guard lock(SynthLock());
    float* at = out + 2 * done;
    if (position_ < length) {
      while (next_ < events.size() && events[next_].frame <= position_) Send(events[next_++]);
      std::int64_t until = next_ < events.size() ? std::min(length, events[next_].frame) : length;
      std::int64_t count = std::min({wanted - done, until - position_, kRenderBlock});
      Render(at, count);
      done += count;
      position_ += count;
      continue;
    }
    if (!released_) {
      while (next_ < events.size()) Send(events[next_++]);
      fluid_synth_all_notes_off(synth_.get(), -1);
      released_ = true;
      tailPeak_ = 1;
    }
    std::int64_t tail = position_ - length;
    bool silent = fluid_synth_get_active_voice_count(synth_.get()) == 0 && tailPeak_ < kSilence;
    if (tail >= tailFrames || silent) break;
    std::int64_t count = std::min({wanted - done, tailFrames - tail, kTailBlock});
    Render(at, count);
    tailPeak_ = 0;
    for (std::int64_t i = 0; i < 2 * count; ++i) tailPeak_ = std::max(tailPeak_, std::fabs(at[i]));
    done += count;
    position_ += count;
  }
  return static_cast<std::size_t>(done);
}

bool MidiSequencer::Seek(std::int64_t frame) {
  if (frame < 0 || frame > file_.lengthFrames) return false;
  if (!synth_) {
    // Prepare replays the state at the target once the synthesiser exists.
    position_ = frame;
    return true;
  }
  std::lock_guard lock(SynthLock());
  fluid_synth_t* synth = synth_.get();
  // A reset alone lets the voices ring out in their release. Killing them takes effect in the next
  // block; a second reset then clears the reverb and chorus they fed, so nothing of the old position
  // is heard.
  fluid_synth_system_reset(synth);
  fluid_synth_all_sounds_off(synth, -1);
  DropRendered();
  float scratch[2 * kSynthBlock];
  Render(scratch, kSynthBlock);
  fluid_synth_system_reset(synth);
  // Programs, banks, controllers, pitch bend and pressure as they stand at the target, without a note.
  const std::vector<MidiEvent>& events = file_.events;
  for (next_ = 0; next_ < events.size() && events[next_].frame < frame; ++next_) {
    if (!IsNote(events[next_].status)) Send(events[next_]);
  }
  position_ = frame;
  released_ = false;
  return true;
}

void MidiSequencer::Pause() {
  if (!synth_) return;
  std::lock_guard lock(SynthLock());
  // Silences held and sustained notes alike; the channels keep their state for the resume.
  fluid_synth_all_sounds_off(synth_.get(), -1);
}

int MidiSequencer::ChannelProgram(int channel) const {
  std::lock_guard lock(SynthLock());
  int sfont = 0, bank = 0, program = -1;
  fluid_synth_get_program(synth_.get(), channel, &sfont, &bank, &program);
  return program;
}

int MidiSequencer::ChannelControl(int channel, int control) const {
  std::lock_guard lock(SynthLock());
  int value = -1;
  fluid_synth_get_cc(synth_.get(), channel, control, &value);
  return value;
}

int MidiSequencer::ChannelPitchBend(int channel) const {
  std::lock_guard lock(SynthLock());
  int value = -1;
  fluid_synth_get_pitch_bend(synth_.get(), channel, &value);
  return value;
}

int MidiSequencer::SoundingVoices() const {
  std::lock_guard lock(SynthLock());
  return fluid_synth_get_active_voice_count(synth_.get());
}

std::unique_ptr<MidiSequencer> OpenMidiSequencer(const std::string& path, Result& error) {
  MidiFile file;
  if (Result parsed = ReadMidiFile(path, file); parsed != Result::kSuccess) {
    error = parsed;
    return nullptr;
  }
  if (Result checked = CheckSoundfont(); checked != Result::kSuccess) {
    error = checked;
    return nullptr;
  }
  return std::make_unique<MidiSequencer>(std::move(file), nullptr);
}

}  // namespace tunelet::media
