// Our MIDI sequencer: plays a parsed MIDI file on a FluidSynth synthesiser, sending each event at its
// frame inside the rendered blocks. This is the decoder behind MIDI and RMID files.
//
// Threads: like every decoder it is called from one thread at a time; the synthesiser calls inside
// take SynthLock() (one rendered block at a time) because the soundfont is shared with other aliases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/decoder.h"
#include "media/midi_file.h"
#include "media/reason_line.h"
#include "media/soundfont.h"

namespace tunelet::media {

class MidiSequencer final : public Decoder {
 public:
  // Without a synthesiser, Prepare (or the first Read) makes one, loading the soundfont.
  MidiSequencer(MidiFile file, SynthHandle synth);

  int SampleRate() const override { return rate_; }
  int Channels() const override { return 2; }
  std::int64_t LengthFrames() const override { return file_.lengthFrames; }
  std::size_t Read(float* out, std::size_t frames) override;
  bool Seek(std::int64_t frame) override;
  void Pause() override;
  Result Prepare() override;
  // Moves the timeline to `rate` (each event to the first frame at or after where it was) and makes
  // the next synthesiser at it.
  bool RenderAt(int rate) override;

  // The next frame Read produces, counted from the start of the file (release tail included).
  std::int64_t PositionFrames() const { return position_; }

  // The synthesiser's state, for checks from outside: program number, controller value and pitch bend
  // of a MIDI channel (0..15), and how many voices are sounding or releasing.
  int ChannelProgram(int channel) const;
  int ChannelControl(int channel, int control) const;
  int ChannelPitchBend(int channel) const;  // 0..16383, 8192 at rest
  int SoundingVoices() const;

 private:
  void Send(const MidiEvent& event);
  void Render(float* out, std::int64_t frames);
  void DropRendered();

  MidiFile file_;
  int rate_ = kMidiRate;
  SynthHandle synth_;
  ReasonLine reason_;     // why there is no synthesiser, said once for this alias
  std::size_t next_ = 0;  // first event not yet sent
  std::int64_t position_ = 0;
  std::int64_t rendered_ = 0;  // frames taken from the synthesiser since it was made
  bool released_ = false;      // every note has been let go at the length
  float tailPeak_ = 0;         // loudest sample of the last block of the tail
};

// Opens a MIDI or RMID file (chosen by its contents). The soundfont is only checked here (kNoSoundfont
// when there is none or it is no SF2/SF3 file); it loads in Prepare.
std::unique_ptr<MidiSequencer> OpenMidiSequencer(const std::string& path, Result& error);

}  // namespace tunelet::media
