// One offscreen QApplication for a whole test program, and the bounded waits on its event loop.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "window/event_loop_wait.h"

namespace tunelet::window::testing {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[8] = "tunelet";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

using tunelet::testing::Settle;
using tunelet::testing::WaitFor;

}  // namespace tunelet::window::testing

// Each test program that includes this header gets the application before its first test.
inline ::testing::Environment* const tunelet_qt_environment =
    ::testing::AddGlobalTestEnvironment(new tunelet::window::testing::QtApplicationEnvironment);
