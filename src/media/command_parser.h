// The command language of the device: splits a command text into words and reads it as one of the
// seven commands. Only the shape is checked here; whether the alias is open and whether a seek target
// lies within the length is the device's matter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/result.h"

namespace tunelet::media {

struct Word {
  std::string text;     // the bytes of the word; a quoted word without its quotes, "" read as "
  bool quoted = false;  // written between double quotes
};

// Words are separated by blanks and tabs. A quoted word runs to the next lone double quote.
Result SplitWords(std::string_view command, std::vector<Word>& words);

enum class Verb { kOpen, kPlay, kPause, kStop, kClose, kSeek, kStatus };
enum class SeekTarget { kStart, kEnd, kMilliseconds };
enum class StatusItem { kLength, kPosition, kMode };

struct Command {
  Verb verb = Verb::kPlay;
  std::string alias;  // folded to lower case: aliases match without regard to case
  std::string path;   // open only; passed to the file system unchanged
  SeekTarget seekTarget = SeekTarget::kStart;
  std::int64_t seekMilliseconds = 0;  // seek to N only
  StatusItem statusItem = StatusItem::kMode;
};

Result ParseCommand(std::string_view text, Command& command);

}  // namespace tunelet::media
