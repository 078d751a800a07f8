#include "media/command_parser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace tunelet::media {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// NUL is refused inside quotes too: the file system would cut the path there and open another file.
bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(const Word& word, std::string_view keyword) {
  return !word.quoted && word.text.size() == keyword.size() &&
         std::equal(word.text.begin(), word.text.end(), keyword.begin(),
                    [](char a, char b) { return FoldCase(a) == b; });
}

// An alias is one plain word, so that it can never be mistaken for a keyword's argument.
bool IsPlainWord(const Word& word) {
  if (word.quoted || word.text.empty()) return false;
  return std::all_of(word.text.begin(), word.text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

std::optional<Verb> FindVerb(const Word& word) {
  static constexpr std::array<std::pair<std::string_view, Verb>, 7> kVerbs{{
      {"open", Verb::kOpen},
      {"play", Verb::kPlay},
      {"pause", Verb::kPause},
      {"stop", Verb::kStop},
      {"close", Verb::kClose},
      {"seek", Verb::kSeek},
      {"status", Verb::kStatus},
  }};
  for (const auto& [name, verb] : kVerbs) {
    if (SameWord(word, name)) return verb;
  }
  return std::nullopt;
}

// 18 digits stay far inside int64 and far beyond any length.
constexpr std::size_t kMaxDigits = 18;

bool ReadMilliseconds(const Word& word, std::int64_t& value) {
  if (word.quoted || word.text.empty() || word.text.size() > kMaxDigits) return false;
  value = 0;
  for (char c : word.text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

Result ReadAlias(const Word& word, std::string& alias) {
  if (!IsPlainWord(word)) return Result::kBadAliasName;
  alias.clear();
  for (char c : word.text) alias.push_back(FoldCase(c));
  return Result::kSuccess;
}

Result ParseSeekTarget(const Word& word, Command& command) {
  if (SameWord(word, "start")) {
    command.seekTarget = SeekTarget::kStart;
  } else if (SameWord(word, "end")) {
    command.seekTarget = SeekTarget::kEnd;
  } else if (ReadMilliseconds(word, command.seekMilliseconds)) {
    command.seekTarget = SeekTarget::kMilliseconds;
  } else {
    return Result::kBadSeekTarget;
  }
  return Result::kSuccess;
}

Result ParseStatusItem(const Word& word, Command& command) {
  if (SameWord(word, "length")) {
    command.statusItem = StatusItem::kLength;
  } else if (SameWord(word, "position")) {
    command.statusItem = StatusItem::kPosition;
  } else if (SameWord(word, "mode")) {
    command.statusItem = StatusItem::kMode;
  } else {
    return Result::kUnknownKeyword;
  }
  return Result::kSuccess;
}

}  // namespace

Result SplitWords(std::string_view command, std::vector<Word>& words) {
  words.clear();
  std::size_t at = 0;
  while (at < command.size()) {
    const char c = command[at];
    if (IsBlank(c)) {
      ++at;
      continue;
    }
    Word word;
    if (c == '"') {
      word.quoted = true;
      ++at;
      bool closed = false;
      while (at < command.size()) {
        const char inside = command[at];
        if (inside == '\0') return Result::kControlCharacter;
        if (inside == '"') {
          if (at + 1 < command.size() && command[at + 1] == '"') {
            word.text.push_back('"');
            at += 2;
            continue;
          }
          ++at;
          closed = true;
          break;
        }
        word.text.push_back(inside);
        ++at;
      }
      if (!closed) return Result::kUnterminatedQuote;
      if (at < command.size() && !IsBlank(command[at])) {
        return IsControl(command[at]) ? Result::kControlCharacter : Result::kTextAfterQuote;
      }
    } else {
      while (at < command.size() && !IsBlank(command[at])) {
        const char inside = command[at];
        if (IsControl(inside)) return Result::kControlCharacter;
        // A quote inside a bare word would make the word's end ambiguous.
        if (inside == '"') return Result::kTextAfterQuote;
        word.text.push_back(inside);
        ++at;
      }
    }
    words.push_back(std::move(word));
  }
  return Result::kSuccess;
}

Result ParseCommand(std::string_view text, Command& command) {
  std::vector<Word> words;
  if (Result split = SplitWords(text, words); split != Result::kSuccess) return split;
  if (words.empty()) return Result::kEmptyCommand;
  const std::optional<Verb> verb = FindVerb(words[0]);
  if (!verb) return Result::kUnknownCommand;

  Command parsed;
  parsed.verb = *verb;
  std::size_t expected = 2;
  switch (*verb) {
    case Verb::kOpen:
      // open PATH alias NAME
      expected = 4;
      if (words.size() < 2) return Result::kMissingArgument;
      parsed.path = words[1].text;
      if (words.size() < 3) return Result::kMissingArgument;
      if (!SameWord(words[2], "alias")) return Result::kUnknownKeyword;
      if (words.size() < 4) return Result::kMissingArgument;
      if (Result alias = ReadAlias(words[3], parsed.alias); alias != Result::kSuccess) return alias;
      break;
    case Verb::kSeek:
      // seek NAME to start|end|N
      expected = 4;
      if (words.size() < 2) return Result::kMissingArgument;
      if (Result alias = ReadAlias(words[1], parsed.alias); alias != Result::kSuccess) return alias;
      if (words.size() < 3) return Result::kMissingArgument;
      if (!SameWord(words[2], "to")) return Result::kUnknownKeyword;
      if (words.size() < 4) return Result::kMissingArgument;
      if (Result target = ParseSeekTarget(words[3], parsed); target != Result::kSuccess) return target;
      break;
    case Verb::kStatus:
      // status NAME length|position|mode
      expected = 3;
      if (words.size() < 2) return Result::kMissingArgument;
      if (Result alias = ReadAlias(words[1], parsed.alias); alias != Result::kSuccess) return alias;
      if (words.size() < 3) return Result::kMissingArgument;
      if (Result item = ParseStatusItem(words[2], parsed); item != Result::kSuccess) return item;
      break;
    case Verb::kPlay:
    case Verb::kPause:
    case Verb::kStop:
    case Verb::kClose:
      if (words.size() < 2) return Result::kMissingArgument;
      if (Result alias = ReadAlias(words[1], parsed.alias); alias != Result::kSuccess) return alias;
      break;
  }
  if (words.size() > expected) return Result::kExtraArgument;
  command = std::move(parsed);
  return Result::kSuccess;
}

}  // namespace tunelet::media
