// Reset and the transport commands.
#include "player/device_commands.h"
#include "player/player.h"

namespace tunelet::player {

void Player::SetTransportEnabled(bool enabled) {
  for (const NamedControl& control : kTransportControls) (controls_.*control.member).Enabled = enabled;
}

void Player::ResetPlayer() {
  const Report report(*this, Operation::kReset);
  controls_.txtDispFpath.Text = std::string();
  controls_.lblDispDatalength.Caption = std::string();
  controls_.slrTimeBar.Enabled = false;
  controls_.slrTimeBar.SetValue(0);
  controls_.mnuRepeat.Checked = false;
  controls_.tmrTimer.Enabled = false;
  controls_.tmrRepeat.Enabled = false;
  SetTransportEnabled(false);
  state_.blnPlaying = false;
  Send(commands::kResetStop);
  state_.blnOpened = false;
  Send(commands::kResetClose);
}

void Player::Play() {
  const Report report(*this, Operation::kPlay);
  if (!state_.blnOpened) Send(commands::PlayOpen(controls_.txtDispFpath.Text.Get()));
  state_.blnPlaying = true;
  Send(commands::kPlay);
  controls_.tmrTimer.Enabled = true;
  controls_.tmrTimer.Interval = 100;
  state_.blnOpened = true;
}

// blnOpened keeps its value: after Stop the device is closed, and the next Play must open it again.
void Player::Pause() {
  const Report report(*this, Operation::kPause);
  state_.blnPlaying = false;
  Send(commands::kPause);
}

// The window keeps its controls and the position timer; the next Play reopens the path box's file.
void Player::Stop() {
  const Report report(*this, Operation::kStop);
  state_.blnPlaying = false;
  Send(commands::kStop);
  state_.blnOpened = false;
  Send(commands::kClose);
}

void Player::RewindToStart() {
  const Report report(*this, Operation::kRewindToStart);
  controls_.slrTimeBar.SetValue(0);
  controls_.lblDispDatalength.Caption = "0/" + std::to_string(state_.lngLength);
  Send(commands::kSeekStart);
}

void Player::RewindToStartFromPopup() {
  RewindToStart();
  ClosePopup();
}

void Player::SeekToEnd() {
  const Report report(*this, Operation::kSeekToEnd);
  const std::string length = std::to_string(state_.lngLength);
  controls_.slrTimeBar.SetValue(state_.lngLength);
  controls_.lblDispDatalength.Caption = length + "/" + length;
  Send(commands::kSeekEnd);
}

void Player::ClosePopup() {
  const Report report(*this, Operation::kClosePopup);
  controls_.mnuPop.Enabled = false;
  controls_.mnuPop.Visible = false;
}

// The exit sends what Stop sends; the window then ends the program.
void Player::StopForExit() { Stop(); }

}  // namespace tunelet::player
