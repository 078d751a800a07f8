#include "media/child_run.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tunelet::media {
namespace {

int doneFd = -1;  // the child's end of the pipe that says it is done
unsigned char exitCode = 0;

// Registered before anything else, so that it runs after every static object's destructor.
void SayDone() {
  if (doneFd < 0) return;
  std::fflush(nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::close(null);
  }
  (void)!::write(doneFd, &exitCode, 1);
  ::close(doneFd);
  doneFd = -1;
}

int CodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

int RunInChild(int (*work)(), std::chrono::milliseconds grace) {
  int done[2];
  if (::pipe2(done, O_CLOEXEC) != 0) return work();
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(done[0]);
    ::close(done[1]);
    return work();
  }
  if (child == 0) {
    ::close(done[0]);
    // A caller that ends this program's first process (a kill, a closed terminal) ends the work too.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) std::_Exit(1);
    doneFd = done[1];
    std::atexit(SayDone);
    const int code = work();
    exitCode = static_cast<unsigned char>(code);
    std::exit(code);
  }
  ::close(done[1]);
  unsigned char code = 0;
  ssize_t got;
  do {
    got = ::read(done[0], &code, 1);
  } while (got < 0 && errno == EINTR);
  ::close(done[0]);
  int status = 0;
  if (got != 1) {
    // The child ended without saying it was done: it crashed or was killed, and has exited.
    while (::waitpid(child, &status, __WNOTHREAD) < 0 && errno == EINTR) {
    }
    return CodeOf(status);
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG | __WNOTHREAD) == child) return CodeOf(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return code;
}

}  // namespace tunelet::media
