// tirvasol-cookie: shared pieces of the command-line tool for cookie files.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cookietool {

// Exit codes, documented in --help and the README.
enum Exit : int {
    kExitOk = 0,        // done; for check: the file is clean
    kExitProblems = 1,  // the file has problems (check), or is no cookie file at all
    kExitUsage = 2,     // the command line is wrong
    kExitIo = 3,        // a file cannot be read or written
};

// Longest saying the program shows, in bytes before the line's CR.
constexpr std::size_t kMaxSaying = 80;
// The program reads 512 bytes at a time; the first two lines must fit.
constexpr std::size_t kReadWindow = 512;
// Longest line the tool holds in memory; no cookie file comes near it.
constexpr std::size_t kMaxLine = 1 << 20;

// An error that ends the command: its message goes to stderr, its code is
// the exit code.
struct ToolError {
    int code;
    std::string message;
};

// A regular file or a pipe opened for streaming reads; "-" is standard
// input. Opening never blocks: named FIFOs, devices, sockets and
// directories are refused.
class Input {
public:
    explicit Input(const std::string& path);  // throws ToolError (kExitIo)
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The next piece of the file; false at the end. Throws on a read error.
    bool read(std::string_view* chunk);
    const std::string& path() const { return path_; }
    bool regular() const { return regular_; }
    dev_t device() const { return dev_; }
    ino_t inode() const { return ino_; }

private:
    std::string path_;
    int fd_ = -1;
    bool ownFd_ = true;
    bool regular_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::vector<char> buf_;
};

// One line of a file, as the line reader delivers it.
struct Line {
    uint64_t number = 0;    // 1-based
    uint64_t offset = 0;    // of its first byte in the file
    std::string_view text;  // the bytes before the LF (a CR before it included)
    uint64_t length = 0;    // bytes before the LF, also when text was cut
    bool cut = false;       // longer than the reader keeps; text holds the start
    bool hasLf = false;     // false only for a last line without LF
    int64_t firstNul = -1;  // index of the first NUL byte, -1 when none
    char lastByte = 0;      // the byte before the LF (0 for an empty line)
};

// Splits a file into lines at LF, holding at most `keep` bytes of a line.
// `visit` is called for every line, the last one also when it has no LF.
template <class Visit>
void ReadLines(Input& in, std::size_t keep, Visit visit) {
    std::string held;
    Line line;
    bool open = false;  // a line has started and not yet ended
    uint64_t number = 1;
    uint64_t pos = 0;
    auto finish = [&](bool hasLf) {
        line.text = held;
        line.hasLf = hasLf;
        visit(static_cast<const Line&>(line));
        held.clear();
        open = false;
    };
    std::string_view chunk;
    while (in.read(&chunk)) {
        std::size_t i = 0;
        while (i < chunk.size()) {
            if (!open) {
                line = Line{};
                line.number = number;
                line.offset = pos + i;
                open = true;
            }
            const std::size_t lf = chunk.find('\n', i);
            const std::size_t end = lf == std::string_view::npos ? chunk.size() : lf;
            const std::string_view part = chunk.substr(i, end - i);
            if (line.firstNul < 0) {
                const std::size_t nul = part.find('\0');
                if (nul != std::string_view::npos) line.firstNul = int64_t(line.length + nul);
            }
            if (!part.empty()) line.lastByte = part.back();
            if (held.size() < keep) held.append(part.substr(0, std::min(part.size(), keep - held.size())));
            if (line.length + part.size() > keep) line.cut = true;
            line.length += part.size();
            if (lf == std::string_view::npos) {
                i = chunk.size();
            } else {
                finish(true);
                ++number;
                i = lf + 1;
            }
        }
        pos += chunk.size();
    }
    if (open) finish(false);
}

// Standard streams the tool was started without (`>&-`) are held open on
// /dev/null the other way round (so that any use fails as on a closed
// stream) before anything is opened: no input file takes their number and
// passes for one of them. Called once at the start.
void HoldClosedStandardStreams();
// Whether standard output was closed at the start; a command that writes to
// it then ends with a sentence that says so (kExitIo).
bool StdoutClosed();
void RefuseClosedStdout();

// Refuses (kExitUsage) a standard output that is one of the inputs, as in
// `tirvasol-cookie list c.dat >> c.dat`: writing there would change the input
// while it is read, or never end. `name` is how the input was named.
void RefuseStdoutOn(const std::string& name, dev_t device, ino_t inode);

// Where a command writes: standard output, or -o OUT. A regular OUT (also
// one named through symbolic links) is replaced only when everything has been
// written: the new file is an unnamed temporary file linked in at the end, or
// where the file system has none, a named one removed on SIGINT, SIGTERM and
// SIGHUP. Anything else that exists (a terminal, a pipe, a device) is written
// to directly.
class Output {
public:
    // `path` empty: standard output. `inputs` are refused as the target.
    Output(const std::string& path, const std::vector<const Input*>& inputs);
    ~Output();  // removes the temporary file unless committed
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void write(std::string_view bytes);
    void commit();  // throws ToolError (kExitIo) when anything failed

private:
    void flush();
    void openTemporary(const std::string& dir, mode_t mode);
    std::string path_;    // as given, for messages
    std::string target_;  // the file replaced at the end; empty when written directly
    std::string tmp_;     // the named temporary file, if one is used
    int fd_ = 1;
    bool ownFd_ = false;
    bool committed_ = false;
    std::string buf_;
};

// The bytes of a line before its line end (a CR directly before the LF, or
// before the end of the file, belongs to the line end).
std::string_view Body(const Line& line);
std::string Reversed(std::string_view s);

// Prints one saying of the cookie file at `path`, chosen by the program's
// own code; returns the exit code.
int PickSaying(const std::string& path, bool sequential, bool reversed);

}  // namespace cookietool
