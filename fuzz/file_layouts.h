// The fixed bytes that make a file one type to the device's probe. The open fuzzers keep them in place
// and mutate only the rest, so every input reaches that type's decoder instead of being refused as
// unknown.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tunelet::fuzz {

struct Mark {
  std::size_t offset;
  std::string_view bytes;
};

struct FileLayout {
  std::string_view name;  // also the fuzz target's suffix and the seed folder's name
  std::span<const Mark> marks;
};

// wave, rmid, mpeg (frame sync first), id3 (tag first), asf, midi.
std::span<const FileLayout> FileLayouts();
const FileLayout* FindFileLayout(std::string_view name);

// The file the device sees for a fuzz input: `data` with the marks put in at their offsets. A short
// input gets the marks that fit.
std::string SpliceMarks(const FileLayout& layout, std::string_view data);

// The fuzz input for a real file of that type: its bytes with the marks taken out. Empty when the file
// does not carry the marks.
std::string StripMarks(const FileLayout& layout, std::string_view file);

}  // namespace tunelet::fuzz
