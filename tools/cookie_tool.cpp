// tirvasol-cookie: makes, checks and converts cookie files.
//
// A cookie file is 8-bit text with CR LF line ends: a first line that the
// program never shows, then one saying per line of at most 80 bytes, by
// default stored with its bytes reversed.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cookie/cookie.h"
#include "tools/cookie_tool.h"
#include "tools/text_widths.h"

namespace cookietool {

namespace {

// Makes, checks, reverses, lists and picks from cookie files on the command line. main passes the
// arguments to Dispatch, which hands all but the command's name to one command function. That
// function runs its option loop to the end before it asks for the operands, then mostly streams
// lines from an Input through a callback, so files are not loaded whole here. Commands that
// convert write to an Output and must finish with commit(). Import gathers lines into entries and
// tallies their fate, while check feeds a report that decides the exit code. Failures travel as a
// ToolError, carrying message and exit code, up to main.
const char kUsage[] =
    "usage: tirvasol-cookie COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Makes, checks and converts cookie files for Tirvasol. A cookie file has CR LF\n"
    "line ends, a first line that is never shown, then one saying per line of at\n"
    "most 80 bytes, by default stored with its characters reversed.\n"
    "\n"
    "Commands:\n"
    "  import [--rot13] [--join] [--reverse|--normal] [--title TEXT] [-o OUT] FORTUNEFILE...\n"
    "        Make a cookie file from fortune files (entries separated by lines\n"
    "        holding only %). Entries of one line of at most 80 bytes are kept\n"
    "        (trailing blanks trimmed, tabs turned into spaces); longer entries,\n"
    "        entries of several lines and entries with control characters are\n"
    "        skipped. --join keeps an entry of several lines as one saying when\n"
    "        its lines, joined by single spaces (the blanks around each line\n"
    "        break collapsed), fit in 80 bytes. --rot13 decodes rot13-stored\n"
    "        files. Storage is reversed unless --normal is given. The counts go\n"
    "        to stderr.\n"
    "  check [--normal|--reversed] FILE\n"
    "        Report, with line numbers, everything that would show wrongly,\n"
    "        sayings wider than the window included (measured in the default\n"
    "        font, as the program draws them). The file is taken as reversed\n"
    "        unless --normal is given.\n"
    "  reverse [-o OUT] FILE\n"
    "        Turn every saying's characters around: normal storage becomes\n"
    "        reversed and back. Line ends and the first line stay.\n"
    "  list [--normal|--reversed] FILE\n"
    "        Print the sayings in reading order, one per line (LF ends).\n"
    "        The file is taken as reversed unless --normal is given.\n"
    "  pick [--sequential] [--normal|--reversed] FILE\n"
    "        Print one saying, chosen by the program's own code as at its start:\n"
    "        a random one, or with --sequential the first of a pass (the second\n"
    "        line). The generator is seeded with the time in seconds, as in the\n"
    "        program, so picks a few seconds apart often give the same saying.\n"
    "\n"
    "A FILE of - is standard input (a pipe will do, except for pick, which\n"
    "needs a file it can seek in). Commands that write go to standard output,\n"
    "or with -o OUT to a new file that replaces OUT only once it is complete\n"
    "(through symbolic links, the file they name; -o - is standard output); a\n"
    "terminal, pipe or device named by -o is written to as it is. The input is\n"
    "never changed, nor written to as standard output. --version (-V) prints\n"
    "the version.\n"
    "\n"
    "Exit codes:\n"
    "  0  done; for check: the file is clean\n"
    "  1  the file has problems (check), or it cannot be a cookie file\n"
    "  2  usage error (unknown command or option, missing argument, output\n"
    "     that is the input)\n"
    "  3  input/output error (missing, unreadable or non-regular file, a\n"
    "     directory, a failed write)\n";

// The longest title that leaves room for a first saying of 80 bytes, with
// both CR LF, in the program's read window.
constexpr std::size_t kMaxTitle = kReadWindow - 2 - (kMaxSaying + 2);

// Callers count on this not returning: Args::value() indexes the arguments right after it, and
// Dispatch ends with it instead of a return.
[[noreturn]] void Usage(const std::string& message) {
    throw ToolError{kExitUsage, message + "\n(tirvasol-cookie --help lists the commands and options)"};
}

// The command line of one command: its options and its operands.
class Args {
public:
    // Only a reference is kept, so the vector must outlive this object; do not pass a temporary.
    explicit Args(const std::vector<std::string>& args) : args_(args) {}

    // Takes the next option; false at the first operand or the end.
    bool nextOption(std::string* name, std::string* inlineValue) {
        // Operands met on the way are set aside and the scan goes on, so options may follow files,
        // as in "check FILE --normal". The loop ends with false once the arguments are used up,
        // and operands() is complete only then.
        while (i_ < args_.size()) {
            const std::string& a = args_[i_];
            if (a == "--") {
                operandsOnly_ = true;
                ++i_;
                continue;
            }
            // A lone "-" is an operand, since it stands for standard input; so is an argument like
            // "-x" once "--" has been seen.
            if (operandsOnly_ || a.size() < 2 || a[0] != '-') {
                operands_.push_back(a);
                ++i_;
                continue;
            }
            ++i_;
            const std::size_t eq = a.find('=');
            // Only long options carry a value behind "=": "--title=a=b" splits at the first one
            // into "--title" and "a=b". A short "-o=x" stays whole and ends up as an unknown
            // option.
            if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
                *name = a.substr(0, eq);
                *inlineValue = a.substr(eq + 1);
                hasInline_ = true;
            } else {
                *name = a;
                hasInline_ = false;
            }
            return true;
        }
        return false;
    }

    // Belongs right after the nextOption() that gave the option, whose state it uses. An inline
    // value counts even when empty. Otherwise the next argument is consumed whatever it looks
    // like, which is what lets "-o -" work.
    std::string value(const std::string& option, const std::string& inlineValue) {
        if (hasInline_) return inlineValue;
        if (i_ >= args_.size()) Usage(option + " needs a value");
        return args_[i_++];
    }

    // Turns down forms like "--join=yes", whose value would otherwise be dropped silently.
    void noValue(const std::string& option) const {
        if (hasInline_) Usage(option + " takes no value");
    }

    const std::vector<std::string>& operands() const { return operands_; }

private:
    const std::vector<std::string>& args_;
    std::size_t i_ = 0;
    bool operandsOnly_ = false;
    bool hasInline_ = false;
    std::vector<std::string> operands_;
};

// Call after the option loop, when the operands have all been collected.
std::string OneFile(const Args& a, const char* command) {
    if (a.operands().size() != 1)
        Usage(std::string(command) + " takes exactly one FILE, " + std::to_string(a.operands().size()) + " given");
    return a.operands()[0];
}

// "1 saying", "2 sayings".
std::string Count(uint64_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// Goes to stderr because standard output may be carrying the cookie file itself.
void Note(const std::string& text) { std::fprintf(stderr, "tirvasol-cookie: %s\n", text.c_str()); }

// --- import ---------------------------------------------------------------

char Rot13(char c) {
    // The remainder wraps the second half of the alphabet: 'n' is 13, plus 13 is 26, which gives 0
    // and so 'a'. Decoding and encoding are the same step, and digits, signs and bytes above 0x7F
    // pass unchanged.
    if (c >= 'a' && c <= 'z') return char('a' + (c - 'a' + 13) % 26);
    if (c >= 'A' && c <= 'Z') return char('A' + (c - 'A' + 13) % 26);
    return c;
}

// The CR is included so that fortune files with CR LF ends lose it in trimming.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's bytes and lasts no longer than they do.
std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    s = TrimRight(s);
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

// One set of totals runs across all input files. An entry that holds text lands in exactly one of
// kept, multiLine, tooLong and control; joined and joinable are subsets and must not be added to a
// sum.
struct ImportCounts {
    uint64_t kept = 0;
    uint64_t joined = 0;  // of those kept: entries of several lines, joined
    uint64_t multiLine = 0;
    uint64_t joinable = 0;  // of those of several lines: what --join would keep
    uint64_t tooLong = 0;
    uint64_t control = 0;
};

// Collects the lines of one fortune entry; blank lines around it do not count.
// Besides the first line it keeps the entry's lines joined by single spaces,
// the white space around each line break collapsed, as long as that may
// still fit in a saying.
class Entry {
public:
    // Takes the lines in file order. Blank lines are held back in blankAfter_ and count only if
    // text follows: "A", "", "B" takes lines_ from 1 to 3, while blank lines before or after the
    // text leave it alone.
    void add(const Line& line, bool rot13) {
        std::string_view t = TrimRight(line.text);
        // A cut line is not blank even if the part that was kept is.
        if (!line.cut && t.empty()) {
            if (lines_ > 0) ++blankAfter_;
            return;
        }
        lines_ += 1 + blankAfter_;
        blankAfter_ = 0;
        if (line.cut) {
            // The text of a cut line is not stored; this flag alone keeps Judge() from letting the
            // entry through.
            tooLong_ = true;
            return;
        }
        if (lines_ == 1) {
            // The first line keeps its leading blanks, unlike the joined form, which is trimmed on
            // both sides.
            text_.assign(t);
            if (rot13)
                for (char& c : text_) c = Rot13(c);
        }
        // Once the joined text is past the limit it cannot fit any more, so further lines add
        // nothing and a huge entry costs little memory.
        if (joined_.size() <= kMaxSaying) {
            const std::string_view part = Trim(t);
            if (!joined_.empty()) joined_ += ' ';
            const std::size_t from = joined_.size();
            // Takes just enough to show an excess. With a limit of 80, 75 bytes held and the space
            // make from 76, so at most 5 more are taken, to 81, which Judge() finds too long. The
            // min keeps the unsigned subtraction from wrapping when from is already above the
            // limit.
            joined_.append(part.substr(0, kMaxSaying + 1 - std::min(kMaxSaying, from)));
            // Only the part just added is decoded; running over the earlier text again would undo
            // it.
            if (rot13)
                for (std::size_t i = from; i < joined_.size(); ++i) joined_[i] = Rot13(joined_[i]);
        }
    }

    // Gives the saying to keep, or counts why the entry is skipped. With
    // `join` an entry of several lines is kept joined when that fits.
    bool take(ImportCounts* counts, std::string* saying, bool join) {
        // Whatever the outcome, the entry is reset at the end and can collect the next one.
        // *saying is set only when the result is true.
        bool keep = false;
        if (lines_ == 0) {
            // an empty entry (two separators in a row) is no saying at all
        } else if (lines_ > 1 && !join) {
            ++counts->multiLine;
            // A trial for the closing hint about --join. Judge() may change tabs in joined_, which
            // does no harm as the entry is thrown away.
            counts->joinable += Judge(&joined_) == Fit::Fits;
        } else {
            // A one-line entry is judged in its own form, leading blanks included, and not in the
            // trimmed joined form.
            std::string& text = lines_ > 1 ? joined_ : text_;
            switch (Judge(&text)) {
            case Fit::Control:
                ++counts->control;
                break;
            case Fit::TooLong:
                ++counts->tooLong;
                break;
            case Fit::Fits:
                ++counts->kept;
                counts->joined += lines_ > 1;
                *saying = text;
                keep = true;
                break;
            }
        }
        *this = Entry{};
        return keep;
    }

    // False after nothing but blank lines, so blank lines behind the last separator do not make an
    // entry.
    bool started() const { return lines_ > 0; }

private:
    enum class Fit { Fits, TooLong, Control };

    // Tabs become spaces (a tab would show as a ring glyph); then whether the
    // text can be a saying.
    Fit Judge(std::string* text) const {
        // Must come before the test for control characters, which would otherwise refuse a tab.
        for (char& c : *text)
            if (c == '\t') c = ' ';
        // The bytes are read as unsigned because a signed char would put those from 0x80 up below
        // 0x20. An entry that is both too long and has a control character in the kept text counts
        // as control.
        for (unsigned char c : *text)
            if (c < 0x20 || c == 0x7F) return Fit::Control;
        return tooLong_ || text->size() > kMaxSaying ? Fit::TooLong : Fit::Fits;
    }

    // Lines of text plus the blank lines between them; anything above 1 makes the entry one of
    // several lines.
    uint64_t lines_ = 0;
    uint64_t blankAfter_ = 0;
    bool tooLong_ = false;
    std::string text_;    // the first line
    std::string joined_;  // all lines joined, cut after kMaxSaying + 1 bytes
};

int CmdImport(const std::vector<std::string>& args) {
    bool rot13 = false, reverse = true, titleGiven = false, join = false;
    std::string title, out, name, inl;
    Args a(args);
    while (a.nextOption(&name, &inl)) {
        if (name == "--rot13") {
            a.noValue(name);
            rot13 = true;
        } else if (name == "--join") {
            a.noValue(name);
            join = true;
        } else if (name == "--reverse" || name == "--reversed") {
            a.noValue(name);
            reverse = true;
        } else if (name == "--normal") {
            a.noValue(name);
            reverse = false;
        } else if (name == "--title") {
            title = a.value(name, inl);
            titleGiven = true;
        } else if (name == "-o" || name == "--output") {
            out = a.value(name, inl);
        } else {
            Usage("import: unknown option " + name);
        }
    }
    if (a.operands().empty()) Usage("import needs at least one FORTUNEFILE");
    if (!titleGiven)
        title = reverse ? "Tirvasol cookie file - one saying per line, stored reversed"
                        : "Tirvasol cookie file - one saying per line, stored normally";
    // The explicit length of 3 is needed to get the NUL into the set, as the literal would
    // otherwise end before it. A line break in the title would make its rest a saying.
    if (title.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        Usage("--title must be one line without NUL bytes");
    if (title.size() > kMaxTitle)
        Usage("--title is " + std::to_string(title.size()) + " bytes long; at most " + std::to_string(kMaxTitle) +
              " fit in the program's read window");

    // Every input is opened before anything is written, so that a missing one
    // ends the command without output.
    std::vector<std::unique_ptr<Input>> inputs;
    // Plain pointers for comparing inputs and for Output. They stay valid while inputs grows,
    // because each Input lives on the heap behind its unique_ptr.
    std::vector<const Input*> inputPtrs;
    for (const std::string& path : a.operands()) {
        auto in = std::make_unique<Input>(path);
        // Debian's fortune folder names each file twice (NAME.u8 links to
        // NAME); a file named again is read once.
        bool again = false;
        // Compared by device and inode and not by path, so links and different spellings of one
        // file are recognised too. Reading it twice would store its sayings twice.
        for (const Input* seen : inputPtrs)
            again = again || (seen->device() == in->device() && seen->inode() == in->inode());
        if (again) {
            Note(path + ": the same file as an earlier input; read once");
            continue;
        }
        inputs.push_back(std::move(in));
        inputPtrs.push_back(inputs.back().get());
    }
    Output output(out, inputPtrs);
    output.write(title);
    output.write("\r\n");

    ImportCounts counts;
    std::string saying;
    for (auto& in : inputs) {
        // A new entry for each file, so that the end of one file and the start of the next are
        // never taken as one entry.
        Entry entry;
        // Ends the current entry: take() judges, counts and resets it, and only a saying that is
        // kept reaches the output.
        auto close = [&] {
            if (entry.take(&counts, &saying, join)) {
                output.write(reverse ? Reversed(saying) : saying);
                output.write("\r\n");
            }
        };
        uint64_t separators = 0;
        const uint64_t keptBefore = counts.kept;
        ReadLines(*in, kMaxLine, [&](const Line& line) {
            // Trimming on the right lets "%" followed by blanks or a CR separate as well. A "%"
            // with something before it, even a space, is ordinary text.
            if (!line.cut && TrimRight(line.text) == "%") {
                close();
                ++separators;
            } else {
                entry.add(line, rot13);
            }
        });
        // The last entry of a file needs no separator behind it.
        if (entry.started()) {
            close();
        } else {
            entry = Entry{};
        }
        // A file with no separator is not questioned if its whole content made one saying.
        if (separators == 0 && counts.kept == keptBefore)
            Note(in->path() + ": no % separator lines; is this a fortune file?");
    }
    // With --join multiLine stays 0, since such entries are then judged like the others; the sum
    // holds in both modes.
    const uint64_t skipped = counts.multiLine + counts.tooLong + counts.control;
    const std::string reasons = std::to_string(counts.tooLong) + " longer than 80 bytes, " +
                                std::to_string(counts.control) + " with control characters)";
    if (join)
        Note("kept " + Count(counts.kept, "saying") + " (" + std::to_string(counts.joined) +
             " joined from several lines), skipped " + std::to_string(skipped) + " (" + reasons);
    else
        Note("kept " + Count(counts.kept, "saying") + ", skipped " + std::to_string(skipped) + " (" +
             std::to_string(counts.multiLine) + " of several lines, " + reasons +
             (counts.joinable ? "; --join would keep " + std::to_string(counts.joinable) + " more" : ""));
    // Thrown before commit(), which is the step that completes the output.
    if (counts.kept == 0)
        throw ToolError{kExitProblems, join ? "no entry fits in 80 bytes, even with its lines joined; nothing written"
                                            : "no entry fits on one line of at most 80 bytes; nothing written"};
    output.commit();
    return kExitOk;
}

// --- check ----------------------------------------------------------------

class Report {
public:
    // Prints problems as they are found and counts them all, so the exit code and the closing
    // summary do not depend on how many were printed.
    explicit Report(std::string file) : file_(std::move(file)) {}

    void problem(uint64_t line, const std::string& text) {
        ++count_;
        // The count has already gone up, so problem 100 is still printed and problem 101 is only
        // counted, to turn up in unlisted().
        if (count_ > kListed) return;
        if (line > 0)
            std::printf("%s:%llu: %s\n", file_.c_str(), static_cast<unsigned long long>(line), text.c_str());
        else
            std::printf("%s: %s\n", file_.c_str(), text.c_str());
    }

    uint64_t count() const { return count_; }
    uint64_t unlisted() const { return count_ > kListed ? count_ - kListed : 0; }

private:
    static constexpr uint64_t kListed = 100;
    std::string file_;
    uint64_t count_ = 0;
};

// Declared ahead of its definition because CmdCheck needs it. Returns false and leaves *reversed
// alone for any other option.
bool StorageOption(const std::string& name, bool* reversed);

// The text the program draws for a saying line: the program's own
// extraction, on a read window that holds just this line.
std::string DrawnText(const Line& line, bool reversed) {
    // The line feeds on both sides make the line a complete one inside the window. The caller must
    // have checked that the saying is at most kMaxSaying bytes long; CmdCheck skips the measuring
    // for longer ones.
    std::string window = "\n";
    window.append(line.text);
    window += '\n';
    CHAR drawn[82];
    ExtractCookie(reinterpret_cast<const BYTE*>(window.data()), USHORT(window.size()), reversed ? 1 : 0, drawn);
    return std::string(drawn + 1);
}

int CmdCheck(const std::vector<std::string>& args) {
    std::string name, inl;
    bool reversed = true;
    Args a(args);
    while (a.nextOption(&name, &inl)) {
        if (StorageOption(name, &reversed))
            a.noValue(name);
        else
            Usage("check: unknown option " + name);
    }
    const std::string path = OneFile(a, "check");
    Input in(path);
    // Done before the first line of the report is printed, as the report would otherwise be
    // written into the file being read.
    RefuseStdoutOn(in.path(), in.device(), in.inode());
    Report report(in.path());
    // Sayings wider than the window are cut at both edges; the window's width
    // comes from the default font, measured by the program's own text code.
    TextWidths widths;
    std::string noWidths;
    // Without the font the other checks still run. The notice goes to stderr and is not counted as
    // a problem, so it does not change the exit code.
    const bool measuring = widths.open(&noWidths);
    if (!measuring) std::fprintf(stderr, "tirvasol-cookie: widths not checked: %s\n", noWidths.c_str());
    uint64_t sayings = 0, bytes = 0;
    // The one byte beyond a full saying leaves room for its CR. Longer lines arrive cut, which is
    // why the checks below use line.length and line.lastByte and not the text.
    ReadLines(in, kMaxSaying + 1, [&](const Line& line) {
        // The offset just behind this line. After the last line it is the size of the file, and it
        // stays 0 for an empty one.
        bytes = line.offset + line.length + (line.hasLf ? 1 : 0);
        if (line.number == 2 && line.hasLf && bytes > kReadWindow)
            report.problem(2, "the first two lines take " + std::to_string(bytes) + " bytes, more than the " +
                                  std::to_string(kReadWindow) +
                                  " the program reads at once; line 2 is never shown whole");
        if (line.number == 1) return;  // never shown: any bytes will do
        // A last line without LF gets this one message and is not counted as a saying.
        if (!line.hasLf) {
            report.problem(line.number, "the file ends without CR LF after this line; it is never shown");
            return;
        }
        ++sayings;
        const bool crLf = line.length > 0 && line.lastByte == '\r';
        // The CR is no part of the saying: a line of 81 bytes ending in CR is a saying of 80 and
        // passes.
        const uint64_t length = crLf ? line.length - 1 : line.length;
        if (!crLf)
            report.problem(line.number, "ends with a bare LF (no CR before it); one character is lost when shown");
        // firstNul counts from 0 and is negative when there is none; the message counts columns
        // from 1.
        if (line.firstNul >= 0 && uint64_t(line.firstNul) < length)
            report.problem(line.number,
                           "NUL byte at column " + std::to_string(line.firstNul + 1) + "; the saying is cut there");
        if (length > kMaxSaying) {
            report.problem(line.number, "the saying is " + std::to_string(length) + " bytes long, more than " +
                                            std::to_string(kMaxSaying));
        } else if (measuring) {
            const int wide = widths.width(DrawnText(line, reversed));
            if (wide > widths.window())
                report.problem(line.number, "the saying is " + std::to_string(wide) + " pixels wide, " +
                                                std::to_string(wide - widths.window()) + " more than the window (" +
                                                std::to_string(widths.window()) + " pixels in " + widths.font() +
                                                "); it is cut at both edges");
        }
    });
    if (sayings == 0)
        report.problem(0, bytes == 0 ? "the file is empty; it holds no sayings"
                                     : "the file holds no sayings (nothing after its first line)");
    if (report.unlisted() > 0)
        std::printf("%s: %llu more problems not listed\n", in.path().c_str(),
                    static_cast<unsigned long long>(report.unlisted()));
    std::printf("%s: %s, %s\n", in.path().c_str(), Count(sayings, "saying").c_str(),
                report.count() == 0 ? "no problems" : Count(report.count(), "problem").c_str());
    // The total decides and not what was listed, so any counted problem gives the failing code.
    return report.count() == 0 ? kExitOk : kExitProblems;
}

// --- reverse and list -----------------------------------------------------

[[noreturn]] void TooLong(const Input& in, const Line& line) {
    // Thrown from inside the ReadLines callback, so it ends the whole command and commit() is not
    // reached.
    throw ToolError{kExitProblems, in.path() + ":" + std::to_string(line.number) + ": a line of more than " +
                                       std::to_string(kMaxLine) + " bytes; this is not a cookie file"};
}

int CmdReverse(const std::vector<std::string>& args) {
    std::string out, name, inl;
    Args a(args);
    while (a.nextOption(&name, &inl)) {
        if (name == "-o" || name == "--output")
            out = a.value(name, inl);
        else
            Usage("reverse: unknown option " + name);
    }
    Input in(OneFile(a, "reverse"));
    Output output(out, {&in});
    // Running the command on its own output gives back the original bytes, because only the bodies
    // of the sayings are turned around.
    ReadLines(in, kMaxLine, [&](const Line& line) {
        if (line.cut) TooLong(in, line);
        // The first line is copied whole, CR included. For later lines the body is split off:
        // "abc" with CR LF is written as "cba", then the CR, then the LF.
        const std::string_view body = line.number == 1 ? line.text : Body(line);
        output.write(line.number == 1 ? std::string(body) : Reversed(body));
        output.write(line.text.substr(body.size()));  // the CR of the line end, if any
        // A last line without LF does not gain one.
        if (line.hasLf) output.write("\n");
    });
    output.commit();
    return kExitOk;
}

bool StorageOption(const std::string& name, bool* reversed) {
    if (name == "--normal") {
        *reversed = false;
        return true;
    }
    if (name == "--reversed" || name == "--reverse") {
        *reversed = true;
        return true;
    }
    return false;
}

int CmdList(const std::vector<std::string>& args) {
    bool reversed = true;
    std::string name, inl;
    Args a(args);
    while (a.nextOption(&name, &inl)) {
        if (StorageOption(name, &reversed))
            a.noValue(name);
        else
            Usage("list: unknown option " + name);
    }
    Input in(OneFile(a, "list"));
    Output output("", {&in});
    ReadLines(in, kMaxLine, [&](const Line& line) {
        // Comes before the length check, so an overlong first line does not matter here; reverse
        // has to copy that line and refuses it.
        if (line.number == 1) return;
        if (line.cut) TooLong(in, line);
        output.write(reversed ? Reversed(Body(line)) : std::string(Body(line)));
        // Each saying ends in LF, even if the last line of the file has none.
        output.write("\n");
    });
    output.commit();
    return kExitOk;
}

int CmdPick(const std::vector<std::string>& args) {
    bool sequential = false, reversed = true;
    std::string name, inl;
    Args a(args);
    while (a.nextOption(&name, &inl)) {
        if (name == "--sequential" || name == "--random") {
            a.noValue(name);
            // The later of the two options wins when both are given.
            sequential = name == "--sequential";
        } else if (StorageOption(name, &reversed)) {
            a.noValue(name);
        } else {
            Usage("pick: unknown option " + name);
        }
    }
    const std::string path = OneFile(a, "pick");
    RefuseClosedStdout();
    struct stat st {};
    // A file that cannot be examined is not reported here; PickSaying gets the path all the same.
    if (::stat(path.c_str(), &st) == 0) RefuseStdoutOn(path, st.st_dev, st.st_ino);
    return PickSaying(path, sequential, reversed);
}

int Dispatch(const std::vector<std::string>& argv) {
    if (argv.empty()) Usage("no command given");
    const std::string& cmd = argv[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (cmd == "--version" || cmd == "-V") {
        std::fputs("tirvasol-cookie " TIRVASOL_VERSION
                   "\n"
                   "Copyright (c) 2026 The Tirvasol developers\n"
                   "Released under the MIT licence: free to use, change and pass on, without warranty.\n",
                   stdout);
        return kExitOk;
    }
    const std::vector<std::string> rest(argv.begin() + 1, argv.end());
    // Looks for help before the command runs, so no file is opened. It goes by the bare word:
    // "import --title -h" prints the help too, and only a "--" in front stops that.
    for (const std::string& r : rest) {
        if (r == "--") break;
        if (r == "--help" || r == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
    }
    if (cmd == "import") return CmdImport(rest);
    if (cmd == "check") return CmdCheck(rest);
    if (cmd == "reverse") return CmdReverse(rest);
    if (cmd == "list") return CmdList(rest);
    if (cmd == "pick") return CmdPick(rest);
    Usage("unknown command '" + cmd + "'");
}

}  // namespace

}  // namespace cookietool

int main(int argc, char** argv) {
    // Has to run before any file is opened: a POSIX system gives out the lowest free descriptor,
    // so an input or output could otherwise land on a closed 0, 1 or 2 and be mixed up with a
    // standard stream.
    cookietool::HoldClosedStandardStreams();
    try {
        const int code = cookietool::Dispatch(std::vector<std::string>(argv + 1, argv + argc));
        // Text from printf and fputs may still be buffered, and a full disk may show only now.
        // Without this check the command would report success for output that was lost.
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "tirvasol-cookie: standard output: cannot write: %s\n", std::strerror(errno));
            return cookietool::kExitIo;
        }
        return code;
    } catch (const cookietool::ToolError& e) {
        // Brings out what was already printed before the message, so the two appear in order when
        // both streams go to one place.
        std::fflush(stdout);
        std::fprintf(stderr, "tirvasol-cookie: %s\n", e.message.c_str());
        return e.code;
    } catch (const std::bad_alloc&) {
        // Uses fixed text only, so that no string has to be built when memory has run out.
        std::fprintf(stderr, "tirvasol-cookie: out of memory\n");
        return cookietool::kExitIo;
    }
}
