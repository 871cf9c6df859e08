// Installation from this build tree into temporary folders: the files land
// where the desktop looks for them, and the desktop entry points at the
// final location (not at the staging folder of DESTDIR).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "run.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunResult;
using tooltest::RunTool;

// Runs the real cmake install step from the build tree into a temporary folder and inspects the
// result. ExpectInstalled takes the folder where the files physically lie (root) apart from the
// prefix they are meant for, so one set of checks serves both a plain install and a staged one.
// The last test installs again and tries the man pages, the metadata and the bash completion with
// the programs that read them. Shell commands are built as strings, with Quote keeping a path one
// word; it does no escaping, so the text must not contain a single quote itself.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The value of `key=` in the desktop entry, empty when missing.
std::string EntryValue(const std::string& entry, const std::string& key) {
    // The leading newline ties the match to the start of a line, so looking for Exec does not stop
    // at a TryExec line. A key on the very first line is not found.
    const std::size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    // The 2 skips the newline and the '='. If the value ends the text without a newline, the
    // length computed below is still larger than what remains, and substr stops at the end.
    const std::size_t start = at + key.size() + 2;
    return entry.substr(start, entry.find('\n', start) - start);
}

bool Executable(const fs::path& p) {
    struct stat st {};
    // Symbolic links are followed, so a link to a program passes; a folder fails even though its
    // execute bit is usually set.
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

void ExpectInstalled(const fs::path& root, const fs::path& prefix) {
    // The prefix is absolute, and joining an absolute path with / would discard root. With its
    // leading slash removed, /opt/tirvasol under the staging folder becomes stage/opt/tirvasol,
    // and with root "/" the prefix comes back unchanged.
    const fs::path at = root / prefix.relative_path();
    EXPECT_TRUE(Executable(at / "bin/tirvasol"));
    EXPECT_TRUE(Executable(at / "bin/tirvasol-cookie"));
    EXPECT_EQ(ReadFile(at / "share/tirvasol/TIRVASOL.DAT"), ReadFile(TV_SHIPPED_DAT));
    EXPECT_EQ(ReadFile(at / "share/icons/hicolor/64x64/apps/tirvasol.png"), ReadFile(TV_ICON_PNG));
    for (const char* size : {"16x16", "32x32", "48x48", "128x128", "256x256"}) {
        const std::string icon = ReadFile(at / "share/icons/hicolor" / size / "apps/tirvasol.png").value_or("");
        // A missing file reads as empty text and fails here, before the comparison with the
        // picture of the same size in the icon folder.
        EXPECT_FALSE(icon.empty()) << size;
        EXPECT_EQ(icon, ReadFile(fs::path(TV_ICON_DIR) / size / "tirvasol.png")) << size;
    }
    for (const char* file :
         {"share/man/man1/tirvasol.1", "share/man/man1/tirvasol-cookie.1",
          "share/metainfo/org.tirvasol.tirvasol.metainfo.xml", "share/bash-completion/completions/tirvasol-cookie"})
        EXPECT_TRUE(fs::is_regular_file(at / file)) << file;

    const fs::path desktop = at / "share/applications/tirvasol.desktop";
    const std::string entry = ReadFile(desktop).value_or("");
    ASSERT_FALSE(entry.empty()) << desktop;
    // Compared with prefix, not with at: in the staged install Exec has to read
    // /opt/tirvasol/bin/tirvasol although the program then lies below the staging folder.
    EXPECT_EQ(EntryValue(entry, "Path"), (prefix / "share/tirvasol").string());
    EXPECT_EQ(EntryValue(entry, "Exec"), (prefix / "bin/tirvasol").string());
    EXPECT_EQ(EntryValue(entry, "Icon"), "tirvasol");
    EXPECT_EQ(entry.find('@'), std::string::npos) << "unfilled placeholder in\n" << entry;

    const RunResult validate = RunTool({"/bin/sh", "-c",
                                        "command -v desktop-file-validate >/dev/null || exit 99; "
                                        "desktop-file-validate " +
                                            Quote(desktop.string())});
    // Exit code 99 is kept for a missing validator, so that the failure can say what to install
    // instead of looking like a bad desktop entry.
    if (validate.code == 99) {
        ADD_FAILURE() << "desktop-file-validate is not installed (tools/install-deps.sh installs it)";
    } else {
        EXPECT_EQ(validate.code, 0) << validate.out << validate.err;
    }

    // The installed tool accepts the installed data file.
    const RunResult check =
        RunTool({(at / "bin/tirvasol-cookie").string(), "check", (at / "share/tirvasol/TIRVASOL.DAT").string()});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
}

TEST(Install, IntoAPrefix) {
    TempDir dir;
    const fs::path prefix = dir / "usr";
    const RunResult r = RunTool({TV_CMAKE, "--install", TV_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Nothing is staged here, so the files lie at the prefix itself and root is the file system's
    // own.
    ExpectInstalled("/", prefix);
}

TEST(Install, StagedWithDestdir) {
    TempDir dir;
    const fs::path stage = dir / "stage";
    // DESTDIR is an environment variable, hence the shell: the assignment in front of the command
    // applies to that one cmake run. cmake puts it before the prefix, so nothing is written to the
    // real /opt.
    const RunResult r = RunTool({"/bin/sh", "-c",
                                 "DESTDIR=" + Quote(stage.string()) + " " + Quote(TV_CMAKE) + " --install " +
                                     Quote(TV_BUILD_DIR) + " --prefix /opt/tirvasol"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ExpectInstalled(stage, "/opt/tirvasol");
}

// What the desktop and the shell read from an installation: the man pages
// are found by man and format without a warning, the AppStream metadata
// validates, and the bash completion completes the tool's commands and
// options.
TEST(Install, ManPagesMetadataAndCompletionWork) {
    TempDir dir;
    const fs::path prefix = dir / "usr";
    const RunResult r = RunTool({TV_CMAKE, "--install", TV_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    for (const char* page : {"tirvasol", "tirvasol-cookie"}) {
        SCOPED_TRACE(page);
        // MANPATH limits the search to the new installation, so a page of the same name elsewhere
        // on the machine cannot satisfy the test.
        const RunResult where =
            RunTool({"/bin/sh", "-c", "MANPATH=" + Quote((prefix / "share/man").string()) + " man -w " + page});
        EXPECT_EQ(where.code, 0) << where.err;
        EXPECT_EQ(where.out, (prefix / "share/man/man1" / page).string() + ".1\n");
        // Formatted as man shows it, with every groff warning on.
        const RunResult lint = RunTool({"/bin/sh", "-c",
                                        "MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l " +
                                            Quote((prefix / "share/man/man1" / page).string() + ".1") + " >/dev/null"});
        EXPECT_EQ(lint.code, 0);
        // Only standard output is discarded above, so the warnings arrive in err; the exit code
        // alone would not reveal them.
        EXPECT_EQ(lint.err, "");
    }

    const RunResult appstream =
        RunTool({"/bin/sh", "-c",
                 "command -v appstreamcli >/dev/null || exit 99; appstreamcli validate --no-net " +
                     Quote((prefix / "share/metainfo/org.tirvasol.tirvasol.metainfo.xml").string())});
    EXPECT_NE(appstream.code, 99) << "appstreamcli is not installed (tools/install-deps.sh test installs it)";
    EXPECT_EQ(appstream.code, 0) << appstream.out << appstream.err;

    // Each line is pasted unquoted into a bash array, so shell syntax counts: '' makes an empty
    // last word, for which all commands are expected, in the order the script offers them.
    struct Completion {
        std::string line;  // the words typed so far, the last one being completed
        std::string expected;
    } completions[] = {
        {"tirvasol-cookie im", "import"},
        {"tirvasol-cookie ''", "import check reverse list pick help"},
        {"tirvasol-cookie -", "--help --version -h -V"},
        {"tirvasol-cookie pick --s", "--sequential"},
        {"tirvasol-cookie import --no", "--normal"},
        {"tirvasol-cookie import --j", "--join"},
        {"tirvasol-cookie list --r", "--reversed"},
    };
    const std::string script = (prefix / "share/bash-completion/completions/tirvasol-cookie").string();
    // Plays the part of the interactive shell: it fills the COMP_ variables as bash does before
    // calling a completion function, with the last word as the current one, calls the function and
    // prints COMPREPLY joined by spaces. For "tirvasol-cookie im" there are two words and
    // COMP_CWORD is 1. The check for 99 is an EXPECT because ASSERT cannot be used where a value
    // is returned.
    auto complete = [&](const std::string& line) {
        const RunResult done = RunTool({"/bin/bash", "-c",
                                        "[ -r /usr/share/bash-completion/bash_completion ] || exit 99; "
                                        ". /usr/share/bash-completion/bash_completion; . " +
                                            Quote(script) +
                                            "; "
                                            "COMP_WORDS=(" +
                                            line +
                                            "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                            "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}; "
                                            "_tirvasol_cookie; echo \"${COMPREPLY[*]}\""});
        EXPECT_NE(done.code, 99) << "bash-completion is not installed (tools/install-deps.sh test installs it)";
        EXPECT_EQ(done.err, "") << line;
        return done.out.substr(0, done.out.find('\n'));
    };
    for (const Completion& c : completions) EXPECT_EQ(complete(c.line), c.expected) << c.line;

    // Every option that --help lists for a command is offered after that
    // command, so a new option cannot be left out of the completion.
    const RunResult help = RunTool({(prefix / "bin/tirvasol-cookie").string(), "--help"});
    std::size_t commands = 0;
    // Visits the help lines indented by two spaces. The text starts three characters after the
    // match, past the newline and the indent, and ++at moves the next search beyond this newline.
    for (std::size_t at = 0; (at = help.out.find("\n  ", at)) != std::string::npos; ++at) {
        const std::string line = help.out.substr(at + 3, help.out.find('\n', at + 1) - at - 3);
        const std::string command = line.substr(0, line.find(' '));
        // Keeps lines that start with a lower-case word and contain a '['. A line indented deeper
        // starts with another space, which gives an empty command and drops it.
        if (command.empty() || command[0] < 'a' || command[0] > 'z' || line.find('[') == std::string::npos) continue;
        ++commands;
        // The spaces at both ends let every option be searched for as a whole word, so --no would
        // not pass merely because --normal is offered.
        const std::string offered = " " + complete("tirvasol-cookie " + command + " -") + " ";
        // Cuts out each option from its dash up to a space, '|' or ']'. In a line such as "pick
        // [-s|--sequential]" this gives -s, then --sequential; going on from end keeps a dash
        // inside an option from starting a new one.
        for (std::size_t i = 0; (i = line.find('-', i)) != std::string::npos;) {
            const std::size_t end = line.find_first_of(" |]", i);
            const std::string option = line.substr(i, end - i);
            EXPECT_NE(offered.find(" " + option + " "), std::string::npos)
                << command << " " << option << ":" << offered;
            i = end;
        }
    }
    // Guards the loop itself: if the help layout changed so that no line matched, the checks above
    // would not run at all and the test would pass without this count.
    EXPECT_EQ(commands, 5u) << help.out;
}

}  // namespace
