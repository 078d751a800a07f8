#include "file_layouts.h"

namespace tunelet::fuzz {
namespace {

using namespace std::string_view_literals;

constexpr Mark kWave[] = {{0, "RIFF"sv}, {8, "WAVE"sv}};
constexpr Mark kRmid[] = {{0, "RIFF"sv}, {8, "RMID"sv}};
constexpr Mark kMpeg[] = {{0, "\xFF"sv}};
constexpr Mark kId3[] = {{0, "ID3"sv}};
constexpr Mark kAsf[] = {{0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv}};
constexpr Mark kMidi[] = {{0, "MThd"sv}};

constexpr FileLayout kLayouts[] = {
    {"wave", kWave}, {"rmid", kRmid}, {"mpeg", kMpeg}, {"id3", kId3}, {"asf", kAsf}, {"midi", kMidi},
};

}  // namespace

std::span<const FileLayout> FileLayouts() { return kLayouts; }

const FileLayout* FindFileLayout(std::string_view name) {
  for (const FileLayout& layout : kLayouts) {
    if (layout.name == name) return &layout;
  }
  return nullptr;
}

std::string SpliceMarks(const FileLayout& layout, std::string_view data) {
  std::string file;
  file.reserve(data.size() + 32);
  for (const Mark& mark : layout.marks) {
    std::size_t take = mark.offset > file.size() ? mark.offset - file.size() : 0;
    if (take > data.size()) break;
    file.append(data.substr(0, take));
    data.remove_prefix(take);
    file.append(mark.bytes);
  }
  file.append(data);
  return file;
}

std::string StripMarks(const FileLayout& layout, std::string_view file) {
  std::string data;
  std::size_t at = 0;
  for (const Mark& mark : layout.marks) {
    if (file.size() < mark.offset + mark.bytes.size() ||
        file.substr(mark.offset, mark.bytes.size()) != mark.bytes) {
      return {};
    }
    data.append(file.substr(at, mark.offset - at));
    at = mark.offset + mark.bytes.size();
  }
  data.append(file.substr(at));
  return data;
}

}  // namespace tunelet::fuzz
