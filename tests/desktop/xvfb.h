// A private X server for one test: Xvfb on a free display number (the first
// one it finds, or one of TV_XVFB_DISPLAYS, e.g. "140-159"), reported through
// -displayfd; 1024x768, black root, killed when the object goes away.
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
#include <vector>

#include "tests/support/child.h"

namespace tvtest {

class Xvfb {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    // Starts the server and points DISPLAY at it; false with a reason when
    // Xvfb is missing or does not come up within thirty seconds.
    bool start(std::string* why) {
        std::string number;
        for (int wanted : Displays()) {
            if (startOn(wanted, &number)) break;
        }
        if (number.empty()) return fail(why, "Xvfb did not start (is it installed?)");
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
    // The numbers from TV_XVFB_DISPLAYS ("140-159" or "140,142"); -1 alone
    // (Xvfb picks) when it is unset.
    static std::vector<int> Displays() {
        std::vector<int> out;
        const char* ranges = std::getenv("TV_XVFB_DISPLAYS");
        for (const char* p = ranges ? ranges : ""; *p;) {
            char* end = nullptr;
            long lo = std::strtol(p, &end, 10);
            if (end == p) break;
            long hi = lo;
            p = end;
            if (*p == '-') {
                hi = std::strtol(p + 1, &end, 10);
                p = end;
            }
            for (long n = lo; n <= hi && n < 65536; ++n) out.push_back(int(n));
            while (*p == ',' || *p == ' ') ++p;
        }
        if (out.empty()) out.push_back(-1);
        return out;
    }

    // One try; the reported number (with its newline) or false. A server
    // whose number is taken exits at once.
    bool startOn(int wanted, std::string* number) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const std::string name = ":" + std::to_string(wanted);
        pid_ = tv::test::StartChild([&] {
            // The server goes when the test process goes, even if it crashes.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            // Quiet: Xvfb complains about missing fonts and keyboard rules.
            if (FILE* devnull = std::fopen("/dev/null", "w")) dup2(fileno(devnull), 2);
            if (wanted >= 0)
                execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                       "-nolisten", "tcp", "-br", "-noreset", static_cast<char*>(nullptr));
            else
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                       "-br", "-noreset", static_cast<char*>(nullptr));
            return 127;
        });
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return false;
        }
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (got.empty() || got.back() != '\n') {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) break;
            char buf[16];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        close(fds[0]);
        if (got.empty() || got.back() != '\n') {
            stop();
            return false;
        }
        *number = got;
        return true;
    }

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
