// The control models: their design state, change notices and the position bar's refusal.
#include "player/controls.h"

#include <gtest/gtest.h>

#include <vector>

namespace tunelet::player {
namespace {

TEST(Controls, StartInTheDesignState) {
  Controls c;
  EXPECT_EQ(c.slrTimeBar.Max.Get(), 10);
  EXPECT_EQ(c.slrTimeBar.Value.Get(), 0);
  for (const Timer* timer : {&c.tmrTimer, &c.tmrRepeat}) {
    EXPECT_TRUE(timer->Enabled.Get());
    EXPECT_EQ(timer->Interval.Get(), 0);
    EXPECT_FALSE(timer->Ticking());
  }
  EXPECT_FALSE(c.mnuPop.Visible.Get());
  EXPECT_TRUE(c.mnuPop.Enabled.Get());
  for (const Control* control :
       {&c.cmdPlay, &c.cmdStop, &c.cmdPause, &c.cmdBack, &c.cmdEnd, &c.mnuPlay, &c.mnuStop, &c.mnuPause,
        &c.mnuBack, &c.mnuFF, &c.mnuPEnd, &c.mnuClose, &c.mnuRepeat}) {
    EXPECT_TRUE(control->Visible.Get());
    EXPECT_TRUE(control->Enabled.Get());
    EXPECT_FALSE(control->Checked.Get());
  }
}

TEST(Property, TellsListenersOfChangesOnly) {
  Property<int> value{3};
  std::vector<int> seen;
  value.Listen([&seen](const int& v) { seen.push_back(v); });
  value = 3;
  value = 4;
  value.Set(4);
  value.Set(9);
  EXPECT_EQ(seen, (std::vector<int>{4, 9}));
}

TEST(PositionBar, RefusesAMaximumOfZeroAndKeepsItsState) {
  PositionBar bar;
  bar.SetMax(5000);
  bar.Enabled = false;
  bar.SetValue(1200);
  try {
    bar.SetMax(0);
    ADD_FAILURE() << "a maximum of 0 was taken";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), FailureCode::kInvalidPropertyValue);
  }
  EXPECT_EQ(bar.Max.Get(), 5000);
  EXPECT_EQ(bar.Value.Get(), 1200);
  EXPECT_FALSE(bar.Enabled.Get());
}

TEST(PositionBar, HoldsValuesAtTheNearerEnd) {
  struct {
    int set;
    int held;
  } cases[] = {{-1, 0}, {0, 0}, {250, 250}, {500, 500}, {501, 500}, {2147483647, 500}, {-2147483647 - 1, 0}};
  for (const auto& c : cases) {
    PositionBar bar;
    bar.SetMax(500);
    bar.SetValue(c.set);
    EXPECT_EQ(bar.Value.Get(), c.held) << c.set;
  }
}

TEST(PositionBar, ASmallerMaximumPullsTheValueIn) {
  PositionBar bar;
  bar.SetMax(500);
  bar.SetValue(400);
  bar.SetMax(100);
  EXPECT_EQ(bar.Value.Get(), 100);
}

}  // namespace
}  // namespace tunelet::player
