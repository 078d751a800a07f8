// Result codes of the media device. Every command returns one; 0 is success.
#pragma once

#include <string_view>

namespace tunelet::media {

enum class Result : int {
  kSuccess = 0,

  // The command text itself.
  kEmptyCommand = 1,       // The command text holds no words.
  kUnknownCommand = 2,     // The first word is not a command the device knows.
  kMissingArgument = 3,    // The command lacks a word it needs.
  kExtraArgument = 4,      // The command has words after its last argument.
  kUnterminatedQuote = 5,  // A quoted argument has no closing double quote.
  kTextAfterQuote = 6,     // Characters follow a closing double quote without a blank.
  kControlCharacter = 7,   // A control character stands outside quotes.
  kUnknownKeyword = 8,     // A keyword (alias, to, length, position, mode, ...) is not the expected one.
  kBadSeekTarget = 9,      // The seek target is not a whole number from 0 to the length.
  kBadAliasName = 10,      // The alias is not a plain word.
  kReplyTooSmall = 11,     // The reply buffer cannot hold the whole reply and its NUL.

  // Aliases.
  kAliasNotOpen = 20,  // No file is open under this alias.
  kAliasInUse = 21,    // The alias is already taken by an open file.

  // Files.
  kFileNotFound = 30,       // The file does not exist.
  kFileUnreadable = 31,     // The file exists but cannot be read (permissions, a folder, an I/O error).
  kUnsupportedFormat = 32,  // The contents are not WAV, MP3, WMA or MIDI.
  kCorruptFile = 33,        // The format was recognised but the file cannot be decoded.
  kNoSoundfont = 34,        // A MIDI file needs a General MIDI soundfont and none could be read.
  kMidiFileTooLarge = 35,   // A MIDI file is larger than any song needs (64 MiB).
  kNameTooLong = 36,        // The path, or a name in it, is longer than the system allows.

  // Audio output.
  kNoAudioOutput = 50,    // The audio output could not be opened.
  kBadAudioSetting = 52,  // TUNELET_AUDIO holds a value the device does not know.

  kInternalError = 60,  // Something failed inside the device (out of memory, a thread that would not start).
};

// One English sentence for each code; "Unknown result code." for numbers that are none of them.
std::string_view ResultText(Result result);
std::string_view ResultText(int code);

}  // namespace tunelet::media
