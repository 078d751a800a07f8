// Recording and scripted stand-ins for the system faces the player calls, and a harness that
// wires a player to them.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media_commands.h"
#include "platform/message_box.h"
#include "platform/open_file_dialog.h"
#include "player/controls.h"
#include "player/player.h"

namespace tunelet::testing {

// Records every command text. A status query gets the scripted reply for its exact text, copied
// without a terminating NUL of its own (the buffer's NULs end it); an unscripted query leaves the
// buffer untouched, as the device does when the alias is not open.
class RecordingMedia final : public platform::MediaCommands {
 public:
  int SendString(std::string_view command, char* reply, std::size_t replyLength) override {
    sent.emplace_back(command);
    if (reply != nullptr) {
      replyLengths.push_back(replyLength);
      // What the buffer held before the call, to show that every query gets a fresh one.
      bool allNul = std::all_of(reply, reply + replyLength, [](char c) { return c == '\0'; });
      freshBuffers.push_back(allNul);
    }
    if (reply == nullptr) return 0;
    auto found = replies.find(std::string(command));
    if (found == replies.end() || found->second.empty()) return 263;  // as if nothing were open
    const std::string text = found->second.front();
    if (found->second.size() > 1) found->second.pop_front();
    std::memcpy(reply, text.data(), std::min(text.size(), replyLength));
    return 0;
  }

  // The reply to `command` from now on.
  void Reply(const std::string& command, const std::string& text) { replies[command] = {text}; }
  // Replies given one per query in turn; the last one stays.
  void ReplyInTurn(const std::string& command, std::deque<std::string> texts) {
    replies[command] = std::move(texts);
  }

  // Drops what has been recorded so far, so a test can look at one operation's commands.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(sent);
    return taken;
  }

  std::vector<std::string> sent;
  std::vector<std::size_t> replyLengths;
  std::vector<bool> freshBuffers;
  std::map<std::string, std::deque<std::string>> replies;  // command text -> replies
};

class ScriptedDialog final : public platform::OpenFileDialog {
 public:
  std::string Show(platform::WindowHandle owner, std::string_view filter, std::string_view title) override {
    calls.push_back({owner, std::string(filter), std::string(title)});
    if (answers.empty()) return std::string();
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }

  struct Call {
    platform::WindowHandle owner;
    std::string filter;
    std::string title;
  };
  std::deque<std::string> answers;  // empty: the user cancels
  std::vector<Call> calls;
};

// Answers every box with `answer` and records what each showed; given a log (the device's command
// log, say), it also writes "box <title>" there, so that a test sees the box among the commands.
class AnsweringBoxes final : public platform::MessageBoxes {
 public:
  AnsweringBoxes() = default;
  explicit AnsweringBoxes(std::vector<std::string>& log,
                          platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::kOk)
      : answer(answer), log(&log) {}

  platform::MessageBoxAnswer Show(std::string_view prompt, std::string_view title,
                                  platform::MessageBoxStyle style) override {
    shown.push_back({std::string(prompt), std::string(title), style});
    if (log != nullptr) log->push_back("box " + std::string(title));
    return answer;
  }

  struct Box {
    std::string prompt;
    std::string title;
    platform::MessageBoxStyle style;
  };
  platform::MessageBoxAnswer answer = platform::MessageBoxAnswer::kOk;
  std::vector<Box> shown;
  std::vector<std::string>* log = nullptr;
};

inline constexpr const char* kStatusLength = "Status MIDIFILE length";
inline constexpr const char* kStatusPosition = "status MIDIFILE position";
inline constexpr const char* kStatusMode = "Status MIDIFILE mode";
inline constexpr const char* kInvalidFile = "無効なファイルをオープンしようとしました。";

struct PlayerHarness {
  RecordingMedia media;
  ScriptedDialog dialog;
  AnsweringBoxes boxes;
  player::Controls controls;
  int ownerWindow = 0;
  player::Player player{media, dialog, boxes, controls, &ownerWindow};

  // The window's load, then Open file choosing `path` with the device reporting `length`; the
  // commands sent so far are dropped.
  void Load(const std::string& path, const std::string& length) {
    player.ResetPlayer();
    media.Reply(kStatusLength, length);
    dialog.answers.push_back(path);
    player.OpenFile();
    media.Take();
  }

  // The enabled state of the twelve transport controls: all enabled, all disabled, or mixed.
  std::string Transport() const {
    int enabled = 0;
    for (const auto& [member, name] : player::kTransportControls)
      enabled += (controls.*member).Enabled.Get() ? 1 : 0;
    return enabled == static_cast<int>(std::size(player::kTransportControls)) ? "enabled"
           : enabled == 0                                                     ? "disabled"
                                                                              : "mixed";
  }
};

}  // namespace tunelet::testing
