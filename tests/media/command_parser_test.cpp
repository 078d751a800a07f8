#include "media/command_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tunelet::media {
namespace {

using namespace std::string_literals;

struct SplitCase {
  std::string command;
  Result result;
  std::vector<std::string> words;  // when the split succeeds
};

TEST(SplitWords, BlanksQuotesAndBadForms) {
  const SplitCase cases[] = {
      {"play a", Result::kSuccess, {"play", "a"}},
      {"  play \t\t a  ", Result::kSuccess, {"play", "a"}},
      {"", Result::kSuccess, {}},
      {" \t ", Result::kSuccess, {}},
      {"open \"a b.mp3\" alias x", Result::kSuccess, {"open", "a b.mp3", "alias", "x"}},
      {"open \"say \"\"hi\"\".wav\" alias x", Result::kSuccess, {"open", "say \"hi\".wav", "alias", "x"}},
      {"open \"\"\"\" alias x", Result::kSuccess, {"open", "\"", "alias", "x"}},
      {"open \"\" alias x", Result::kSuccess, {"open", "", "alias", "x"}},
      {"open \"a\tb\" alias x", Result::kSuccess, {"open", "a\tb", "alias", "x"}},
      {"open \"\xE6\x97\xA5\xE6\x9C\xAC.wav\" alias x",
       Result::kSuccess,
       {"open", "\xE6\x97\xA5\xE6\x9C\xAC.wav", "alias", "x"}},
      // A file name cannot end the quoted word early or add words of its own.
      {"open \"a.wav alias y\" alias x", Result::kSuccess, {"open", "a.wav alias y", "alias", "x"}},
      {"open \"a.wav", Result::kUnterminatedQuote, {}},
      {"open \"a.wav\"\" alias x", Result::kUnterminatedQuote, {}},
      {"open \"", Result::kUnterminatedQuote, {}},
      {"open \"a.wav\"alias x", Result::kTextAfterQuote, {}},
      {"open \"a\"\"b\"c alias x", Result::kTextAfterQuote, {}},
      {"open a\"b\" alias x", Result::kTextAfterQuote, {}},
      {"play a\n", Result::kControlCharacter, {}},
      {"play\ra", Result::kControlCharacter, {}},
      {"play a\x7F", Result::kControlCharacter, {}},
      {"open \"a.wav\"\n alias x", Result::kControlCharacter, {}},
      {"play a\0b"s, Result::kControlCharacter, {}},
      // The file system would cut a path at NUL and open another file.
      {"open \"a.wav\0.mp3\" alias x"s, Result::kControlCharacter, {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<Word> words;
    EXPECT_EQ(SplitWords(c.command, words), c.result) << c.command;
    if (c.result != Result::kSuccess) continue;
    std::vector<std::string> texts;
    for (const Word& word : words) texts.push_back(word.text);
    EXPECT_EQ(texts, c.words) << c.command;
  }
}

struct ParseCase {
  std::string command;
  Result result;
  Verb verb = Verb::kPlay;
  std::string alias;
  std::string path;
};

TEST(ParseCommand, VerbsKeywordsAndAliasesIgnoreCase) {
  const ParseCase cases[] = {
      {"Open \"C:\\m\\a.mp3\" alias MIDIFILE", Result::kSuccess, Verb::kOpen, "midifile", "C:\\m\\a.mp3"},
      {"open \"/m/a.mp3\" ALIAS MidiFile", Result::kSuccess, Verb::kOpen, "midifile", "/m/a.mp3"},
      {"OPEN /m/a.mp3 alias x", Result::kSuccess, Verb::kOpen, "x", "/m/a.mp3"},
      {"Play MIDIFILE", Result::kSuccess, Verb::kPlay, "midifile", ""},
      {"play midifile", Result::kSuccess, Verb::kPlay, "midifile", ""},
      {"PAUSE a", Result::kSuccess, Verb::kPause, "a", ""},
      {"Stop a", Result::kSuccess, Verb::kStop, "a", ""},
      {"cLoSe a", Result::kSuccess, Verb::kClose, "a", ""},
      {"Seek MIDIFILE to Start", Result::kSuccess, Verb::kSeek, "midifile", ""},
      {"Status MIDIFILE length", Result::kSuccess, Verb::kStatus, "midifile", ""},
      {"play my_song-2.a", Result::kSuccess, Verb::kPlay, "my_song-2.a", ""},
  };
  for (const ParseCase& c : cases) {
    Command command;
    ASSERT_EQ(ParseCommand(c.command, command), c.result) << c.command;
    EXPECT_EQ(command.verb, c.verb) << c.command;
    EXPECT_EQ(command.alias, c.alias) << c.command;
    EXPECT_EQ(command.path, c.path) << c.command;
  }
}

TEST(ParseCommand, SeekTargetsAndStatusItems) {
  struct Case {
    std::string command;
    Result result;
    SeekTarget target = SeekTarget::kStart;
    std::int64_t milliseconds = 0;
    StatusItem item = StatusItem::kMode;
  };
  const Case cases[] = {
      {"seek a to start", Result::kSuccess, SeekTarget::kStart},
      {"seek a to START", Result::kSuccess, SeekTarget::kStart},
      {"seek a to End", Result::kSuccess, SeekTarget::kEnd},
      {"seek a to 0", Result::kSuccess, SeekTarget::kMilliseconds, 0},
      {"seek a to 215342", Result::kSuccess, SeekTarget::kMilliseconds, 215342},
      {"seek a to 007", Result::kSuccess, SeekTarget::kMilliseconds, 7},
      {"seek a to -1", Result::kBadSeekTarget},
      {"seek a to +1", Result::kBadSeekTarget},
      {"seek a to 1.5", Result::kBadSeekTarget},
      {"seek a to 1,000", Result::kBadSeekTarget},
      {"seek a to 1e3", Result::kBadSeekTarget},
      {"seek a to 0x10", Result::kBadSeekTarget},
      {"seek a to beginning", Result::kBadSeekTarget},
      {"seek a to \"5\"", Result::kBadSeekTarget},
      {"seek a to \"start\"", Result::kBadSeekTarget},
      {"seek a to 99999999999999999999999", Result::kBadSeekTarget},
      {"seek a from start", Result::kUnknownKeyword},
      {"seek a to", Result::kMissingArgument},
      {"seek a", Result::kMissingArgument},
      {"seek", Result::kMissingArgument},
      {"seek a to start now", Result::kExtraArgument},
      {"status a length", Result::kSuccess, SeekTarget::kStart, 0, StatusItem::kLength},
      {"status a POSITION", Result::kSuccess, SeekTarget::kStart, 0, StatusItem::kPosition},
      {"status a Mode", Result::kSuccess, SeekTarget::kStart, 0, StatusItem::kMode},
      {"status a volume", Result::kUnknownKeyword},
      {"status a \"mode\"", Result::kUnknownKeyword},
      {"status a", Result::kMissingArgument},
      {"status a mode length", Result::kExtraArgument},
  };
  for (const Case& c : cases) {
    Command command;
    ASSERT_EQ(ParseCommand(c.command, command), c.result) << c.command;
    if (c.result != Result::kSuccess) continue;
    if (command.verb == Verb::kSeek) {
      EXPECT_EQ(command.seekTarget, c.target) << c.command;
      EXPECT_EQ(command.seekMilliseconds, c.milliseconds) << c.command;
    } else {
      EXPECT_EQ(command.statusItem, c.item) << c.command;
    }
  }
}

TEST(ParseCommand, MalformedCommandsFailWithTheirOwnCodes) {
  const std::pair<std::string, Result> cases[] = {
      {"", Result::kEmptyCommand},
      {"   ", Result::kEmptyCommand},
      {"resume a", Result::kUnknownCommand},
      {"\"play\" a", Result::kUnknownCommand},
      {"playa", Result::kUnknownCommand},
      {"open", Result::kMissingArgument},
      {"open \"a.wav\"", Result::kMissingArgument},
      {"open \"a.wav\" alias", Result::kMissingArgument},
      {"open \"a.wav\" as x", Result::kUnknownKeyword},
      {"open \"a.wav\" \"alias\" x", Result::kUnknownKeyword},
      {"open \"a.wav\" alias x type mpegvideo", Result::kExtraArgument},
      {"open \"a.wav\" alias \"x\"", Result::kBadAliasName},
      {"open \"a.wav\" alias x/y", Result::kBadAliasName},
      {"open \"a.wav\" alias \xE6\x97\xA5", Result::kBadAliasName},
      {"play", Result::kMissingArgument},
      {"play a b", Result::kExtraArgument},
      {"pause \"a\"", Result::kBadAliasName},
      {"stop a*", Result::kBadAliasName},
      {"close", Result::kMissingArgument},
      {"play \"a", Result::kUnterminatedQuote},
      {"play \"a\"b", Result::kTextAfterQuote},
      {"play a\tb\x01", Result::kControlCharacter},
  };
  for (const auto& [text, result] : cases) {
    Command command;
    command.alias = "untouched";
    EXPECT_EQ(ParseCommand(text, command), result) << text;
    EXPECT_EQ(command.alias, "untouched") << text;
  }
}

}  // namespace
}  // namespace tunelet::media
