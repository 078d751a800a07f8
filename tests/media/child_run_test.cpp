// The program's first process ends once the work in its child is done, whatever holds the child.
#include "media/child_run.h"

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "support/real_time.h"

namespace tunelet::media {
namespace {

using namespace std::chrono_literals;

TEST(RunInChildTest, GivesTheWorksExitCodeAndACrashsSignal) {
  EXPECT_EQ(RunInChild([] { return 0; }), 0);
  EXPECT_EQ(RunInChild([] { return 3; }), 3);
  EXPECT_EQ(RunInChild([]() -> int { std::abort(); }), 128 + SIGABRT);
}

TEST(RunInChildTest, OutputWrittenBeforeTheEndReachesTheCaller) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const int saved = ::dup(1);
  ::dup2(out[1], 1);
  ::close(out[1]);
  const int code = RunInChild([] {
    std::fputs("answered\n", stdout);
    return 0;
  });
  ::dup2(saved, 1);
  ::close(saved);
  char text[32] = {};
  ASSERT_EQ(::read(out[0], text, sizeof text - 1), 9);
  ::close(out[0]);
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(text, "answered\n");
}

// A child whose exit is held after its work is done (here by a tracer that never lets the exit go on,
// as the kernel holds a process with a thread in a read that does not return).
TEST(RunInChildTest, EndsSoonAfterTheWorkWhileTheChildsExitIsHeld) {
  if (!testing::TimingChecksEnabled()) GTEST_SKIP() << "needs real time";
  std::atomic<pid_t> held{0};
  std::atomic<bool> traced{false};
  std::atomic<bool> release{false};
  // The tracer is a thread of its own, so that its stops are not what the run waits for.
  std::thread tracer([&] {
    pid_t child = 0;
    while ((child = held.load()) == 0) std::this_thread::sleep_for(1ms);
    if (::ptrace(PTRACE_SEIZE, child, nullptr, PTRACE_O_TRACEEXIT) != 0) {
      traced = false;
      held = -1;
      return;
    }
    traced = true;
    held = -1;
    int status = 0;
    ::waitpid(child, &status, __WALL);  // the exit stop: held there until released
    while (!release) std::this_thread::sleep_for(1ms);
    ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
  });
  // The child learns its own pid for the tracer through a pipe, and waits until it is traced.
  int pidPipe[2];
  int goPipe[2];
  ASSERT_EQ(::pipe(pidPipe), 0);
  ASSERT_EQ(::pipe(goPipe), 0);
  static int childPid = -1;
  static int childGo = -1;
  childPid = pidPipe[1];
  childGo = goPipe[0];
  std::thread relay([&] {
    pid_t pid = 0;
    if (::read(pidPipe[0], &pid, sizeof pid) == sizeof pid) held = pid;
    while (held.load() > 0) std::this_thread::sleep_for(1ms);
    const char go = 1;
    (void)!::write(goPipe[1], &go, 1);
  });
  const auto start = std::chrono::steady_clock::now();
  const int code = RunInChild([] {
    const pid_t self = ::getpid();
    (void)!::write(childPid, &self, sizeof self);
    char go = 0;
    (void)!::read(childGo, &go, 1);
    return 7;
  });
  const auto took = std::chrono::steady_clock::now() - start;
  release = true;
  relay.join();
  tracer.join();
  for (int fd : {pidPipe[0], pidPipe[1], goPipe[0], goPipe[1]}) ::close(fd);
  if (!traced) GTEST_SKIP() << "this machine does not let a process trace its child";
  EXPECT_EQ(code, 7);
  EXPECT_LT(took, 1s) << "the run waited for a child whose exit was held";
}

}  // namespace
}  // namespace tunelet::media
