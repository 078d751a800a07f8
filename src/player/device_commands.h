// Every command text the player sends to the media device, all to the one alias MIDIFILE.
#pragma once

#include <string>
#include <string_view>

namespace tunelet::player::commands {

inline constexpr std::string_view kPlay = "Play MIDIFILE";        // Play; resume after a seek
inline constexpr std::string_view kRepeatPlay = "play MIDIFILE";  // repeat restart
inline constexpr std::string_view kPause = "Pause MIDIFILE";
inline constexpr std::string_view kStop = "Stop MIDIFILE";         // Stop; exit
inline constexpr std::string_view kClose = "Close MIDIFILE";       // Stop; exit
inline constexpr std::string_view kResetStop = "stop MIDIFILE";    // Reset
inline constexpr std::string_view kResetClose = "close MIDIFILE";  // Reset
inline constexpr std::string_view kSeekStart = "Seek MIDIFILE to Start";
inline constexpr std::string_view kSeekEnd = "Seek MIDIFILE to End";
inline constexpr std::string_view kStatusLength = "Status MIDIFILE length";
inline constexpr std::string_view kStatusMode = "Status MIDIFILE mode";
inline constexpr std::string_view kStatusPosition = "status MIDIFILE position";

// `verb` "path" alias MIDIFILE. A double quote inside the path is doubled, the device's way of
// writing one inside quotes, so that no file name can end the quoted argument early.
std::string OpenCommand(std::string_view verb, std::string_view path);
inline std::string LoadOpen(std::string_view path) { return OpenCommand("Open", path); }  // Open file
inline std::string PlayOpen(std::string_view path) { return OpenCommand("open", path); }  // Play

// "Seek MIDIFILE to " and the target's decimal text.
std::string SeekTo(std::string_view target);

}  // namespace tunelet::player::commands
