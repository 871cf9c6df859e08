// Runs a command-line program for a test: feeds stdin, collects stdout,
// stderr and the exit code, and kills the child when it does not finish in
// time (so a tool that blocks fails the test instead of hanging it).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child.h"
#include "../support/files.h"

namespace tooltest {

// RunTool ties a child's three standard streams to pipes and serves them all from one poll loop,
// so neither process waits forever on a full pipe. The loop ends when both output streams reach
// end of file or the deadline kills the child. After that the child is reaped and its status
// becomes the code in RunResult, next to whatever output arrived.
struct RunResult {
    int code = -1;  // exit code, or -1 when killed or not started
    bool timedOut = false;
    std::string out;
    std::string err;
};

inline RunResult RunTool(const std::vector<std::string>& args, const std::string& input = "", int timeoutMs = 20000,
                         const std::string& cwd = "") {
    RunResult r;
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) return r;
    const pid_t pid = tv::test::StartChild([&] {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Without this the child would hold the write end of its own stdin and never see end of
        // file there.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) return 127;
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // No PATH search is done, so args must begin with a path; execv returns only on failure,
        // which leads to the 127.
        execv(argv[0], argv.data());
        return 127;
    });
    if (pid < 0) return r;
    // If the parent kept the write ends of the output pipes, its reads would never report end of
    // file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Writing to a child that has quit then fails with an error instead of killing the test; the
    // setting stays for the whole process.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    } else {
        fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // poll skips negative descriptors and clears their revents, so finished streams drop out
        // while the indexes stay fixed.
        pollfd fds[3] = {
            {outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
        if (poll(fds, 3, int(left.count())) < 0) continue;
        char buf[65536];
        if (fds[0].revents) {
            const ssize_t n = read(outPipe[0], buf, sizeof buf);
            if (n > 0)
                r.out.append(buf, std::size_t(n));
            else
                outOpen = false;
        }
        if (fds[1].revents) {
            const ssize_t n = read(errPipe[0], buf, sizeof buf);
            if (n > 0)
                r.err.append(buf, std::size_t(n));
            else
                errOpen = false;
        }
        if (inPipe[1] >= 0 && fds[2].revents) {
            const ssize_t n = write(inPipe[1], input.data() + written, input.size() - written);
            if (n > 0) written += std::size_t(n);
            // Closing after the last byte gives the child its end of input.
            if (n < 0 || written == input.size()) {
                close(inPipe[1]);
                inPipe[1] = -1;
            }
        }
    }
    if (inPipe[1] >= 0) close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!r.timedOut && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    return r;
}

}  // namespace tooltest
