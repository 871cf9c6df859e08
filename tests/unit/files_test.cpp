// The file services: handles, opening only existing regular files, 32-bit
// file pointers and bounded reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "doubles.h"
#include "platform/api.h"

namespace {

// Exercises the Dos file calls against real files in a temporary directory, and device and link
// paths too. Tests mostly go through one helper that opens with the accepted flags, and call
// DosOpen directly where the flags, null pointers or the action result are the point.
// Out-parameters are often preset to odd values such as 7, 77 or 0xABCD, so that a check can tell
// a value the call wrote from one it left alone. A handle carries its own file pointer from call
// to call, so the order of reads and moves within a test matters.
constexpr USHORT kOpenFlags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr USHORT kOpenMode = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;

// Opens with the one flag and mode pair these tests treat as accepted, and drops the action
// result. The return value is the error code, and the handle comes back through phf.
USHORT Open(const std::string& path, HFILE* phf) {
    USHORT action = 0;
    return DosOpen(path.c_str(), phf, &action, 0, FILE_NORMAL, kOpenFlags, kOpenMode, 0);
}

TEST(DosFiles, UnknownHandlesAreRefusedAndTouchNothing) {
    TempDir dir;
    // Opening and closing a real file yields a number that was valid a moment ago, which the loop
    // tries beside numbers that were not handed out here.
    HFILE closed = 0xFFFF;
    ASSERT_EQ(Open(dir.Write("a", "abc"), &closed), NO_ERROR);
    ASSERT_EQ(DosClose(closed), NO_ERROR);

    for (HFILE hf : {HFILE(0xFFFF), HFILE(0), HFILE(4321), closed}) {
        SCOPED_TRACE(hf);
        char buf[8];
        std::memset(buf, 'z', sizeof buf);
        // On a bad handle DosRead must set the count to 0 but leave the buffer as it was, while
        // DosChgFilePtr must leave its out-parameter untouched. The presets 77, 'z' and 12345 show
        // which happened.
        USHORT cb = 77;
        EXPECT_EQ(DosRead(hf, buf, sizeof buf, &cb), ERROR_INVALID_HANDLE);
        EXPECT_EQ(cb, 0);
        EXPECT_EQ(buf[0], 'z');
        ULONG pos = 12345;
        EXPECT_EQ(DosChgFilePtr(hf, 0, FILE_END, &pos), ERROR_INVALID_HANDLE);
        EXPECT_EQ(pos, 12345u);
        EXPECT_EQ(DosClose(hf), ERROR_INVALID_HANDLE);
    }
}

TEST(DosFiles, OpensReadsAndReusesHandles) {
    TempDir dir;
    // The file is 1003 bytes long, so 512-byte reads give 512 and then 491. "END" starts at offset
    // 1000, which is 1000 - 512 = 488 in the second buffer.
    std::string path = dir.Write("a", std::string(1000, 'x') + "END");
    HFILE hf = 0xFFFF;
    USHORT action = 0;
    ASSERT_EQ(DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL, kOpenFlags, kOpenMode, 0), NO_ERROR);
    EXPECT_NE(hf, 0xFFFF);
    EXPECT_EQ(action, 1);

    // One read delivers at most the count asked for and moves the pointer.
    char buf[512];
    USHORT cb = 0;
    ASSERT_EQ(DosRead(hf, buf, 512, &cb), NO_ERROR);
    EXPECT_EQ(cb, 512);
    ASSERT_EQ(DosRead(hf, buf, 512, &cb), NO_ERROR);
    EXPECT_EQ(cb, 491);
    EXPECT_EQ(std::string(buf + 488, 3), "END");
    // At the end and past it a read is no error and delivers nothing.
    ASSERT_EQ(DosRead(hf, buf, 512, &cb), NO_ERROR);
    EXPECT_EQ(cb, 0);
    ULONG pos = 0;
    // Moving past the end succeeds and reports the position asked for; only the read that follows
    // shows that nothing is there.
    ASSERT_EQ(DosChgFilePtr(hf, 5000, FILE_BEGIN, &pos), NO_ERROR);
    EXPECT_EQ(pos, 5000u);
    // Set to 9 because the count already holds 0 from the previous read, which would hide a call
    // that wrote nothing.
    cb = 9;
    ASSERT_EQ(DosRead(hf, buf, 512, &cb), NO_ERROR);
    EXPECT_EQ(cb, 0);

    // A second handle on the same file has its own pointer.
    HFILE hf2 = 0xFFFF;
    ASSERT_EQ(Open(path, &hf2), NO_ERROR);
    EXPECT_NE(hf2, hf);
    ASSERT_EQ(DosRead(hf2, buf, 4, &cb), NO_ERROR);
    EXPECT_EQ(std::string(buf, 4), "xxxx");

    ASSERT_EQ(DosClose(hf), NO_ERROR);
    // The second close has to come before the next open: once hf3 takes over the same number,
    // closing hf would succeed and close hf3's file.
    EXPECT_EQ(DosClose(hf), ERROR_INVALID_HANDLE);
    HFILE hf3 = 0xFFFF;
    ASSERT_EQ(Open(path, &hf3), NO_ERROR);
    EXPECT_EQ(hf3, hf);  // the freed slot comes back
    EXPECT_EQ(DosClose(hf3), NO_ERROR);
    EXPECT_EQ(DosClose(hf2), NO_ERROR);
}

TEST(DosFiles, OpenFailuresGiveErrorCodes) {
    TempDir dir;
    std::string file = dir.Write("file", "abc\r\n");
    ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    // The link target is never created, so the link itself exists but following it fails.
    ASSERT_EQ(::symlink("nowhere", dir.Path("dangling").c_str()), 0);

    struct Case {
        const char* what;
        std::string path;
        USHORT error;
        const char* reason;  // as DosDescribeOpenFailure gives it after the name
    };
    const Case cases[] = {
        {"missing", dir.Path("missing"), ERROR_FILE_NOT_FOUND, "No such file or directory"},
        {"empty name", "", ERROR_FILE_NOT_FOUND, "No such file or directory"},
        {"file used as folder", file + "/x", ERROR_PATH_NOT_FOUND, "Not a directory"},
        {"dangling link", dir.Path("dangling"), ERROR_FILE_NOT_FOUND, "No such file or directory"},
        {"directory", dir.Path("folder"), ERROR_ACCESS_DENIED, "Is a directory"},
        {"fifo", dir.Path("fifo"), ERROR_ACCESS_DENIED,  // returns at once: no writer needed
         "Not a regular file (a FIFO, device or socket)"},
        {"character device", "/dev/null", ERROR_ACCESS_DENIED, "Not a regular file (a FIFO, device or socket)"},
        {"name too long", dir.Path(std::string(300, 'n')), ERROR_FILENAME_EXCED_RANGE, "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as 7 so that the 0xFFFF expected below must have been stored by the failing open.
        HFILE hf = 7;
        EXPECT_EQ(Open(c.path, &hf), c.error);
        EXPECT_EQ(hf, 0xFFFF);
        EXPECT_EQ(std::string(DosDescribeOpenFailure()), "\"" + c.path + "\": " + c.reason);
    }
    // The description stays one line whatever the name holds.
    HFILE hf = 7;
    // In the description a newline and a tab become \x0A and \x09, while a quote and a backslash
    // each get a backslash in front.
    EXPECT_EQ(Open(dir.Path("a\nb\t\"c\\"), &hf), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(DosDescribeOpenFailure()),
              "\"" + dir.Path("") + "a\\x0Ab\\x09\\\"c\\\\\": No such file or directory");
}

TEST(DosFiles, OnlyReadOnlyOpeningOfExistingFilesIsAccepted) {
    TempDir dir;
    std::string path = dir.Write("file", "abc\r\n");
    struct Case {
        USHORT flags;
        USHORT mode;
    };
    // Each row keeps either the flags or the mode at its accepted value, so the refusal must come
    // from the other one.
    const Case refused[] = {
        {OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, kOpenMode},
        {OPEN_ACTION_REPLACE_IF_EXISTS, kOpenMode},
        {OPEN_ACTION_FAIL_IF_EXISTS, kOpenMode},
        {kOpenFlags, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE},
        {kOpenFlags, OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE},
        {kOpenFlags, USHORT(0x8000 | kOpenMode)},
    };
    for (const Case& c : refused) {
        // Packs both values into one number for the failure message: flags in the upper 16 bits,
        // mode in the lower.
        SCOPED_TRACE(c.flags * 0x10000 + c.mode);
        HFILE hf = 7;
        USHORT action = 0;
        EXPECT_EQ(DosOpen(path.c_str(), &hf, &action, 0, 0, c.flags, c.mode, 0), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(hf, 0xFFFF);
    }
    HFILE hf = 0xFFFF;
    EXPECT_EQ(DosOpen(nullptr, &hf, nullptr, 0, 0, kOpenFlags, kOpenMode, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosOpen(path.c_str(), nullptr, nullptr, 0, 0, kOpenFlags, kOpenMode, 0), ERROR_INVALID_PARAMETER);

    // The file itself is never changed by any of this.
    ASSERT_EQ(DosOpen(path.c_str(), &hf, nullptr, 0, 0, kOpenFlags, kOpenMode, 0), NO_ERROR);
    char buf[16];
    USHORT cb = 0;
    ASSERT_EQ(DosRead(hf, buf, sizeof buf, &cb), NO_ERROR);
    EXPECT_EQ(std::string(buf, cb), "abc\r\n");
    DosClose(hf);
}

TEST(DosFiles, FilePointerMoves) {
    TempDir dir;
    HFILE hf = 0xFFFF;
    ASSERT_EQ(Open(dir.Write("f", "0123456789"), &hf), NO_ERROR);
    struct Step {
        LONG distance;
        USHORT method;
        USHORT error;
        ULONG pos;  // the pointer afterwards
    };
    // Rows run in order on one handle, each starting where the last left the pointer. From
    // 0xFFFFFFF0, adding 0x7FFFFFFF stops at 0xFFFFFFFF, and taking 0x7FFFFFFF off again gives
    // 0x80000000. A refused row repeats the previous position, since a failed move must not shift
    // the pointer.
    const Step steps[] = {
        {0, FILE_END, NO_ERROR, 10},
        {-3, FILE_END, NO_ERROR, 7},
        {2, FILE_CURRENT, NO_ERROR, 9},
        {-9, FILE_CURRENT, NO_ERROR, 0},
        {-1, FILE_CURRENT, ERROR_NEGATIVE_SEEK, 0},
        {-11, FILE_END, ERROR_NEGATIVE_SEEK, 0},
        {4, 3, ERROR_INVALID_FUNCTION, 0},
        {100, FILE_END, NO_ERROR, 110},
        // From the beginning the distance counts as unsigned.
        {LONG(0xFFFFFFF0u), FILE_BEGIN, NO_ERROR, 0xFFFFFFF0u},
        // Positions never go past 0xFFFFFFFF.
        {0x7FFFFFFF, FILE_CURRENT, NO_ERROR, 0xFFFFFFFFu},
        {-0x7FFFFFFF, FILE_CURRENT, NO_ERROR, 0x80000000u},
        {3, FILE_BEGIN, NO_ERROR, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.distance) + " method " + std::to_string(s.method));
        ULONG reported = 0xABCD;
        EXPECT_EQ(DosChgFilePtr(hf, s.distance, s.method, &reported), s.error);
        EXPECT_EQ(reported, s.error == NO_ERROR ? s.pos : 0xABCDu);
        ULONG now = 0;
        // A move of 0 from the current position only reads the pointer, so it also checks the rows
        // that failed and reported nothing.
        ASSERT_EQ(DosChgFilePtr(hf, 0, FILE_CURRENT, &now), NO_ERROR);
        EXPECT_EQ(now, s.pos);
    }
    // Each digit in the file equals its offset, so reading '3' proves that the last row's position
    // 3 is where reads really start.
    char c = 0;
    USHORT cb = 0;
    ASSERT_EQ(DosRead(hf, &c, 1, &cb), NO_ERROR);
    EXPECT_EQ(cb, 1);
    EXPECT_EQ(c, '3');
    DosClose(hf);
}

// A sparse file over 4 GiB: seen as its first 0xFFFFFFFF bytes.
TEST(DosFiles, FileOver4GiBIsSeenAsItsFirst4GiB) {
    TempDir dir;
    std::string path = dir.Path("big");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 5 << 30 does not fit in a 32-bit int.
    const off_t size = off_t(5) << 30;
    if (::ftruncate(fd, size) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse files here";
    }
    // Puts A at 0xFFFFFFFD, B at 0xFFFFFFFE and C at 0xFFFFFFFF, so the marker straddles the
    // limit.
    ASSERT_EQ(::pwrite(fd, "ABCDEF", 6, off_t(0xFFFFFFFDu)), 6);
    ::close(fd);

    HFILE hf = 0xFFFF;
    ASSERT_EQ(Open(path, &hf), NO_ERROR);
    ULONG pos = 0;
    ASSERT_EQ(DosChgFilePtr(hf, 0, FILE_END, &pos), NO_ERROR);
    EXPECT_EQ(pos, 0xFFFFFFFFu);
    // Counts back from the capped end, not the real 5 GiB one: 0xFFFFFFFF - 0x10 = 0xFFFFFFEF.
    ASSERT_EQ(DosChgFilePtr(hf, -0x10, FILE_END, &pos), NO_ERROR);
    EXPECT_EQ(pos, 0xFFFFFFEFu);

    char buf[512];
    USHORT cb = 0;
    ASSERT_EQ(DosChgFilePtr(hf, LONG(0xFFFFFFFDu), FILE_BEGIN, &pos), NO_ERROR);
    ASSERT_EQ(DosRead(hf, buf, sizeof buf, &cb), NO_ERROR);
    EXPECT_EQ(std::string(buf, cb), "AB");  // nothing at or past offset 0xFFFFFFFF
    // The pointer now stands at 0xFFFFFFFF. C to F are on disk from there on, yet the read reports
    // an ordinary end of file.
    ASSERT_EQ(DosRead(hf, buf, sizeof buf, &cb), NO_ERROR);
    EXPECT_EQ(cb, 0);
    DosClose(hf);
}

}  // namespace
