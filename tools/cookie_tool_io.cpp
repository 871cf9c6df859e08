// tirvasol-cookie: reading inputs and writing outputs.
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/cookie_tool.h"

namespace cookietool {

namespace {

std::string Why(int err) { return std::strerror(err); }

// An unnamed pipe, reached through /dev/stdin, /dev/fd/N or a shell's
// process substitution: some process holds its other end, so reading it
// ends when that process is done. A named FIFO in the file system is not
// one (nothing may ever open it for writing).
bool IsPipe(int fd, const struct stat& st) {
    struct statfs fs {};
    return S_ISFIFO(st.st_mode) && fstatfs(fd, &fs) == 0 && fs.f_type == PIPEFS_MAGIC;
}

std::string DirName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

Input::Input(const std::string& path) : path_(path), buf_(64 * 1024) {
    struct stat st {};
    if (path == "-") {
        // Standard input, whatever it is (a pipe, a terminal, a redirected
        // file); it is read as it comes and never closed here.
        path_ = "standard input";
        fd_ = 0;
        ownFd_ = false;
        if (fstat(fd_, &st) != 0) throw ToolError{kExitIo, path_ + ": cannot read: " + Why(errno)};
        if (S_ISDIR(st.st_mode)) throw ToolError{kExitIo, path_ + ": is a directory, not a file"};
        regular_ = S_ISREG(st.st_mode);
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        return;
    }
    // O_NONBLOCK keeps the open itself from waiting on a FIFO; anything but a
    // regular file or a pipe is refused before the first read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw ToolError{kExitIo, path + ": cannot open: " + Why(errno)};
    if (fstat(fd_, &st) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        throw ToolError{kExitIo, path + ": cannot open: " + Why(err)};
    }
    if (!S_ISREG(st.st_mode) && !IsPipe(fd_, st)) {
        ::close(fd_);
        fd_ = -1;
        throw ToolError{kExitIo, path + (S_ISDIR(st.st_mode) ? ": is a directory, not a file"
                                                             : ": is not a regular file (a FIFO, device or socket)")};
    }
    regular_ = S_ISREG(st.st_mode);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

Input::~Input() {
    if (fd_ >= 0 && ownFd_) ::close(fd_);
}

bool Input::read(std::string_view* chunk) {
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n > 0) {
            *chunk = std::string_view(buf_.data(), std::size_t(n));
            return true;
        }
        if (n == 0) return false;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A standard input left non-blocking by whoever started us.
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        if (errno != EINTR) throw ToolError{kExitIo, path_ + ": cannot read: " + Why(errno)};
    }
}

namespace {
bool g_stdoutClosed = false;
}  // namespace

void HoldClosedStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) g_stdoutClosed = true;
        // The lowest free number is this one, as the ones below are open.
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

bool StdoutClosed() { return g_stdoutClosed; }

void RefuseClosedStdout() {
    if (g_stdoutClosed) throw ToolError{kExitIo, "standard output is closed; give an output file with -o, or open it"};
}

void RefuseStdoutOn(const std::string& name, dev_t device, ino_t inode) {
    struct stat st {};
    if (fstat(1, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode)
        throw ToolError{kExitUsage, "standard output is the input file " + name +
                                        "; the tool never changes its input, send the output elsewhere"};
}

namespace {

// The named temporary file that SIGINT, SIGTERM or SIGHUP removes before the
// signal ends the tool as it would have without a handler.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
char g_cleanupPath[PATH_MAX];
volatile sig_atomic_t g_cleanupSet = 0;

extern "C" void OnQuitSignal(int sig) {
    if (g_cleanupSet) ::unlink(g_cleanupPath);
    ::raise(sig);  // the handler was reset (SA_RESETHAND): ends the process once this returns
}

// Takes over the quit signals that are not ignored; done once.
void CatchQuitSignals() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int sig : kQuitSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = OnQuitSignal;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

bool RemoveOnSignal(const std::string& path) {
    if (path.size() >= sizeof g_cleanupPath) return false;
    CatchQuitSignals();
    g_cleanupSet = 0;
    std::memcpy(g_cleanupPath, path.c_str(), path.size() + 1);
    g_cleanupSet = 1;
    return true;
}

void KeepOnSignal() { g_cleanupSet = 0; }

// The quit signals wait while a finished file is moved into place, so that a
// name is never left between linking and renaming.
class QuitSignalsHeld {
public:
    QuitSignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kQuitSignals) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~QuitSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    QuitSignalsHeld(const QuitSignalsHeld&) = delete;
    QuitSignalsHeld& operator=(const QuitSignalsHeld&) = delete;

private:
    sigset_t old_;
};

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A name beside the target that nothing uses yet, for linking in the
// finished unnamed file.
std::string LinkFreshName(int fd, const std::string& dir) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, "%ld-%u-%u", long(getpid()), ++counter,
                      unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
        const std::string name = dir + "/.tirvasol-cookie-" + suffix;
        if (::linkat(AT_FDCWD, FdPath(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

}  // namespace

Output::Output(const std::string& path, const std::vector<const Input*>& inputs) : path_(path) {
    if (path.empty() || path == "-") {  // standard output
        path_.clear();
        RefuseClosedStdout();
        for (const Input* in : inputs) RefuseStdoutOn(in->path(), in->device(), in->inode());
        return;
    }
    struct stat st {};
    bool exists = false;
    std::string target = path;
    if (::lstat(path.c_str(), &st) == 0) {
        exists = true;
        if (S_ISLNK(st.st_mode)) {
            // The kernel follows the links, with its own rules for links in
            // shared folders; the file reached is the one replaced.
            const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT)
                    throw ToolError{kExitIo, path +
                                                 ": is a symbolic link to a missing file; "
                                                 "name the file itself to create it"};
                throw ToolError{kExitIo, path + ": cannot write: " + Why(errno)};
            }
            if (fstat(fd, &st) != 0) {
                const int err = errno;
                ::close(fd);
                throw ToolError{kExitIo, path + ": cannot write: " + Why(err)};
            }
            // Only a regular file needs its own name: it is replaced by name.
            char real[PATH_MAX];
            const ssize_t n = S_ISREG(st.st_mode) ? ::readlink(FdPath(fd).c_str(), real, sizeof real - 1) : -1;
            ::close(fd);
            if (!S_ISREG(st.st_mode)) {
                // written to directly below
            } else if (n <= 0 || real[0] != '/') {
                char* resolved = ::realpath(path.c_str(), nullptr);
                if (!resolved) throw ToolError{kExitIo, path + ": cannot write: " + Why(errno)};
                target = resolved;
                std::free(resolved);
            } else {
                target.assign(real, std::size_t(n));
            }
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        throw ToolError{kExitIo, path + ": cannot write: " + Why(errno)};
    }
    if (exists) {
        for (const Input* in : inputs)
            if (in->device() == st.st_dev && in->inode() == st.st_ino)
                throw ToolError{kExitUsage, path +
                                                ": is the input file; the tool never changes its input, "
                                                "give another output name"};
        if (S_ISDIR(st.st_mode)) throw ToolError{kExitIo, path + ": is a directory, not a file"};
        struct stat out {};
        const bool isStdout = fstat(1, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
        if (isStdout) return;  // e.g. -o /dev/stdout: written where the output already goes
        if (!S_ISREG(st.st_mode)) {
            // A terminal, a pipe, a device: written to as it is, as a shell's
            // redirection would.
            do {
                fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            } while (fd_ < 0 && errno == EINTR);
            if (fd_ < 0) throw ToolError{kExitIo, path + ": cannot write: " + Why(errno)};
            ownFd_ = true;
            return;
        }
    }
    mode_t mode = 0666;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    target_ = target;
    openTemporary(DirName(target), mode);
}

// The new file is written beside the target, so that it can be renamed over
// it at the end and a failure leaves any old file whole.
void Output::openTemporary(const std::string& dir, mode_t mode) {
    // An unnamed file leaves nothing behind whatever ends the tool. Tests set
    // TIRVASOL_COOKIE_NAMED_TEMP to try the other way on any file system.
    const char* named = std::getenv("TIRVASOL_COOKIE_NAMED_TEMP");
    if (!(named && *named)) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            struct stat proc {};
            if (::stat(FdPath(fd_).c_str(), &proc) == 0) {  // linking in goes through /proc
                ownFd_ = true;
                fchmod(fd_, mode);
                return;
            }
            ::close(fd_);
            fd_ = -1;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            fd_ = -1;
            throw ToolError{kExitIo, path_ + ": cannot write: " + Why(errno)};
        }
    }
    std::string tmp = dir + "/.tirvasol-cookie-XXXXXX";
    if (tmp.size() >= PATH_MAX) throw ToolError{kExitIo, path_ + ": cannot write: " + Why(ENAMETOOLONG)};
    {
        // The signal handler knows the name as soon as the file exists.
        QuitSignalsHeld held;
        fd_ = mkstemp(tmp.data());
        if (fd_ >= 0) RemoveOnSignal(tmp);
    }
    if (fd_ < 0) throw ToolError{kExitIo, path_ + ": cannot write: " + Why(errno)};
    ownFd_ = true;
    tmp_ = tmp;
    fchmod(fd_, mode);
}

Output::~Output() {
    if (committed_) return;
    if (ownFd_ && fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) {
        ::unlink(tmp_.c_str());
        KeepOnSignal();
    }
}

void Output::flush() {
    std::size_t done = 0;
    while (done < buf_.size()) {
        const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw ToolError{kExitIo, (path_.empty() ? std::string("standard output") : path_) +
                                         ": cannot write: " + Why(n < 0 ? errno : ENOSPC)};
        done += std::size_t(n);
    }
    buf_.clear();
}

void Output::write(std::string_view bytes) {
    buf_.append(bytes);
    if (buf_.size() >= 64 * 1024) flush();
}

void Output::commit() {
    flush();
    if (target_.empty()) {  // standard output, or written directly
        if (ownFd_) {
            const int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0) throw ToolError{kExitIo, path_ + ": cannot write: " + Why(errno)};
        }
        committed_ = true;
        return;
    }
    auto fail = [this](int err) { return ToolError{kExitIo, path_ + ": cannot write: " + Why(err)}; };
    if (fsync(fd_) != 0 && errno != EINVAL) throw fail(errno);
    QuitSignalsHeld held;
    std::string from = tmp_;
    if (from.empty()) {
        from = LinkFreshName(fd_, DirName(target_));
        if (from.empty()) throw fail(errno);
        tmp_ = from;
        RemoveOnSignal(from);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw fail(errno);
    if (::rename(from.c_str(), target_.c_str()) != 0) throw fail(errno);
    KeepOnSignal();
    committed_ = true;
}

std::string_view Body(const Line& line) {
    std::string_view t = line.text;
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
    return t;
}

std::string Reversed(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

}  // namespace cookietool
