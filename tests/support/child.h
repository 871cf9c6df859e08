// Child processes for tests: one helper instead of fork() spelled out at
// every place that needs a second process (a lock holder, a writer killed
// mid-write, a program run, a tool or a server).
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace tv::test {

// Runs `body` in a child process, which ends with body's return value.
// Output buffers are flushed first, so that nothing is written twice.
// Returns the child's pid, or -1 when no process could be made.
inline pid_t StartChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int rc = body();
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return pid;
}

// Waits for a child: its exit code, or 128 + the signal that ended it; -1
// when there is no such child.
inline int WaitChild(pid_t pid) {
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
    if (r != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child process and waits for it; the result of WaitChild.
inline int InChild(const std::function<int()>& body) {
    const pid_t pid = StartChild(body);
    return pid < 0 ? -1 : WaitChild(pid);
}

}  // namespace tv::test
