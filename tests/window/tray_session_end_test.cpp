// The ends of a run from outside the window: the session manager's request and the signals.
#include <gtest/gtest.h>

#include <csignal>

#include "window/session_end.h"
#include "window/tray_qt_app.h"

namespace tunelet::window {
namespace {

using testing::Settle;
using testing::WaitFor;

TEST(SessionEndRequest, AsksWhereInteractionIsAllowedAndCancelsOnNo) {
  const struct {
    const char* name;
    bool allowsInteraction;
    bool answerYes;
    bool asked;
    bool cancelled;
  } cases[] = {
      {"interaction, Yes", true, true, true, false},
      {"interaction, No", true, false, true, true},
      {"no interaction: nothing can be asked", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int asks = 0, ends = 0;
    const SessionEndSteps steps{[&] {
                                  ++asks;
                                  return c.answerYes;
                                },
                                [&] { ++ends; }};
    EXPECT_EQ(CancelSessionEnd(c.allowsInteraction, steps), c.cancelled);
    EXPECT_EQ(asks, c.asked ? 1 : 0);
    EXPECT_EQ(ends, 0) << "a session end is no signal";
  }
}

TEST(TerminationSignals, EndTheProgramOnceWithoutAsking) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    int asks = 0, ends = 0;
    SessionEnd end({[&] {
                      ++asks;
                      return true;
                    },
                    [&] { ++ends; }});

    std::raise(signal);
    ASSERT_TRUE(WaitFor([&] { return ends == 1; })) << "the signal must reach the event loop";
    std::raise(signal);
    Settle();
    EXPECT_EQ(ends, 1) << "a second signal ends nothing again";
    EXPECT_EQ(asks, 0) << "a signal is no close request";
  }
}

}  // namespace
}  // namespace tunelet::window
