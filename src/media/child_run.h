// Runs a program's work in a child process, so that the process its caller waits for can end as soon
// as the work is done: a thread stuck in a read the kernel will not interrupt (a network file system
// that stopped answering) holds its process's exit until the read returns, and with it the shell or
// the program that started it.
//
// Threads: call from main before any thread is started (it forks).
#pragma once

#include <chrono>

namespace tunelet::media {

// Runs `work` in a child with the same standard input, output and error, and returns its exit code.
// The child says it is done once `work` has returned and the static objects are destroyed, and lets go
// of the standard streams then; this process waits up to `grace` more for the child to end, so that its
// resource usage is counted in ours, and otherwise leaves it to end by itself. A child that crashes
// gives 128 + the signal's number. Runs `work` here when no child can be made. C streams are flushed
// before the child lets go of them; `work` flushes any C++ stream it unties from them.
int RunInChild(int (*work)(), std::chrono::milliseconds grace = std::chrono::milliseconds(50));

}  // namespace tunelet::media
