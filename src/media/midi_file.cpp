#include "media/midi_file.h"

#include <algorithm>
#include <cstring>

#include "media/media_file.h"

namespace tunelet::media {
namespace {

__extension__ typedef unsigned __int128 Wide;  // tick × tempo × rate products overflow 64 bits

constexpr std::uint32_t kDefaultTempo = 500000;  // µs per quarter note: 120 beats per minute

// Reads big- or little-endian fields without ever running past the end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Left() const { return bytes_.size() - at_; }

  bool Byte(std::uint8_t& value) {
    if (Left() < 1) return false;
    value = bytes_[at_++];
    return true;
  }

  bool Id(const char (&id)[5]) {
    if (Left() < 4 || std::memcmp(bytes_.data() + at_, id, 4) != 0) return false;
    at_ += 4;
    return true;
  }

  bool Tag(char (&tag)[4]) {
    if (Left() < 4) return false;
    std::memcpy(tag, bytes_.data() + at_, 4);
    at_ += 4;
    return true;
  }

  bool Big(int width, std::uint32_t& value) {
    if (Left() < static_cast<std::size_t>(width)) return false;
    value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | bytes_[at_++];
    return true;
  }

  bool Little32(std::uint32_t& value) {
    if (Left() < 4) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes_[at_ + i];
    at_ += 4;
    return true;
  }

  // A variable-length quantity: at most four bytes, seven bits each.
  bool Vlq(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!Byte(b)) return false;
      value = value << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }

  bool Skip(std::size_t count) {
    if (count > Left()) return false;
    at_ += count;
    return true;
  }

  // Up to `count` bytes: a chunk that claims more than the file holds is cut at the end.
  std::span<const std::uint8_t> Take(std::size_t count) {
    count = std::min(count, Left());
    auto part = bytes_.subspan(at_, count);
    at_ += count;
    return part;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

int DataBytes(std::uint8_t status) {
  std::uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Reads one track an event at a time. It ends at end of track or where the track breaks off (cut
// short, a bad length, a data byte with no running status); LastTick() is then the time of its last
// whole event.
class TrackReader {
 public:
  enum class Kind { kChannel, kTempo, kOther };

  TrackReader(std::span<const std::uint8_t> bytes, std::int64_t startTick)
      : in_(bytes), tick_(startTick), lastTick_(startTick) {}

  // Moves to the next event; false at the end.
  bool Next() {
    if (ended_ || in_.Left() == 0) return End();
    std::uint32_t delta;
    std::uint8_t lead;
    if (!in_.Vlq(delta) || !in_.Byte(lead)) return End();
    const std::int64_t at = tick_ + delta;
    if (lead == 0xFF) {
      std::uint8_t type;
      std::uint32_t length;
      if (!in_.Byte(type) || !in_.Vlq(length) || length > in_.Left()) return End();
      auto data = in_.Take(length);
      kind_ = Kind::kOther;
      if (type == 0x51 && length >= 3) {
        kind_ = Kind::kTempo;
        tempo_ = std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
      }
      ended_ = type == 0x2F;
      return Whole(at);
    }
    if (lead == 0xF0 || lead == 0xF7) {
      std::uint32_t length;
      if (!in_.Vlq(length) || !in_.Skip(length)) return End();
      kind_ = Kind::kOther;
      return Whole(at);
    }
    if (lead > 0xF0)
      return End();  // real-time and common messages do not belong in a file; nothing frames them
    std::uint8_t status = lead;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    if (lead & 0x80) {
      if (!in_.Byte(data1)) return End();
    } else {
      if (running_ == 0) return End();
      status = running_;
      data1 = lead;
    }
    if (DataBytes(status) == 2 && !in_.Byte(data2)) return End();
    running_ = status;
    kind_ = Kind::kChannel;
    event_ = {0, status, static_cast<std::uint8_t>(data1 & 0x7F), static_cast<std::uint8_t>(data2 & 0x7F)};
    return Whole(at);
  }

  std::int64_t Tick() const { return tick_; }
  std::int64_t LastTick() const { return lastTick_; }
  bool AnyEvent() const { return any_; }
  Kind EventKind() const { return kind_; }
  std::uint32_t Tempo() const { return tempo_; }
  MidiEvent ChannelAt(std::int64_t frame) const { return {frame, event_.status, event_.data1, event_.data2}; }

 private:
  bool Whole(std::int64_t at) {
    tick_ = lastTick_ = at;
    any_ = true;
    return true;
  }
  bool End() {
    ended_ = true;
    return false;
  }

  Reader in_;
  std::int64_t tick_;
  std::int64_t lastTick_;
  bool ended_ = false;
  bool any_ = false;
  std::uint8_t running_ = 0;
  Kind kind_ = Kind::kOther;
  std::uint32_t tempo_ = 0;
  MidiEvent event_{};
};

// Takes the events of all tracks in time order; among equal times the earlier track goes first. The
// tracks wait in a heap by their next event; the one on top takes its turn and goes back in by its next.
template <typename Take>
void MergeTracks(std::vector<TrackReader>& tracks, Take take) {
  struct Head {
    std::int64_t tick;
    std::size_t track;
  };
  auto later = [](const Head& a, const Head& b) {
    return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
  };
  std::vector<Head> heap;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].Next()) heap.push_back({tracks[i].Tick(), i});
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    TrackReader& track = tracks[heap.front().track];
    take(track);
    if (!track.Next()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      heap.pop_back();
      continue;
    }
    std::pop_heap(heap.begin(), heap.end(), later);
    heap.back().tick = track.Tick();
    std::push_heap(heap.begin(), heap.end(), later);
  }
}

// Converts ticks to frames: each tick is worth `perTick` time units, and `unitsPerSecond` of those make
// a second. Rounded up, so that an event sounds at the first frame at or after its time.
class TickClock {
 public:
  TickClock(bool metrical, std::uint16_t division) {
    if (metrical) {
      unitsPerSecond_ = Wide{division} * 1000000;  // units: µs per quarter × ticks
      perTick_ = kDefaultTempo;
    } else {
      int fps = -static_cast<std::int8_t>(division >> 8);
      int ticksPerFrame = division & 0xFF;
      // 29 stands for 30 drop-frame: 29.97 frames per second.
      unitsPerSecond_ = fps == 29 ? Wide{30000} * ticksPerFrame : Wide(fps) * ticksPerFrame;
      perTick_ = fps == 29 ? 1001 : 1;
      metrical_ = false;
    }
  }

  std::int64_t FrameAt(std::int64_t tick) {
    if (tick == tick_) return frame_;  // events often share a tick; a tempo change there moves nothing
    units_ += Wide(tick - tick_) * perTick_;
    tick_ = tick;
    Wide scaled = units_ * kMidiRate + unitsPerSecond_ - 1;
    // 64-bit division where it suffices: the 128-bit one costs several times as much per event.
    Wide frame = scaled >> 64 == 0 ? Wide{std::uint64_t(scaled) / std::uint64_t(unitsPerSecond_)}
                                   : scaled / unitsPerSecond_;
    frame_ = frame > Wide(kMaxMidiFrame) ? kMaxMidiFrame : static_cast<std::int64_t>(frame);
    return frame_;
  }

  void SetTempo(std::uint32_t tempo) {
    if (metrical_) perTick_ = tempo;
  }

 private:
  bool metrical_ = true;
  Wide unitsPerSecond_ = 1;
  Wide perTick_ = 1;
  Wide units_ = 0;
  std::int64_t tick_ = 0;
  std::int64_t frame_ = 0;
};

// The SMF inside a RIFF RMID file: the contents of its 'data' chunk.
bool UnwrapRmid(std::span<const std::uint8_t>& bytes) {
  Reader in(bytes);
  std::uint32_t size;
  if (!in.Id("RIFF") || !in.Little32(size) || !in.Id("RMID")) return false;
  while (in.Left() >= 8) {
    char tag[4];
    std::uint32_t length = 0;
    in.Tag(tag);
    in.Little32(length);
    if (std::memcmp(tag, "data", 4) == 0) {
      bytes = in.Take(length);
      return true;
    }
    if (!in.Skip(length) || !in.Skip(length & 1 ? std::min<std::size_t>(1, in.Left()) : 0)) return false;
  }
  return false;
}

using TrackBodies = std::vector<std::span<const std::uint8_t>>;

struct MidiHeader {
  std::uint32_t format = 0;
  std::uint32_t trackCount = 0;
  std::uint16_t division = 0;
  bool metrical = true;  // ticks per quarter note, else SMPTE frames and ticks per frame
};

// 'MThd': format 0, 1 or 2 and a time division that can be played.
bool ReadHeader(Reader& in, MidiHeader& header) {
  std::uint32_t headerLength, division;
  if (!in.Id("MThd") || !in.Big(4, headerLength) || headerLength < 6 || headerLength > in.Left() ||
      !in.Big(2, header.format) || !in.Big(2, header.trackCount) || !in.Big(2, division) ||
      !in.Skip(headerLength - 6)) {
    return false;
  }
  header.division = static_cast<std::uint16_t>(division);
  header.metrical = (division & 0x8000) == 0;
  bool smpteValid =
      !header.metrical && -static_cast<std::int8_t>(division >> 8) > 0 && (division & 0xFF) != 0;
  return header.format <= 2 && division != 0 && (header.metrical || smpteValid);
}

// The bodies of the first `count` 'MTrk' chunks, as far as the file holds them; other chunks are skipped.
TrackBodies SplitTracks(Reader& in, std::uint32_t count) {
  TrackBodies bodies;
  while (bodies.size() < count && in.Left() >= 8) {
    char tag[4];
    std::uint32_t length = 0;
    in.Tag(tag);
    in.Big(4, length);
    auto body = in.Take(length);
    if (std::memcmp(tag, "MTrk", 4) == 0) bodies.push_back(body);
  }
  return bodies;
}

// Where the tracks end, in ticks, and whether any of them held an event.
struct TracksEnd {
  std::int64_t tick = 0;
  bool any = false;
};

// Format 2: the patterns play one after another, each from the default tempo.
template <typename Take>
TracksEnd PlayInTurn(const TrackBodies& bodies, TickClock& clock, Take take) {
  TracksEnd end;
  for (auto body : bodies) {
    TrackReader track(body, end.tick);
    clock.FrameAt(end.tick);
    clock.SetTempo(kDefaultTempo);
    while (track.Next()) take(track);
    end.tick = track.LastTick();
    end.any |= track.AnyEvent();
  }
  return end;
}

// Formats 0 and 1: the tracks play together.
template <typename Take>
TracksEnd PlayTogether(const TrackBodies& bodies, Take take) {
  std::vector<TrackReader> tracks;
  tracks.reserve(bodies.size());
  for (auto body : bodies) tracks.emplace_back(body, 0);
  MergeTracks(tracks, take);
  TracksEnd end;
  for (const TrackReader& track : tracks) {
    end.tick = std::max(end.tick, track.LastTick());
    end.any |= track.AnyEvent();
  }
  return end;
}

}  // namespace

Result ParseMidi(std::span<const std::uint8_t> bytes, MidiFile& file) {
  file = MidiFile{};
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && !UnwrapRmid(bytes)) {
    return Result::kCorruptFile;
  }
  Reader in(bytes);
  MidiHeader header;
  if (!ReadHeader(in, header)) return Result::kCorruptFile;
  const TrackBodies bodies = SplitTracks(in, header.trackCount);

  // Every event takes at least two bytes: a bound from the file itself, never from the header's count.
  std::size_t trackBytes = 0;
  for (auto body : bodies) trackBytes += body.size();
  file.events.reserve(trackBytes / 2);
  TickClock clock(header.metrical, header.division);
  auto take = [&](const TrackReader& track) {
    std::int64_t frame = clock.FrameAt(track.Tick());
    if (track.EventKind() == TrackReader::Kind::kChannel) {
      file.events.push_back(track.ChannelAt(frame));
    } else if (track.EventKind() == TrackReader::Kind::kTempo) {
      clock.SetTempo(track.Tempo());
    }
  };
  const TracksEnd end = header.format == 2 ? PlayInTurn(bodies, clock, take) : PlayTogether(bodies, take);
  if (!end.any) {
    file = MidiFile{};
    return Result::kCorruptFile;
  }
  // The length: the time of the last event of any track, its end-of-track included.
  file.lengthFrames = clock.FrameAt(end.tick);
  return Result::kSuccess;
}

Result ReadMidiFile(const std::string& path, MidiFile& file) {
  MediaFile media;
  if (Result opened = media.Open(path); opened != Result::kSuccess) return opened;
  if (media.Size() > kMaxMidiFileBytes) return Result::kMidiFileTooLarge;
  std::vector<std::uint8_t> bytes;
  if (Result read = media.Read(0, static_cast<std::size_t>(media.Size()), bytes); read != Result::kSuccess)
    return read;
  return ParseMidi(bytes, file);
}

}  // namespace tunelet::media
