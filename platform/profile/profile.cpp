// The user profile: values stored under an application and a key name, kept
// in an SQLite database file so that people and tools can read it.
//
// Every call opens the database, does its work and closes it again, so a
// crashed program never leaves a lock behind. Writes run in one transaction
// with SQLite's default rollback journal: it works on every file system a home
// folder may live on (WAL needs shared memory on one host) and leaves no side
// files behind once a write is done. A file that is not a profile database is
// only ever read, never written.
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/api.h"

namespace {

// How long a call waits for another program holding the database.
constexpr int kBusyTimeoutMs = 1500;

constexpr char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

constexpr const char* kCreateTable =
    "CREATE TABLE profile(app TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL, "
    "PRIMARY KEY(app, key))";

// The profile's file name: USER_INI when set, else the XDG configuration
// folder, else ~/.config. Empty when no home folder can be found.
std::string ProfilePath() {
    const char* ini = std::getenv("USER_INI");
    if (ini && *ini) return ini;

    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home;
        const char* env = std::getenv("HOME");
        if (env && *env) {
            home = env;
        } else {
            struct passwd pw;
            struct passwd* found = nullptr;
            std::vector<char> buf(16384);
            if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
                found->pw_dir && *found->pw_dir)
                home = found->pw_dir;
        }
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/tirvasol/profile.db";
}

// One line on stderr; control characters in the path are shown as '?' so the
// message stays on its line.
void Report(const char* what, const std::string& path, const char* why) {
    std::string shown = path;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::fprintf(stderr, "tirvasol: %s %s: %s\n", what, shown.c_str(), why);
}

enum class FileKind { Missing, Empty, Database, NotDatabase, NotRegular, Unreadable };

// Looks at the file without ever blocking: only a regular file is opened,
// and then without waiting (O_NONBLOCK) in case it was swapped meanwhile.
FileKind Inspect(const std::string& path, int* err) {
    *err = 0;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *err = errno;
        return (errno == ENOENT || errno == ENOTDIR) ? FileKind::Missing : FileKind::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) return FileKind::NotRegular;

    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return errno == ENOENT ? FileKind::Missing : FileKind::Unreadable;
    }
    FileKind kind = FileKind::NotDatabase;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        kind = FileKind::NotRegular;
    } else if (st.st_size == 0) {
        kind = FileKind::Empty;
    } else {
        char head[sizeof kSqliteMagic];
        size_t got = 0;
        while (got < sizeof head) {
            ssize_t n = read(fd, head + got, sizeof head - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got == sizeof head && std::memcmp(head, kSqliteMagic, sizeof head) == 0)
            kind = FileKind::Database;
    }
    close(fd);
    return kind;
}

const char* KindProblem(FileKind kind, int err) {
    switch (kind) {
        case FileKind::NotDatabase: return "not a profile database, left unchanged";
        case FileKind::NotRegular: return "not a regular file";
        case FileKind::Unreadable: return std::strerror(err);
        default: return "unexpected file";
    }
}

// An open connection, closed with its statements on every path.
class Db {
public:
    Db(const std::string& path, int flags) {
        rc_ = sqlite3_open_v2(SqlitePath(path).c_str(), &db_, flags, nullptr);
        if (rc_ == SQLITE_OK) {
            sqlite3_extended_result_codes(db_, 1);
            sqlite3_busy_timeout(db_, kBusyTimeoutMs);
            // The file is outside input: its schema may not run functions
            // with side effects or alter the schema tables directly.
            sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
            sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        }
    }
    ~Db() { sqlite3_close_v2(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    sqlite3* get() const { return db_; }
    const char* error() const { return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc_); }
    int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

private:
    // A relative name that looks like a URI is still a plain file name.
    static std::string SqlitePath(const std::string& path) {
        if (path[0] != '/' && path.compare(0, 5, "file:") == 0) return "./" + path;
        return path;
    }
    sqlite3* db_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return rc_ == SQLITE_OK && st_; }
    int rc() const { return rc_; }
    sqlite3_stmt* get() const { return st_; }

private:
    sqlite3_stmt* st_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// A write that a crashed program left unfinished makes every read-only
// connection fail until the journal is rolled back. Rolling it back restores
// the last committed content, which is exactly what a reader wants to see.
bool RollBackInterruptedWrite(const std::string& path) {
    Db db(path, SQLITE_OPEN_READWRITE);
    if (!db.ok()) return false;
    return db.exec("SELECT count(*) FROM sqlite_master") == SQLITE_OK;
}

enum class ReadResult { Found, NoEntry, Failed, NeedsRollback };

ReadResult ReadEntry(const std::string& path, PCSZ app, PCSZ key, PVOID pValue, USHORT* pcbValue,
                     std::string* why) {
    Db db(path, SQLITE_OPEN_READONLY);
    if (!db.ok()) {
        *why = db.error();
        return ReadResult::Failed;
    }
    Stmt st(db.get(), "SELECT value FROM profile WHERE app = ?1 AND key = ?2");
    int rc = st.rc();
    if (st.ok()) {
        sqlite3_bind_text(st.get(), 1, app, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st.get(), 2, key, -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE) return ReadResult::NoEntry;
        if (rc == SQLITE_ROW) {
            if (sqlite3_column_type(st.get(), 0) == SQLITE_NULL) return ReadResult::NoEntry;
            const void* blob = sqlite3_column_blob(st.get(), 0);
            size_t stored = static_cast<size_t>(sqlite3_column_bytes(st.get(), 0));
            size_t count = stored < *pcbValue ? stored : *pcbValue;
            if (count > 0 && blob) std::memcpy(pValue, blob, count);
            *pcbValue = static_cast<USHORT>(count);
            return ReadResult::Found;
        }
    }
    if (rc == SQLITE_READONLY_ROLLBACK) return ReadResult::NeedsRollback;
    *why = db.error();
    return ReadResult::Failed;
}

// Creates the missing folders of the path, each readable by its owner only.
bool MakeParentFolders(const std::string& path, std::string* why) {
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0700) == 0) continue;
        if (errno == EEXIST) {
            struct stat st;
            if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            *why = dir + " is not a folder";
            return false;
        }
        *why = std::string("cannot create folder: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Inside the write transaction: makes sure the database holds a profile table,
// creating it only in a database that holds nothing at all.
bool EnsureProfileTable(Db& db) {
    Stmt st(db.get(),
            "SELECT (SELECT count(*) FROM sqlite_master), "
            "(SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'profile' COLLATE NOCASE)");
    if (!st.ok() || sqlite3_step(st.get()) != SQLITE_ROW) return false;
    sqlite3_int64 objects = sqlite3_column_int64(st.get(), 0);
    sqlite3_int64 tables = sqlite3_column_int64(st.get(), 1);
    if (tables == 1) return true;
    if (objects != 0) return false;
    return db.exec(kCreateTable) == SQLITE_OK;
}

}  // namespace

BOOL WinQueryProfileData(HAB, PCSZ pszAppName, PCSZ pszKeyName, PVOID pValue, USHORT* pcbValue) {
    if (!pszAppName || !pszKeyName || !pValue || !pcbValue) return FALSE;
    std::string path = ProfilePath();
    if (path.empty()) return FALSE;  // no home folder: nothing was ever stored

    int err = 0;
    FileKind kind = Inspect(path, &err);
    if (kind == FileKind::Missing || kind == FileKind::Empty) return FALSE;
    if (kind != FileKind::Database) {
        Report("cannot read settings from", path, KindProblem(kind, err));
        return FALSE;
    }

    std::string why;
    ReadResult result = ReadEntry(path, pszAppName, pszKeyName, pValue, pcbValue, &why);
    if (result == ReadResult::NeedsRollback) {
        if (RollBackInterruptedWrite(path))
            result = ReadEntry(path, pszAppName, pszKeyName, pValue, pcbValue, &why);
        else
            why = "an interrupted write could not be rolled back";
        if (result == ReadResult::NeedsRollback) result = ReadResult::Failed;
    }
    if (result == ReadResult::Failed) Report("cannot read settings from", path, why.c_str());
    return result == ReadResult::Found ? TRUE : FALSE;
}

BOOL WinWriteProfileData(HAB, PCSZ pszAppName, PCSZ pszKeyName, const void* pValue, USHORT cchValue) {
    if (!pszAppName || !pszKeyName || !pValue) return FALSE;
    std::string path = ProfilePath();
    if (path.empty()) {
        std::fprintf(stderr, "tirvasol: cannot save settings: no home folder\n");
        return FALSE;
    }

    int err = 0;
    FileKind kind = Inspect(path, &err);
    if (kind == FileKind::Missing) {
        std::string why;
        if (!MakeParentFolders(path, &why)) {
            Report("cannot save settings to", path, why.c_str());
            return FALSE;
        }
        // Created here, empty, so that it is private from the start; SQLite
        // gives its journal the same permissions. Another copy may win the race.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        } else if (errno != EEXIST) {
            Report("cannot save settings to", path, std::strerror(errno));
            return FALSE;
        }
        kind = Inspect(path, &err);
    }
    if (kind != FileKind::Database && kind != FileKind::Empty) {
        Report("cannot save settings to", path, KindProblem(kind, err));
        return FALSE;
    }

    Db db(path, SQLITE_OPEN_READWRITE);
    if (!db.ok()) {
        Report("cannot save settings to", path, db.error());
        return FALSE;
    }
    if (db.exec("BEGIN IMMEDIATE") != SQLITE_OK) {
        Report("cannot save settings to", path, db.error());
        return FALSE;
    }
    const char* why = nullptr;
    if (!EnsureProfileTable(db)) {
        why = "not a profile database, left unchanged";
    } else {
        Stmt st(db.get(),
                "INSERT INTO profile(app, key, value) VALUES(?1, ?2, ?3) "
                "ON CONFLICT(app, key) DO UPDATE SET value = excluded.value");
        if (!st.ok()) {
            why = "not a profile database, left unchanged";
        } else {
            sqlite3_bind_text(st.get(), 1, pszAppName, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st.get(), 2, pszKeyName, -1, SQLITE_TRANSIENT);
            // A zero-length value is an empty blob, not NULL.
            sqlite3_bind_blob(st.get(), 3, cchValue ? pValue : "", cchValue, SQLITE_TRANSIENT);
            if (sqlite3_step(st.get()) != SQLITE_DONE) why = db.error();
        }
    }
    if (!why && db.exec("COMMIT") == SQLITE_OK) return TRUE;
    std::string message = why ? why : db.error();
    db.exec("ROLLBACK");
    Report("cannot save settings to", path, message.c_str());
    return FALSE;
}
