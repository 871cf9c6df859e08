// tirvasol-cookie: reading inputs and writing outputs.
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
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

Output::Output(const std::string& path, const std::vector<const Input*>& inputs) : path_(path) {
    if (path.empty()) return;  // standard output
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        for (const Input* in : inputs)
            if (in->device() == st.st_dev && in->inode() == st.st_ino)
                throw ToolError{kExitUsage, path + ": is the input file; the tool never changes its input, "
                                                   "give another output name"};
        if (S_ISDIR(st.st_mode)) throw ToolError{kExitIo, path + ": is a directory, not a file"};
        if (!S_ISREG(st.st_mode))
            throw ToolError{kExitIo, path + ": is not a regular file; write to standard output instead"};
    }
    // The new file is written beside the target and renamed over it at the
    // end, so that a failure leaves any old file whole.
    tmp_ = DirName(path) + "/.tirvasol-cookie-XXXXXX";
    fd_ = mkstemp(tmp_.data());
    if (fd_ < 0) {
        const int err = errno;
        tmp_.clear();
        throw ToolError{kExitIo, path + ": cannot write: " + Why(err)};
    }
    mode_t mode = 0666;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode &= ~mask;
    }
    fchmod(fd_, mode);
}

Output::~Output() {
    if (!path_.empty() && !committed_) {
        if (fd_ >= 0) ::close(fd_);
        if (!tmp_.empty()) ::unlink(tmp_.c_str());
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
    if (path_.empty()) return;
    if (fsync(fd_) != 0 && errno != EINVAL) throw ToolError{kExitIo, path_ + ": cannot write: " + Why(errno)};
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw ToolError{kExitIo, path_ + ": cannot write: " + Why(errno)};
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) throw ToolError{kExitIo, path_ + ": cannot write: " + Why(errno)};
    committed_ = true;
}

std::string_view Body(const Line& line) {
    std::string_view t = line.text;
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
    return t;
}

std::string Reversed(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

}  // namespace cookietool
