// A private X server for one test: Xvfb on a display number it picks itself
// (-displayfd), 1024x768, black root, killed when the object goes away.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/child.h"

namespace tvtest {

class Xvfb {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    // Starts the server and points DISPLAY at it; false with a reason when
    // Xvfb is missing or does not come up within ten seconds.
    bool start(std::string* why) {
        int fds[2];
        if (pipe(fds) != 0) return fail(why, "pipe failed");
        pid_ = tv::test::StartChild([&] {
            // The server goes when the test process goes, even if it crashes.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            // Quiet: Xvfb complains about missing fonts and keyboard rules.
            if (FILE* devnull = std::fopen("/dev/null", "w")) dup2(fileno(devnull), 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp", "-br", "-noreset", static_cast<char*>(nullptr));
            return 127;
        });
        if (pid_ < 0) return fail(why, "fork failed");
        close(fds[1]);
        std::string number;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (number.empty() || number.back() != '\n') {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) break;
            char buf[16];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        close(fds[0]);
        if (number.empty() || number.back() != '\n') {
            stop();
            return fail(why, "Xvfb did not start (is it installed?)");
        }
        number.pop_back();
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        return true;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    ~Xvfb() { stop(); }
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    static bool fail(std::string* why, const char* text) {
        if (why) *why = text;
        return false;
    }
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a shell command with a time limit; its standard output, or nothing.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    std::string full = "timeout 10 " + command;
    FILE* f = popen(full.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int st = pclose(f);
    if (status) *status = st;
    return out;
}

}  // namespace tvtest
