// Telling the state listeners which operation has run.
#include <exception>

#include "player/player.h"

namespace tunelet::player {

Player::Report::Report(const Player& player, Operation operation)
    : player_(player), operation_(operation), failures_(std::uncaught_exceptions()) {}

Player::Report::~Report() {
  if (std::uncaught_exceptions() > failures_) return;
  for (const auto& listener : player_.stateListeners_) listener(operation_, player_.state_);
}

}  // namespace tunelet::player
