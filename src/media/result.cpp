#include "media/result.h"

namespace tunelet::media {

std::string_view ResultText(Result result) {
  switch (result) {
    case Result::kSuccess:
      return "The command succeeded.";
    case Result::kEmptyCommand:
      return "The command text is empty.";
    case Result::kUnknownCommand:
      return "The command is not one the device knows.";
    case Result::kMissingArgument:
      return "The command lacks an argument it needs.";
    case Result::kExtraArgument:
      return "The command has words after its last argument.";
    case Result::kUnterminatedQuote:
      return "A quoted argument has no closing double quote.";
    case Result::kTextAfterQuote:
      return "Characters follow a closing double quote without a blank.";
    case Result::kControlCharacter:
      return "The command holds a control character outside quotes.";
    case Result::kUnknownKeyword:
      return "A keyword of the command is not the one expected here.";
    case Result::kBadSeekTarget:
      return "The seek target is not a whole number from 0 to the length.";
    case Result::kBadAliasName:
      return "The alias is not a plain word.";
    case Result::kReplyTooSmall:
      return "The reply buffer is too small for the reply.";
    case Result::kAliasNotOpen:
      return "No file is open under this alias.";
    case Result::kAliasInUse:
      return "The alias is already in use by an open file.";
    case Result::kFileNotFound:
      return "The file does not exist.";
    case Result::kFileUnreadable:
      return "The file cannot be read.";
    case Result::kUnsupportedFormat:
      return "The file is not a WAV, MP3, WMA or MIDI file.";
    case Result::kCorruptFile:
      return "The file is damaged and cannot be played.";
    case Result::kNoSoundfont:
      return "No General MIDI soundfont could be read (tried TUNELET_SOUNDFONT, "
             "/usr/share/sounds/sf2/default-GM.sf2 and /usr/share/sounds/sf3/default-GM.sf3); "
             "set TUNELET_SOUNDFONT to the path of an .sf2 or .sf3 file.";
    case Result::kMidiFileTooLarge:
      return "The MIDI file is larger than 64 MiB.";
    case Result::kNameTooLong:
      return "The file name is too long for the system.";
    case Result::kNoAudioOutput:
      return "The audio output could not be opened.";
    case Result::kBadAudioSetting:
      return "TUNELET_AUDIO must be auto, pulse, alsa, null or wav:PATH.";
    case Result::kInternalError:
      return "The device failed internally.";
  }
  return "Unknown result code.";
}

std::string_view ResultText(int code) { return ResultText(static_cast<Result>(code)); }

}  // namespace tunelet::media
