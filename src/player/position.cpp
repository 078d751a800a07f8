// Position display, seeking and repeat.
#include <string_view>

#include "platform/using_api.h"
#include "player/device_commands.h"
#include "player/player.h"
#include "player/reply_numbers.h"

namespace tunelet::player {

void Player::PositionTick() {
  const Report report(*this, Operation::kPositionTick);
  state_.lngPosition = PositionFromReply(platform::TrimNull(Query(commands::kStatusPosition)));
  controls_.lblDispDatalength.Caption =
      std::to_string(state_.lngPosition) + "/" + std::to_string(state_.lngLength);
  // A position beyond the bar's range (another, longer file opened from an edited path box) holds
  // the thumb at the nearer end; the label keeps the true number.
  controls_.slrTimeBar.SetValue(state_.lngPosition);
}

// Polling would move the thumb out from under the user's hand.
void Player::SliderPress() {
  const Report report(*this, Operation::kSliderPress);
  controls_.tmrTimer.Enabled = false;
}

void Player::SliderRelease() {
  const Report report(*this, Operation::kSliderRelease);
  controls_.tmrTimer.Enabled = true;
}

void Player::SliderClick() {
  const Report report(*this, Operation::kSliderClick);
  state_.strSeekTo = std::to_string(controls_.slrTimeBar.Value.Get());
  Send(commands::SeekTo(state_.strSeekTo));
  controls_.lblDispDatalength.Caption = state_.strSeekTo + "/" + std::to_string(state_.lngLength);
  // A seek leaves the device stopped; playback that was running goes on from the new place.
  if (state_.blnPlaying) Send(commands::kPlay);
  controls_.txtDispFpath.SetFocus();
}

void Player::ToggleRepeat() {
  const Report report(*this, Operation::kToggleRepeat);
  controls_.mnuRepeat.Checked = !controls_.mnuRepeat.Checked.Get();
  if (controls_.mnuRepeat.Checked.Get()) {
    controls_.tmrRepeat.Enabled = true;
    controls_.tmrRepeat.Interval = 1000;
  } else {
    controls_.tmrRepeat.Enabled = false;
  }
}

void Player::RepeatTick() {
  Report report(*this, Operation::kRepeatTick);
  // The untrimmed buffer: a reply of exactly "stopped" and one that goes on after it both count.
  const std::string mode = Query(commands::kStatusMode);
  if (std::string_view(mode).substr(0, 7) != "stopped") return;
  report.Becomes(Operation::kRepeatRestart);
  controls_.slrTimeBar.SetValue(0);
  controls_.lblDispDatalength.Caption = "0/" + std::to_string(state_.lngLength);
  Send(commands::kSeekStart);
  state_.blnPlaying = true;
  Send(commands::kRepeatPlay);
}

}  // namespace tunelet::player
