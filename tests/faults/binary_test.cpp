// The installed program itself (build/tirvasol) on the headless backend, in
// a folder where the cookie file and the profile are hostile: it must start,
// end on its own with exit code 0, say what is wrong with the profile on
// stderr, and leave every file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/faults/harness.h"

namespace faults {
namespace {

struct Hostile {
    const char* name;
    void (*make)(const tv::test::Workspace& ws);  // makes TIRVASOL.DAT and profile.db
    const char* complaint;                        // expected on stderr ("" when the profile is fine)
};

// GoogleTest calls this to print the parameter, so a failure shows the case's name instead of raw
// bytes.
void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class RealBinary : public ::testing::TestWithParam<Hostile> {
protected:
    tv::test::Workspace ws;
};

TEST_P(RealBinary, StartsAndEndsWithExitCodeZero) {
    GetParam().make(ws);
    struct stat st {};
    // lstat does not follow symbolic links, so only a regular file at the path itself counts. The
    // contents are read just in that case: reading a FIFO here would block the test before the
    // program even starts.
    const bool profileIsFile = lstat(ws.profile().c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string before = profileIsFile ? ReadFile(ws.profile()).value_or("") : "";

    const std::string errPath = ws.path("stderr.txt");
    ChildOutcome out = RunChild(
        [&](int) {
            // Descriptor 2 is redirected before execl because the new program inherits it; the
            // messages then land in a file the parent can read afterwards.
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            setenv("TIRVASOL_BACKEND", "headless", 1);
            execl(TIRVASOL_BINARY, "tirvasol", static_cast<char*>(nullptr));
            // Reached only when execl fails, since a successful call replaces the process and does
            // not return.
            return 127;
        },
        30000);
    // A fatal check, because the exit code and messages below mean little after a signal or a
    // timeout.
    ASSERT_TRUE(out.exited) << "signal " << out.signal << (out.timedOut ? ", timed out: it hangs" : "");
    EXPECT_EQ(out.code, 0);
    const std::string err = ReadFile(errPath).value_or("");
    // An empty complaint skips both checks, so whatever such a case prints is accepted. Otherwise
    // the text may stand anywhere, but the output must begin with the program's prefix, ten
    // characters with the space.
    if (*GetParam().complaint) {
        EXPECT_NE(err.find(GetParam().complaint), std::string::npos) << err;
        EXPECT_EQ(err.compare(0, 10, "tirvasol: "), 0) << err;
    }
    if (profileIsFile) {
        EXPECT_EQ(ReadFile(ws.profile()).value_or(""), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, RealBinary,
                         ::testing::Values(Hostile{"FifoForBoth",
                                                   [](const tv::test::Workspace& ws) {
                                                       // Opening a FIFO for reading normally blocks until a
                                                       // writer appears, and none does here, so a plain
                                                       // open would show up as a timeout.
                                                       mkfifo(ws.path("TIRVASOL.DAT").c_str(), 0644);
                                                       mkfifo(ws.profile().c_str(), 0644);
                                                   },
                                                   "not a regular file"},
                                           Hostile{"DirectoryForBoth",
                                                   [](const tv::test::Workspace& ws) {
                                                       mkdir(ws.path("TIRVASOL.DAT").c_str(), 0755);
                                                       mkdir(ws.profile().c_str(), 0755);
                                                   },
                                                   "not a regular file"},
                                           Hostile{"GarbageForBoth",
                                                   [](const tv::test::Workspace& ws) {
                                                       std::string junk;
                                                       // Gives the same bytes on every run: 0, 239, 222 and
                                                       // so on. The multiplier is odd, so each run of 256
                                                       // bytes holds every byte value once, zero included.
                                                       for (int i = 0; i < 5000; ++i) junk += char((i * 7919) & 0xFF);
                                                       ws.writeFile("TIRVASOL.DAT", junk);
                                                       ws.writeFile("profile.db", junk);
                                                   },
                                                   "not a profile database"},
                                           Hostile{"DeviceForTheCookieFileAndARecordNamingIt",
                                                   [](const tv::test::Workspace& ws) {
                                                       // This device has no end of file, so reading until
                                                       // the end would not finish. The profile is written
                                                       // as a regular file, so the before and after
                                                       // comparison applies here.
                                                       symlink("/dev/zero", ws.path("TIRVASOL.DAT").c_str());
                                                       tv::test::WriteProfileValue(
                                                           ws.profile(), tv::test::RecordBytes(Record("/dev/urandom")));
                                                   },
                                                   ""}),
                         CaseName());

}  // namespace
}  // namespace faults
