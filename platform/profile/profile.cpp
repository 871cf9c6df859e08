// The user profile: values stored under an application and a key name, kept
// in an SQLite database file so that people and tools can read it.
//
// Every call opens the database, does its work and closes it again, so a
// crashed program never leaves a lock behind. Writes run in one transaction
// with SQLite's default rollback journal: it works on every file system a home
// folder may live on (WAL needs shared memory on one host) and leaves no side
// files behind once a write is done. A file that is not a profile database is
// only ever read, never written.
//
// The file is data, never code. It is the user's only when the user owns it
// and nobody else may write it (a link to it is followed, the file reached is
// what counts). It is opened with triggers and views off, in defensive mode
// and with an untrusted schema, and it is a profile only when its schema holds
// exactly the profile table and that table's index: anything more (a trigger,
// a view, another table) and nothing is read from it or written to it. Every
// statement has a bound on its work, and a value is read only when it fits
// the caller's buffer, so a huge one costs nothing.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>
#include "platform/kernel/kernel.h"
#include "platform/profile/sqlite_lazy.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/api.h"

namespace {

// How long a call waits for another program holding the database.
constexpr int kBusyTimeoutMs = 1500;

// The most virtual-machine steps one statement may take, counted in units of
// kProgressStep. The profile's statements take a few hundred; a statement
// that goes on past this bound is interrupted.
constexpr int kProgressStep = 1000;
constexpr int kProgressUnits = 1000;

constexpr char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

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
            if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
                *found->pw_dir)
                home = found->pw_dir;
        }
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/tirvasol/profile.db";
}

// The path as a message shows it, on one line (as the file messages do).
std::string Shown(const std::string& path) { return tv::kernel::EscapedPath(path); }

// One line on stderr.
void Report(const char* what, const std::string& path, const char* why) {
    std::fprintf(stderr, "tirvasol: %s %s: %s\n", what, Shown(path).c_str(), why);
}

enum class FileKind { Missing, Empty, Database, NotDatabase, NotRegular, Unreadable, NotOwned, OpenToOthers };

// Looks at the file without ever blocking: only a regular file is opened,
// and then without waiting (O_NONBLOCK) in case it was swapped meanwhile.
// `real` receives the file's own name, with no link left in it.
FileKind Inspect(const std::string& path, int* err, std::string* real = nullptr) {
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
    } else if (st.st_uid != geteuid()) {
        // Another user's file, also when reached through a link, as ssh
        // treats its configuration.
        kind = FileKind::NotOwned;
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        kind = FileKind::OpenToOthers;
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
        if (got == sizeof head && std::memcmp(head, kSqliteMagic, sizeof head) == 0) kind = FileKind::Database;
    }
    if (real && (kind == FileKind::Database || kind == FileKind::Empty)) {
        // SQLite opens this name and refuses a link there, so a link put in
        // its place after this look is not followed to another file.
        char buf[PATH_MAX];
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = readlink(self.c_str(), buf, sizeof buf - 1);
        if (n > 0 && buf[0] == '/') {
            real->assign(buf, static_cast<size_t>(n));
        } else if (char* resolved = realpath(path.c_str(), nullptr)) {
            *real = resolved;
            std::free(resolved);
        } else {
            *real = path;
        }
    }
    close(fd);
    return kind;
}

const char* KindProblem(FileKind kind, int err) {
    switch (kind) {
    case FileKind::NotRegular:
        return "not a regular file";
    case FileKind::Unreadable:
        return std::strerror(err);
    default:
        return "unexpected file";
    }
}

constexpr const char* kNotDatabase = "it is not a profile database";
constexpr const char* kNotProfileSchema =
    "it holds more than the profile table (a trigger, a view, another table, or a table of another form)";
constexpr const char* kNotOwned = "it belongs to another user";
constexpr const char* kUnreadable =
    "the database is damaged: what was written could not be read back, so nothing was saved";
constexpr const char* kOpenToOthers = "others may write it (chmod go-w makes it private)";

// Why the file is not the user's profile, or nullptr.
const char* Refusal(FileKind kind) {
    switch (kind) {
    case FileKind::NotDatabase:
        return kNotDatabase;
    case FileKind::NotOwned:
        return kNotOwned;
    case FileKind::OpenToOthers:
        return kOpenToOthers;
    default:
        return nullptr;
    }
}

// A file that is not the user's profile is named once per run, however
// often it is asked for: one sentence for the load and the save together.
void Refuse(const std::string& path, const std::string& why) {
    static std::set<std::string> told;
    if (!told.insert(path + '\n' + why).second) return;
    std::fprintf(stderr, "tirvasol: not using %s as the profile: %s; nothing is read from it or written to it\n",
                 Shown(path).c_str(), why.c_str());
}

// An open connection, closed with its statements on every path.
class Db {
public:
    Db(const std::string& path, int flags) {
        rc_ = sqlite3_open_v2(SqlitePath(path).c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc_ == SQLITE_OK) {
            sqlite3_extended_result_codes(db_, 1);
            sqlite3_busy_timeout(db_, kBusyTimeoutMs);
            // The file is outside input: nothing in its schema runs (no
            // triggers, no views, no functions with side effects), the schema
            // tables cannot be written directly, and a damaged page is caught
            // before it is used.
            sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
            sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
            sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
            sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
            sqlite3_progress_handler(db_, kProgressStep, &Db::Progress, this);
            exec("PRAGMA cell_size_check = ON");
        }
    }
    ~Db() { sqlite3_close_v2(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    sqlite3* get() const { return db_; }
    const char* error() const { return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc_); }
    int exec(const char* sql) {
        newStatement();
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    }
    // Every statement starts with a full allowance of work.
    void newStatement() { left_ = kProgressUnits; }

private:
    static int Progress(void* self) { return --static_cast<Db*>(self)->left_ <= 0; }
    // A relative name that looks like a URI is still a plain file name.
    static std::string SqlitePath(const std::string& path) {
        if (path[0] != '/' && path.compare(0, 5, "file:") == 0) return "./" + path;
        return path;
    }
    sqlite3* db_ = nullptr;
    int rc_ = SQLITE_ERROR;
    int left_ = kProgressUnits;
};

class Stmt {
public:
    Stmt(Db& db, const char* sql) : db_(db) {
        db.newStatement();
        rc_ = sqlite3_prepare_v2(db.get(), sql, -1, &st_, nullptr);
    }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return rc_ == SQLITE_OK && st_; }
    int rc() const { return rc_; }
    sqlite3_stmt* get() const { return st_; }
    int step() {
        db_.newStatement();
        return sqlite3_step(st_);
    }

private:
    Db& db_;
    sqlite3_stmt* st_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// Lower case, white space only where it separates two words: the form in
// which two spellings of the same table definition compare equal.
std::string Normalized(const char* sql) {
    std::string out;
    bool space = false;
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (const char* p = sql; *p; ++p) {
        char c = *p;
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !out.empty() && word(out.back()) && word(c)) out.push_back(' ');
        space = false;
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

enum class Schema { Empty, Profile, Other, Failed };

// What the database holds: nothing, exactly the profile table with its
// index, or anything else.
Schema CheckSchema(Db& db) {
    Stmt st(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema");
    if (!st.ok()) return Schema::Failed;
    static const std::string kTable = Normalized(kCreateTable);
    bool table = false, index = false;
    int rows = 0, rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        ++rows;
        auto text = [&](int i) {
            const unsigned char* t = sqlite3_column_text(st.get(), i);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        std::string type = text(0), name = Normalized(text(1).c_str()), owner = Normalized(text(2).c_str());
        if (type == "table" && name == "profile" && owner == "profile" && !table &&
            Normalized(text(3).c_str()) == kTable)
            table = true;
        else if (type == "index" && name == "sqlite_autoindex_profile_1" && owner == "profile" && !index &&
                 sqlite3_column_type(st.get(), 3) == SQLITE_NULL)
            index = true;
        else
            return Schema::Other;
    }
    if (rc != SQLITE_DONE) return Schema::Failed;
    if (rows == 0) return Schema::Empty;
    return table && index ? Schema::Profile : Schema::Other;
}

// A write that a crashed program left unfinished makes every read-only
// connection fail until the journal is rolled back. Rolling it back restores
// the last committed content, which is exactly what a reader wants to see.
bool RollBackInterruptedWrite(const std::string& path) {
    Db db(path, SQLITE_OPEN_READWRITE);
    if (!db.ok()) return false;
    return db.exec("SELECT count(*) FROM sqlite_schema") == SQLITE_OK;
}

enum class ReadResult { Found, NoEntry, NotProfile, Failed, NeedsRollback };

// The value stored under app and key in a database whose schema is the
// profile's, read the way every load reads it. A value that does not fit
// *pcbValue is not read and counts as no entry. Returns Found or NoEntry, or
// Failed with the error left in the connection.
ReadResult LookUp(Db& db, PCSZ app, PCSZ key, PVOID pValue, USHORT* pcbValue) {
    Stmt st(db, "SELECT rowid FROM profile WHERE app = ?1 AND key = ?2");
    if (!st.ok()) return ReadResult::Failed;
    sqlite3_bind_text(st.get(), 1, app, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st.get(), 2, key, -1, SQLITE_TRANSIENT);
    const int rc = st.step();
    if (rc == SQLITE_DONE) return ReadResult::NoEntry;
    if (rc != SQLITE_ROW) return ReadResult::Failed;
    // The length first, through a blob handle that reads nothing of the
    // value; a value that does not fit is never read.
    sqlite3_blob* blob = nullptr;
    db.newStatement();
    if (sqlite3_blob_open(db.get(), "main", "profile", "value", sqlite3_column_int64(st.get(), 0), 0, &blob) !=
        SQLITE_OK) {
        sqlite3_blob_close(blob);
        return ReadResult::NoEntry;  // a number or NULL: no value of ours
    }
    const int stored = sqlite3_blob_bytes(blob);
    if (stored < 0 || stored > *pcbValue) {
        sqlite3_blob_close(blob);
        return ReadResult::NoEntry;
    }
    const int read = stored > 0 ? sqlite3_blob_read(blob, pValue, stored, 0) : SQLITE_OK;
    sqlite3_blob_close(blob);
    if (read != SQLITE_OK) return ReadResult::Failed;
    *pcbValue = static_cast<USHORT>(stored);
    return ReadResult::Found;
}

ReadResult ReadEntry(const std::string& path, PCSZ app, PCSZ key, PVOID pValue, USHORT* pcbValue, std::string* why) {
    Db db(path, SQLITE_OPEN_READONLY);
    if (!db.ok()) {
        *why = db.error();
        return ReadResult::Failed;
    }
    // One read transaction, so that the schema looked at is the one read.
    int rc = db.exec("BEGIN");
    if (rc == SQLITE_OK) {
        switch (CheckSchema(db)) {
        case Schema::Empty:
            return ReadResult::NoEntry;
        case Schema::Other:
            return ReadResult::NotProfile;
        case Schema::Failed:
            break;
        case Schema::Profile: {
            const ReadResult result = LookUp(db, app, key, pValue, pcbValue);
            if (result != ReadResult::Failed) return result;
            break;
        }
        }
        rc = sqlite3_errcode(db.get());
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

// Whether SQLite finds the file whole (its pages, and every index agreeing
// with its table). A damaged file can take a write that no later load finds
// again, or that the commit itself rearranges, so it is not written to;
// `what` receives SQLite's first finding.
bool Intact(Db& db, std::string* what) {
    Stmt st(db, "PRAGMA integrity_check(1)");
    if (!st.ok()) {
        *what = db.error();
        return false;
    }
    const int rc = st.step();
    if (rc != SQLITE_ROW) {
        *what = db.error();
        return false;
    }
    const unsigned char* t = sqlite3_column_text(st.get(), 0);
    *what = t ? reinterpret_cast<const char*>(t) : "";
    for (char& c : *what)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return *what == "ok";
}

// Inside the write transaction: makes sure the database holds the profile
// table, creating it only in a database that holds nothing at all.
bool EnsureProfileTable(Db& db, const char** why) {
    switch (CheckSchema(db)) {
    case Schema::Profile:
        return true;
    case Schema::Empty:
        return db.exec(kCreateTable) == SQLITE_OK;
    case Schema::Other:
        *why = kNotProfileSchema;
        return false;
    case Schema::Failed:
        return false;
    }
    return false;
}

// The library for one call: mapped at its start, let go at its end (after
// the call's connections, which are made inside it, have closed).
class Library {
public:
    Library() : ok_(tv::lazy_sqlite::Load(&error_)) {}
    ~Library() { tv::lazy_sqlite::Unload(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    bool ok_;
    std::string error_;
};

[[noreturn]] void LibraryMissing(const std::string& what) {
    std::fprintf(stderr, "tirvasol: cannot load the SQLite library for the profile: %s\n", what.c_str());
    std::exit(1);
}

// What one query found, and the one sentence it has to say (if any), said
// by the caller's thread when the value is taken.
struct Found {
    enum class Say { Nothing, Refusal, Report, NoLibrary } say = Say::Nothing;
    std::string path;  // the profile's name, as it was found
    std::string why;   // the refusal's or the report's reason
    bool found = false;
    std::string value;  // the bytes, when found
};

Found Query(const std::string& path, PCSZ app, PCSZ key, USHORT cbMax) {
    Found out;
    out.path = path;
    if (path.empty()) return out;  // no home folder: nothing was ever stored

    int err = 0;
    std::string real;
    FileKind kind = Inspect(path, &err, &real);
    if (kind == FileKind::Missing || kind == FileKind::Empty) return out;
    if (const char* why = Refusal(kind)) {
        out.say = Found::Say::Refusal;
        out.why = why;
        return out;
    }
    if (kind != FileKind::Database) {
        out.say = Found::Say::Report;
        out.why = KindProblem(kind, err);
        return out;
    }

    Library library;
    if (!library.ok()) {
        out.say = Found::Say::NoLibrary;
        out.why = library.error();
        return out;
    }
    std::string why;
    std::vector<char> buf(cbMax ? cbMax : 1);
    USHORT cb = cbMax;
    ReadResult result = ReadEntry(real, app, key, buf.data(), &cb, &why);
    if (result == ReadResult::NeedsRollback) {
        cb = cbMax;
        if (RollBackInterruptedWrite(real))
            result = ReadEntry(real, app, key, buf.data(), &cb, &why);
        else
            why = "an interrupted write could not be rolled back";
        if (result == ReadResult::NeedsRollback) result = ReadResult::Failed;
    }
    if (result == ReadResult::NotProfile) {
        out.say = Found::Say::Refusal;
        out.why = kNotProfileSchema;
    } else if (result == ReadResult::Failed) {
        out.say = Found::Say::Report;
        out.why = why;
    } else if (result == ReadResult::Found) {
        out.found = true;
        out.value.assign(buf.data(), cb);
    }
    return out;
}

// Says what the query has to say, then hands its value over.
BOOL Hand(const Found& f, PVOID pValue, USHORT* pcbValue) {
    switch (f.say) {
    case Found::Say::Nothing:
        break;
    case Found::Say::Refusal:
        Refuse(f.path, f.why);
        break;
    case Found::Say::Report:
        Report("cannot read settings from", f.path, f.why.c_str());
        break;
    case Found::Say::NoLibrary:
        LibraryMissing(f.why);
    }
    if (!f.found || f.value.size() > *pcbValue) return FALSE;
    std::memcpy(pValue, f.value.data(), f.value.size());
    *pcbValue = static_cast<USHORT>(f.value.size());
    return TRUE;
}

// A query started ahead on a thread of its own. Never freed: a run that
// ends with std::exit while it reads must not destroy a running thread.
struct Ahead {
    std::thread thread;
    std::string app, key;
    USHORT cbMax = 0;
    Found found;
};
Ahead* g_ahead = nullptr;

// The query started ahead, finished, taken out of its place; nullptr when
// none was started. Every profile call takes it first, so that one call
// at a time uses the database and the library.
Ahead* TakeAhead() {
    Ahead* a = std::exchange(g_ahead, nullptr);
    if (a && a->thread.joinable()) a->thread.join();
    return a;
}

}  // namespace

BOOL WinPrefetchProfileData(HAB, PCSZ pszAppName, PCSZ pszKeyName, USHORT cbMax) {
    delete TakeAhead();
    if (!pszAppName || !pszKeyName) return FALSE;
    auto* a = new Ahead;
    a->app = pszAppName;
    a->key = pszKeyName;
    a->cbMax = cbMax;
    a->found.path = ProfilePath();
    try {
        a->thread = std::thread([a] { a->found = Query(a->found.path, a->app.c_str(), a->key.c_str(), a->cbMax); });
    } catch (const std::system_error&) {
        delete a;  // no thread to be had: the query reads as it comes
        return FALSE;
    }
    g_ahead = a;
    return TRUE;
}

BOOL WinQueryProfileData(HAB, PCSZ pszAppName, PCSZ pszKeyName, PVOID pValue, USHORT* pcbValue) {
    std::unique_ptr<Ahead> ahead(TakeAhead());
    if (!pszAppName || !pszKeyName || !pValue || !pcbValue) return FALSE;
    const std::string path = ProfilePath();
    // What was read ahead serves the query it was started for, once: the
    // same entry, the same profile file and as many bytes offered.
    if (ahead && ahead->app == pszAppName && ahead->key == pszKeyName && ahead->cbMax == *pcbValue &&
        ahead->found.path == path)
        return Hand(ahead->found, pValue, pcbValue);
    return Hand(Query(path, pszAppName, pszKeyName, *pcbValue), pValue, pcbValue);
}

BOOL WinWriteProfileData(HAB, PCSZ pszAppName, PCSZ pszKeyName, const void* pValue, USHORT cchValue) {
    // A value read ahead is of no use after a write.
    delete TakeAhead();
    if (!pszAppName || !pszKeyName || !pValue) return FALSE;
    std::string path = ProfilePath();
    if (path.empty()) {
        std::fprintf(stderr, "tirvasol: cannot save settings: no home folder\n");
        return FALSE;
    }

    int err = 0;
    std::string real;
    FileKind kind = Inspect(path, &err, &real);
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
        kind = Inspect(path, &err, &real);
    }
    if (const char* why = Refusal(kind)) {
        Refuse(path, why);
        return FALSE;
    }
    if (kind != FileKind::Database && kind != FileKind::Empty) {
        Report("cannot save settings to", path, KindProblem(kind, err));
        return FALSE;
    }

    Library library;
    if (!library.ok()) LibraryMissing(library.error());
    Db db(real, SQLITE_OPEN_READWRITE);
    if (!db.ok()) {
        Report("cannot save settings to", path, db.error());
        return FALSE;
    }
    if (db.exec("BEGIN IMMEDIATE") != SQLITE_OK) {
        Report("cannot save settings to", path, db.error());
        return FALSE;
    }
    const char* why = nullptr;
    std::string damage;
    if (!Intact(db, &damage)) {
        damage = "the database is damaged (" + damage + "); nothing was written";
        why = damage.c_str();
    } else if (!EnsureProfileTable(db, &why)) {
        if (!why) why = db.error();
    } else {
        Stmt st(db,
                "INSERT INTO profile(app, key, value) VALUES(?1, ?2, ?3) "
                "ON CONFLICT(app, key) DO UPDATE SET value = excluded.value");
        if (!st.ok()) {
            why = db.error();
        } else {
            sqlite3_bind_text(st.get(), 1, pszAppName, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st.get(), 2, pszKeyName, -1, SQLITE_TRANSIENT);
            // A zero-length value is an empty blob, not NULL.
            sqlite3_bind_blob(st.get(), 3, cchValue ? pValue : "", cchValue, SQLITE_TRANSIENT);
            if (st.step() != SQLITE_DONE) why = db.error();
        }
    }
    // A damaged file (an index that misses its rows, a broken page) can take
    // a write that no later load finds. The value is read back the way a load
    // reads it before the write is committed; otherwise nothing is written.
    if (!why) {
        std::vector<unsigned char> back(size_t(cchValue) + 1);
        USHORT cb = USHORT(cchValue);
        const ReadResult result = LookUp(db, pszAppName, pszKeyName, back.data(), &cb);
        if (result == ReadResult::Failed)
            why = db.error();
        else if (result != ReadResult::Found || cb != cchValue || std::memcmp(back.data(), pValue, cchValue) != 0)
            why = kUnreadable;
    }
    if (!why && db.exec("COMMIT") == SQLITE_OK) return TRUE;
    std::string message = why ? why : db.error();
    db.exec("ROLLBACK");
    if (why == kNotProfileSchema)
        Refuse(path, why);
    else
        Report("cannot save settings to", path, message.c_str());
    return FALSE;
}
