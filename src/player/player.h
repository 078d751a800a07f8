// The playback core of the player window: its state and one operation per event of the window's
// event table. Operations send device commands through the media face and change the control models;
// the window shows the models and calls the operations.
//
// Threads: the window's event thread only; each operation runs to completion before the next.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media_commands.h"
#include "platform/message_box.h"
#include "platform/open_file_dialog.h"
#include "player/controls.h"

namespace tunelet::player {

// The window-level variables the operations share.
struct PlayerState {
  bool blnOpened = false;   // The alias is taken to be open; Play opens the path box's file when not.
  bool blnPlaying = false;  // Playback was asked for and not paused or stopped since.
  std::int32_t lngLength = 0;
  std::int32_t lngPosition = 0;
  std::string strSeekTo;

  bool operator==(const PlayerState&) const = default;
};

// The operations, as the state listener names the one that has just run. The repeat tick is
// kRepeatRestart when it restarted the file, kRepeatTick when it found the device doing anything else.
enum class Operation {
  kReset,
  kPlay,
  kPause,
  kStop,
  kRewindToStart,
  kSeekToEnd,
  kClosePopup,
  kOpenFile,
  kPositionTick,
  kSliderPress,
  kSliderRelease,
  kSliderClick,
  kToggleRepeat,
  kRepeatTick,
  kRepeatRestart,
};

// Told after every operation, once it has run to its end, which one ran and the state it left. An
// operation inside another (the Reset that starts Open file) reports on its own, before the outer one
// goes on. Listeners run on the window's event thread and must not throw.
using StateListener = std::function<void(Operation operation, const PlayerState& state)>;

class Player {
 public:
  // Keeps references to all five; they must outlive the player.
  Player(platform::MediaCommands& media, platform::OpenFileDialog& dialog, platform::MessageBoxes& boxes,
         Controls& controls, platform::WindowHandle owner);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  const PlayerState& State() const { return state_; }
  void ListenState(StateListener listener) { stateListeners_.push_back(std::move(listener)); }

  // Window load and the start of every Open file: empties the window and closes the device.
  void ResetPlayer();

  // Transport, from the buttons and their popup twins.
  void Play();                    // cmdPlay, mnuPlay
  void Pause();                   // cmdPause, mnuPause
  void Stop();                    // cmdStop, mnuStop
  void RewindToStart();           // cmdBack
  void RewindToStartFromPopup();  // mnuBack: also closes the popup
  void SeekToEnd();               // cmdEnd, mnuFF
  void ClosePopup();              // mnuClose

  // mnuFopen: Reset, the dialog, then the load; a file the device cannot play gets a warning.
  void OpenFile();

  // Position display, seeking and repeat.
  void PositionTick();   // tmrTimer tick
  void SliderPress();    // any mouse button pressed on slrTimeBar
  void SliderRelease();  // any mouse button released on slrTimeBar
  void SliderClick();    // slrTimeBar click: seek to its value
  void ToggleRepeat();   // mnuRepeat
  void RepeatTick();     // tmrRepeat tick

  // The device steps of a confirmed exit: stop and close, whether or not a file is open.
  void StopForExit();

 private:
  static constexpr std::size_t kReplyLength = 16;

  // Reports its operation to the state listeners when it goes out of scope at the operation's end,
  // and not when a failure leaves the operation.
  class Report {
   public:
    Report(const Player& player, Operation operation);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    void Becomes(Operation operation) { operation_ = operation; }

   private:
    const Player& player_;
    Operation operation_;
    int failures_;
  };

  void Send(std::string_view command);
  // The whole reply buffer of a status query, NULs included.
  std::string Query(std::string_view command);
  void LoadSteps();
  void SetTransportEnabled(bool enabled);

  platform::MediaCommands& media_;
  platform::OpenFileDialog& dialog_;
  platform::MessageBoxes& boxes_;
  Controls& controls_;
  platform::WindowHandle owner_;
  PlayerState state_;
  std::vector<StateListener> stateListeners_;
};

}  // namespace tunelet::player
