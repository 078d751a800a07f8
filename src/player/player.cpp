#include "player/player.h"

namespace tunelet::player {

Player::Player(platform::MediaCommands& media, platform::OpenFileDialog& dialog,
               platform::MessageBoxes& boxes, Controls& controls, platform::WindowHandle owner)
    : media_(media), dialog_(dialog), boxes_(boxes), controls_(controls), owner_(owner) {}

// No device answer is looked at: every command of an operation is sent whatever the one before returned.
void Player::Send(std::string_view command) { media_.SendString(command, nullptr, 0); }

std::string Player::Query(std::string_view command) {
  // A fresh buffer each time, so that a query that fails never shows an earlier reply.
  std::array<char, kReplyLength> reply{};
  media_.SendString(command, reply.data(), reply.size());
  return std::string(reply.data(), reply.size());
}

}  // namespace tunelet::player
