// Open file: the only way a file enters the player.
#include "platform/using_api.h"
#include "player/device_commands.h"
#include "player/failure.h"
#include "player/player.h"
#include "player/reply_numbers.h"

namespace tunelet::player {

void Player::LoadSteps() {
  state_.lngLength = LengthFromReply(platform::TrimNull(Query(commands::kStatusLength)));
  controls_.lblDispDatalength.Caption = "0/" + std::to_string(state_.lngLength);
  controls_.slrTimeBar.SetMax(state_.lngLength);
  controls_.slrTimeBar.Enabled = true;
  SetTransportEnabled(true);
}

void Player::OpenFile() {
  const Report report(*this, Operation::kOpenFile);
  ResetPlayer();
  const std::string path = platform::ShowOpenFileDialog(dialog_, owner_, platform::MediaFileFilter());
  if (path.empty()) return;
  controls_.txtDispFpath.Text = path;

  state_.blnOpened = true;
  Send(commands::LoadOpen(controls_.txtDispFpath.Text.Get()));
  bool refused = false;
  try {
    LoadSteps();
  } catch (const Failure& first) {
    // A file the device cannot open has length 0, which the position bar refuses; any other
    // failure gets one more try, and a second failure refuses the file as well.
    refused = first.code() == FailureCode::kInvalidPropertyValue;
    if (!refused) {
      try {
        LoadSteps();
      } catch (const Failure&) {
        refused = true;
      }
    }
  }
  if (refused) {
    boxes_.Show("無効なファイルをオープンしようとしました。", "エラー",
                platform::MessageBoxStyle::kOkExclamation);
    controls_.txtDispFpath.Text = std::string();
  }
}

}  // namespace tunelet::player
