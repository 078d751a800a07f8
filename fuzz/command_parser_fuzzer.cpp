// Splits and parses each input as a command text, then writes the words back out in their plainest
// quoted form and parses that again: the words and the command read must come back the same. A
// quoting rule that reads a word two ways shows up here as a trap.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/command_parser.h"

namespace {

using tunelet::media::Command;
using tunelet::media::Result;
using tunelet::media::Word;

std::string Rewrite(const std::vector<Word>& words) {
  std::string text;
  for (const Word& word : words) {
    if (!text.empty()) text += ' ';
    if (!word.quoted) {
      text += word.text;
      continue;
    }
    text += '"';
    for (char c : word.text) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += '"';
  }
  return text;
}

bool SameWords(const std::vector<Word>& a, const std::vector<Word>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].text != b[i].text || a[i].quoted != b[i].quoted) return false;
  }
  return true;
}

bool SameCommand(const Command& a, const Command& b) {
  return a.verb == b.verb && a.alias == b.alias && a.path == b.path && a.seekTarget == b.seekTarget &&
         a.seekMilliseconds == b.seekMilliseconds && a.statusItem == b.statusItem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Word> words;
  Command command;
  const Result split = tunelet::media::SplitWords(text, words);
  const Result parsed = tunelet::media::ParseCommand(text, command);
  if (split != Result::kSuccess) {
    if (parsed == Result::kSuccess) __builtin_trap();  // a command whose words do not split
    return 0;
  }

  const std::string rewritten = Rewrite(words);
  std::vector<Word> again;
  if (tunelet::media::SplitWords(rewritten, again) != Result::kSuccess || !SameWords(words, again))
    __builtin_trap();
  Command commandAgain;
  const Result parsedAgain = tunelet::media::ParseCommand(rewritten, commandAgain);
  if (parsedAgain != parsed) __builtin_trap();
  if (parsed == Result::kSuccess && !SameCommand(command, commandAgain)) __builtin_trap();
  return 0;
}
