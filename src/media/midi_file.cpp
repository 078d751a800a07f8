#include "media/midi_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace tunelet::media {
namespace {

__extension__ typedef unsigned __int128 Wide;  // tick × tempo × rate products overflow 64 bits

constexpr std::uint32_t kDefaultTempo = 500000;  // µs per quarter note: 120 beats per minute
constexpr std::uint8_t kTempoMarker = 0xFF;      // a tempo change, kept only until times are known
constexpr std::int64_t kMaxFrame = std::numeric_limits<std::int64_t>::max() / 4;

// During parsing an event is placed by tick; `tempo` is set on tempo markers only.
struct TickEvent {
  std::int64_t tick;
  std::uint32_t tempo;
  std::uint8_t status;
  std::uint8_t data1;
  std::uint8_t data2;
};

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

// Appends one track's events, starting at `tick`. Stops at end of track or where the track breaks
// off; `endTick` is the time of its last whole event. False when not one event could be read.
bool ParseTrack(std::span<const std::uint8_t> bytes, std::int64_t tick, std::vector<TickEvent>& out,
                std::int64_t& endTick) {
  Reader in(bytes);
  std::uint8_t running = 0;
  bool any = false;
  endTick = tick;
  while (in.Left() > 0) {
    std::uint32_t delta;
    std::uint8_t lead;
    if (!in.Vlq(delta) || !in.Byte(lead)) break;
    std::int64_t at = tick + delta;
    if (lead == 0xFF) {
      std::uint8_t type;
      std::uint32_t length;
      if (!in.Byte(type) || !in.Vlq(length) || length > in.Left()) break;
      auto data = in.Take(length);
      if (type == 0x51 && length >= 3) {
        std::uint32_t tempo = std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
        out.push_back({at, tempo, kTempoMarker, 0, 0});
      }
      tick = endTick = at;
      any = true;
      if (type == 0x2F) break;
      continue;
    }
    if (lead == 0xF0 || lead == 0xF7) {
      std::uint32_t length;
      if (!in.Vlq(length) || !in.Skip(length)) break;
      tick = endTick = at;
      any = true;
      continue;
    }
    if (lead > 0xF0) break;  // real-time and common messages do not belong in a file; nothing frames them
    std::uint8_t status = lead;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    if (lead & 0x80) {
      if (!in.Byte(data1)) break;
    } else {
      if (running == 0) break;
      status = running;
      data1 = lead;
    }
    if (DataBytes(status) == 2 && !in.Byte(data2)) break;
    running = status;
    out.push_back({at, 0, status, static_cast<std::uint8_t>(data1 & 0x7F),
                   static_cast<std::uint8_t>(data2 & 0x7F)});
    tick = endTick = at;
    any = true;
  }
  return any;
}

// Merges the tracks, each already in time order, keeping the file's order among equal times.
void MergeRuns(std::vector<TickEvent>& events, std::vector<std::size_t> starts) {
  auto byTick = [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; };
  starts.push_back(events.size());
  while (starts.size() > 2) {
    std::vector<std::size_t> merged;
    for (std::size_t i = 0; i + 2 < starts.size(); i += 2) {
      std::inplace_merge(events.begin() + starts[i], events.begin() + starts[i + 1],
                         events.begin() + starts[i + 2], byTick);
      merged.push_back(starts[i]);
    }
    if (starts.size() % 2 == 0) merged.push_back(starts[starts.size() - 2]);
    merged.push_back(events.size());
    starts = std::move(merged);
  }
}

// Converts ticks to frames: each tick is worth `perTick` time units, and `unitsPerSecond` of those make
// a second. Rounded up, so that an event sounds at the first frame at or after its time.
class Timeline {
 public:
  Timeline(bool metrical, std::uint16_t division) {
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
    units_ += Wide(tick - tick_) * perTick_;
    tick_ = tick;
    Wide frame = (units_ * kMidiRate + unitsPerSecond_ - 1) / unitsPerSecond_;
    return frame > Wide(kMaxFrame) ? kMaxFrame : static_cast<std::int64_t>(frame);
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
};

// The SMF inside a RIFF RMID file: the contents of its 'data' chunk.
bool UnwrapRmid(std::span<const std::uint8_t>& bytes) {
  Reader in(bytes);
  std::uint32_t size;
  if (!in.Id("RIFF") || !in.Little32(size) || !in.Id("RMID")) return false;
  while (in.Left() >= 8) {
    char tag[4];
    std::uint32_t length;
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

}  // namespace

Result ParseMidi(std::span<const std::uint8_t> bytes, MidiFile& file) {
  file = MidiFile{};
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && !UnwrapRmid(bytes)) {
    return Result::kCorruptFile;
  }
  Reader in(bytes);
  std::uint32_t headerLength, format, trackCount, division;
  if (!in.Id("MThd") || !in.Big(4, headerLength) || headerLength < 6 || headerLength > in.Left() ||
      !in.Big(2, format) || !in.Big(2, trackCount) || !in.Big(2, division) || !in.Skip(headerLength - 6)) {
    return Result::kCorruptFile;
  }
  bool metrical = (division & 0x8000) == 0;
  bool smpteValid = !metrical && -static_cast<std::int8_t>(division >> 8) > 0 && (division & 0xFF) != 0;
  if (format > 2 || division == 0 || (!metrical && !smpteValid)) return Result::kCorruptFile;

  std::vector<TickEvent> events;
  // Every event takes at least two bytes: a bound from the file itself, never from the header's count.
  events.reserve(in.Left() / 3);
  std::vector<std::size_t> starts;
  std::int64_t endTick = 0;
  std::int64_t trackStart = 0;
  bool any = false;
  for (std::uint32_t track = 0; track < trackCount && in.Left() >= 8;) {
    char tag[4];
    std::uint32_t length;
    in.Tag(tag);
    in.Big(4, length);
    auto body = in.Take(length);
    if (std::memcmp(tag, "MTrk", 4) != 0) continue;
    ++track;
    starts.push_back(events.size());
    if (format == 2) {
      // Each pattern of a format 2 file keeps its own tempo, starting from the default.
      events.push_back({trackStart, kDefaultTempo, kTempoMarker, 0, 0});
    }
    std::int64_t trackEnd;
    any |= ParseTrack(body, trackStart, events, trackEnd);
    endTick = std::max(endTick, trackEnd);
    if (format == 2) trackStart = trackEnd;
  }
  if (!any) return Result::kCorruptFile;
  if (format != 2) MergeRuns(events, std::move(starts));

  Timeline timeline(metrical, static_cast<std::uint16_t>(division));
  std::size_t channelEvents = std::count_if(events.begin(), events.end(),
                                            [](const TickEvent& e) { return e.status != kTempoMarker; });
  file.events.reserve(channelEvents);
  for (const TickEvent& e : events) {
    std::int64_t frame = timeline.FrameAt(e.tick);
    if (e.status == kTempoMarker) {
      timeline.SetTempo(e.tempo);
    } else {
      file.events.push_back({frame, e.status, e.data1, e.data2});
    }
  }
  file.lengthFrames = timeline.FrameAt(endTick);
  return Result::kSuccess;
}

Result ReadMidiFile(const std::string& path, MidiFile& file) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return Result::kFileNotFound;
  if (!std::filesystem::is_regular_file(status)) return Result::kFileUnreadable;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Result::kFileUnreadable;
  std::streamoff size = in.tellg();
  if (size < 0) return Result::kFileUnreadable;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return Result::kFileUnreadable;
  return ParseMidi(bytes, file);
}

}  // namespace tunelet::media
