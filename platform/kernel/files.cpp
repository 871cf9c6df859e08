// Kernel file services over POSIX descriptors: 16-bit handles, read-only
// opening of existing regular files, 32-bit file pointers, bounded reads.
//
// Each handle keeps its own 32-bit file pointer and reads with pread, so a
// seek costs no system call and a read exactly one.
//
// Files larger than 4 GiB: positions are unsigned 32-bit here, so such a file
// is seen as its first 0xFFFFFFFF bytes. A seek to the end reports
// 0xFFFFFFFF, any computed position above that is held at 0xFFFFFFFF, and a
// read never delivers bytes at or beyond offset 0xFFFFFFFF. Nothing wraps to
// a small size, and every position the caller can name stays readable.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/api.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr uint64_t kMaxPos = 0xFFFFFFFFull;
constexpr HFILE kNoHandle = 0xFFFF;

struct OpenFile {
    int fd = -1;
    uint32_t pos = 0;
};

// Slot i holds handle i + 1; handle 0 and 0xFFFF are never given out.
std::vector<OpenFile>& Table() {
    static std::vector<OpenFile> table;
    return table;
}

OpenFile* Lookup(HFILE hf) {
    if (hf == 0 || hf == kNoHandle) return nullptr;
    auto& table = Table();
    size_t index = size_t(hf) - 1;
    if (index >= table.size() || table[index].fd < 0) return nullptr;
    return &table[index];
}

USHORT OpenErrorFromErrno(int err) {
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_OPEN_FAILED;
    }
}

USHORT ReadErrorFromErrno(int err) {
    switch (err) {
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EISDIR:
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_READ_FAULT;
    }
}

}  // namespace

std::string tv::kernel::EscapedPath(std::string_view path) {
    std::string d;
    d.reserve(path.size());
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            d.append(hex);
        } else {
            if (c == '"' || c == '\\') d.push_back('\\');
            d.push_back(ch);
        }
    }
    return d;
}

namespace {

// `"name": reason` of the last failed open on this thread.
thread_local std::string g_openFailure;

USHORT OpenFailed(PCSZ name, USHORT rc, const char* reason) {
    std::string d = '"' + tv::kernel::EscapedPath(name ? name : "");
    d.append("\": ").append(reason);
    g_openFailure.swap(d);
    return rc;
}

USHORT OpenFailedErrno(PCSZ name, int err) { return OpenFailed(name, OpenErrorFromErrno(err), std::strerror(err)); }

const char* NotRegular(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file (a FIFO, device or socket)";
}

// The kind of file system when it is one whose "files" are views of the
// kernel's state (procfs, sysfs and their kin): reading them may block, never
// end, or have effects, although they look like regular files. Else nullptr.
const char* PseudoFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return nullptr;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
        return "procfs";
    case SYSFS_MAGIC:
        return "sysfs";
    case DEBUGFS_MAGIC:
        return "debugfs";
    case TRACEFS_MAGIC:
        return "tracefs";
    case SECURITYFS_MAGIC:
        return "securityfs";
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return "cgroupfs";
    case BPF_FS_MAGIC:
        return "bpffs";
    case PSTOREFS_MAGIC:
        return "pstore";
    case EFIVARFS_MAGIC:
        return "efivarfs";
    case SELINUX_MAGIC:
        return "selinuxfs";
    case SMACK_MAGIC:
        return "smackfs";
    case BINFMTFS_MAGIC:
        return "binfmt_misc";
    case 0x62656570UL:
        return "configfs";
    case 0x65735543UL:
        return "fusectl";
    default:
        return nullptr;
    }
}

void CloseFd(int fd) {
    // On Linux the descriptor is released even when close reports EINTR, so
    // it is never retried.
    ::close(fd);
}

}  // namespace

USHORT DosOpen(PCSZ pszFileName, HFILE* phf, USHORT* pusAction, ULONG /*ulFileSize*/, USHORT /*usAttribute*/,
               USHORT fsOpenFlags, USHORT fsOpenMode, ULONG /*ulReserved*/) {
    if (phf == nullptr) return OpenFailed(pszFileName, ERROR_INVALID_PARAMETER, "Invalid argument");
    *phf = kNoHandle;
    if (pszFileName == nullptr) return OpenFailed(pszFileName, ERROR_INVALID_PARAMETER, "Invalid argument");
    // Only opening an existing file for reading is supported: no creation,
    // no replacing, no writing. Sharing modes are accepted as given; POSIX
    // does not enforce them, and we never write.
    if (fsOpenFlags != (OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW) ||
        (fsOpenMode & 0x0007) != OPEN_ACCESS_READONLY || (fsOpenMode & ~USHORT(0x00F7)) != 0)
        return OpenFailed(pszFileName, ERROR_INVALID_PARAMETER, "Only reading an existing file is supported");
    if (pszFileName[0] == '\0') return OpenFailed(pszFileName, ERROR_FILE_NOT_FOUND, std::strerror(ENOENT));

    // A look before opening keeps devices (whose open may have effects) and
    // FIFOs from being opened at all; the fstat below is the real check.
    struct stat st {};
    if (::stat(pszFileName, &st) != 0) return OpenFailedErrno(pszFileName, errno);
    if (!S_ISREG(st.st_mode)) return OpenFailed(pszFileName, ERROR_ACCESS_DENIED, NotRegular(st));

    // O_NONBLOCK: should the name have been swapped for a FIFO meanwhile,
    // opening it still returns at once.
    int fd;
    do {
        fd = ::open(pszFileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenFailedErrno(pszFileName, errno);

    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        CloseFd(fd);
        return OpenFailed(pszFileName, ERROR_ACCESS_DENIED, std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        CloseFd(fd);
        return OpenFailed(pszFileName, ERROR_ACCESS_DENIED, NotRegular(st));
    }
    if (const char* kind = PseudoFileSystem(fd)) {
        CloseFd(fd);
        return OpenFailed(pszFileName, ERROR_ACCESS_DENIED,
                          (std::string("On ") + kind + ", whose files are not stored data").c_str());
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
        const int err = errno;
        CloseFd(fd);
        return OpenFailed(pszFileName, ERROR_OPEN_FAILED, std::strerror(err));
    }

    auto& table = Table();
    size_t index = 0;
    while (index < table.size() && table[index].fd >= 0) ++index;
    if (index >= size_t(kNoHandle) - 1) {  // handles 1 .. 0xFFFE
        CloseFd(fd);
        return OpenFailed(pszFileName, ERROR_TOO_MANY_OPEN_FILES, std::strerror(EMFILE));
    }
    if (index == table.size()) table.push_back({});
    table[index] = OpenFile{fd, 0};
    *phf = HFILE(index + 1);
    if (pusAction != nullptr) *pusAction = 1;  // the file existed
    return NO_ERROR;
}

PCSZ DosDescribeOpenFailure(void) { return g_openFailure.c_str(); }

USHORT DosChgFilePtr(HFILE hf, LONG lDistance, USHORT fsMethod, ULONG* pulNewPointer) {
    OpenFile* file = Lookup(hf);
    if (file == nullptr) return ERROR_INVALID_HANDLE;

    int64_t target;
    switch (fsMethod) {
    case FILE_BEGIN:
        // From the beginning the distance is the unsigned position, so
        // every offset up to 0xFFFFFFFF can be named.
        target = int64_t(uint32_t(lDistance));
        break;
    case FILE_CURRENT:
        target = int64_t(file->pos) + lDistance;
        break;
    case FILE_END: {
        struct stat st {};
        if (::fstat(file->fd, &st) != 0) return ReadErrorFromErrno(errno);
        int64_t size = st.st_size < 0 ? 0 : int64_t(st.st_size);
        if (uint64_t(size) > kMaxPos) size = int64_t(kMaxPos);
        target = size + lDistance;
        break;
    }
    default:
        return ERROR_INVALID_FUNCTION;
    }
    if (target < 0) return ERROR_NEGATIVE_SEEK;
    if (uint64_t(target) > kMaxPos) target = int64_t(kMaxPos);
    file->pos = uint32_t(target);
    if (pulNewPointer != nullptr) *pulNewPointer = file->pos;
    return NO_ERROR;
}

USHORT DosRead(HFILE hf, PVOID pBuffer, USHORT cbRead, USHORT* pcbBytesRead) {
    if (pcbBytesRead != nullptr) *pcbBytesRead = 0;
    OpenFile* file = Lookup(hf);
    if (file == nullptr) return ERROR_INVALID_HANDLE;
    if (pcbBytesRead == nullptr || (pBuffer == nullptr && cbRead != 0)) return ERROR_INVALID_PARAMETER;

    // Never past the last position a 32-bit pointer can hold.
    uint64_t room = kMaxPos - file->pos;
    size_t want = cbRead < room ? size_t(cbRead) : size_t(room);
    if (want == 0) return NO_ERROR;

    ssize_t got;
    do {
        got = ::pread(file->fd, pBuffer, want, off_t(file->pos));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return ReadErrorFromErrno(errno);

    file->pos += uint32_t(got);
    *pcbBytesRead = USHORT(got);
    return NO_ERROR;
}

USHORT DosClose(HFILE hf) {
    OpenFile* file = Lookup(hf);
    if (file == nullptr) return ERROR_INVALID_HANDLE;
    CloseFd(file->fd);
    *file = OpenFile{};
    return NO_ERROR;
}
