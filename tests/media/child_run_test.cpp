// The program's first process ends once the work in its child is done, whatever holds the child.
#include "media/child_run.h"

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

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

// A child whose exit is held after its work is done, here by a tracer that keeps it at its exit stop,
// as the kernel holds a process with a thread in a read that does not return. The tracer is a process
// of its own: a tracer among the parent's threads would have its stops reported to the parent's wait.
int pidPipe[2];
int goPipe[2];

TEST(RunInChildTest, EndsSoonAfterTheWorkWhileTheChildsExitIsHeld) {
  if (!testing::TimingChecksEnabled()) GTEST_SKIP() << "needs real time";
  int releasePipe[2];
  ASSERT_EQ(::pipe(pidPipe), 0);
  ASSERT_EQ(::pipe(goPipe), 0);
  ASSERT_EQ(::pipe(releasePipe), 0);
  const pid_t tracer = ::fork();
  ASSERT_GE(tracer, 0);
  if (tracer == 0) {
    pid_t child = 0;
    if (::read(pidPipe[0], &child, sizeof child) != sizeof child) std::_Exit(3);
    const bool traced = ::ptrace(PTRACE_SEIZE, child, nullptr, PTRACE_O_TRACEEXIT) == 0;
    const char go = 1;
    (void)!::write(goPipe[1], &go, 1);
    if (!traced) std::_Exit(2);
    int status = 0;
    ::waitpid(child, &status, __WALL);  // the exit stop, where the child stays until released
    char release = 0;
    ::close(releasePipe[1]);
    (void)!::read(releasePipe[0], &release, 1);
    ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
    std::_Exit(0);
  }
  ::close(releasePipe[0]);
  const auto start = std::chrono::steady_clock::now();
  const int code = RunInChild([] {
    const pid_t self = ::getpid();
    (void)!::write(pidPipe[1], &self, sizeof self);
    char go = 0;
    (void)!::read(goPipe[0], &go, 1);
    return 7;
  });
  const auto took = std::chrono::steady_clock::now() - start;
  const char release = 1;  // a byte: the held child has this end open too
  (void)!::write(releasePipe[1], &release, 1);
  ::close(releasePipe[1]);
  int status = 0;
  ::waitpid(tracer, &status, 0);
  for (int fd : {pidPipe[0], pidPipe[1], goPipe[0], goPipe[1]}) ::close(fd);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "this machine lets no process trace another";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the tracer failed";
  EXPECT_EQ(code, 7);
  EXPECT_LT(took, 1s) << "the run waited for a child whose exit was held";
}

}  // namespace
}  // namespace tunelet::media
