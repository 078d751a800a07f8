// What auto plays to, as a table of what the machine shows.
#include "media/output_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tunelet::media {
namespace {

TEST(OutputChoiceTest, AutoFollowsWhatTheMachineShows) {
  struct Case {
    std::string name;
    std::string pulseServer;
    std::vector<std::string> clientConfigs;
    bool runtimeSocket;
    std::vector<std::string> soundDevices;
    AutoOutput expected;
  };
  const std::vector<std::string> card = {"controlC0", "pcmC0D0c", "pcmC0D0p", "seq", "timer"};
  const Case cases[] = {
      {"nothing at all", "", {}, false, {}, AutoOutput::kNone},
      {"PULSE_SERVER", "unix:/tmp/x", {}, false, {}, AutoOutput::kPulse},
      {"the user's socket", "", {}, true, {}, AutoOutput::kPulse},
      {"a client.conf naming a server", "", {"default-server = tcp:host\n"}, false, {}, AutoOutput::kPulse},
      {"a server named on a later line of a later file",
       "",
       {"; system\n", "autospawn = no\n  default-server=unix:/run/s  \n"},
       false,
       {},
       AutoOutput::kPulse},
      {"a default-server line that is only a comment",
       "",
       {"default-server =   # none\n"},
       false,
       {},
       AutoOutput::kNone},
      {"a default-server commented out", "", {"; default-server = tcp:host\n"}, false, {}, AutoOutput::kNone},
      {"an empty default-server", "", {"default-server =\r\n"}, false, {}, AutoOutput::kNone},
      {"another key", "", {"default-sink = tcp:host\n"}, false, {}, AutoOutput::kNone},
      {"a sound card with a playback device", "", {}, false, card, AutoOutput::kAlsa},
      {"a card that only records", "", {}, false, {"controlC0", "pcmC0D0c"}, AutoOutput::kNone},
      {"only the sequencer and timer", "", {}, false, {"seq", "timer"}, AutoOutput::kNone},
      {"a server and a card", "unix:/tmp/x", {}, false, card, AutoOutput::kPulse},
  };
  for (const Case& c : cases) {
    OutputClues clues;
    clues.pulseServer = c.pulseServer;
    clues.clientConfigs = c.clientConfigs;
    clues.runtimeSocket = c.runtimeSocket;
    clues.soundDevices = c.soundDevices;
    EXPECT_EQ(ChooseAutoOutput(clues), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tunelet::media
