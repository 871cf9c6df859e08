// Helpers for tests on real profile files: a private temporary folder with
// USER_INI pointing into it, direct SQLite access to build and inspect files,
// and records whose bytes tell which write they came from.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/api.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace tvtest {

namespace fs = std::filesystem;

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    ~EnvVar() { Set(old_ ? old_->c_str() : nullptr); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;
    void Set(const char* value) {
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Runs SQL on a file with a plain read-write connection; returns the first
// column of the last row, or "error: ..." when a statement fails.
inline std::string Sql(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        result = std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return result;
    }
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    auto cb = [](void* out, int n, char** values, char**) {
        if (n > 0) *static_cast<std::string*>(out) = values[0] ? values[0] : "NULL";
        return 0;
    };
    if (sqlite3_exec(db, sql.c_str(), cb, &result, &err) != SQLITE_OK) {
        result = std::string("error: ") + (err ? err : "?");
        sqlite3_free(err);
    }
    sqlite3_close(db);
    return result;
}

// A 102-byte record for (writer, serial): every byte follows from the first
// four, so a mix of two records or a cut one is recognised.
inline std::string Record(unsigned writer, unsigned serial) {
    std::string r(102, '\0');
    r[0] = static_cast<char>(writer);
    r[1] = static_cast<char>(serial & 0xFF);
    r[2] = static_cast<char>((serial >> 8) & 0xFF);
    r[3] = static_cast<char>((serial >> 16) & 0xFF);
    for (size_t i = 4; i < r.size(); ++i) r[i] = static_cast<char>((writer * 31 + serial * 7 + i * 13) & 0xFF);
    return r;
}

inline bool IsRecord(const std::string& r) {
    if (r.size() != 102) return false;
    unsigned writer = static_cast<unsigned char>(r[0]);
    unsigned serial = static_cast<unsigned char>(r[1]) | (static_cast<unsigned char>(r[2]) << 8) |
                      (static_cast<unsigned char>(r[3]) << 16);
    return r == Record(writer, serial);
}

// Profile calls with std::string values.
inline BOOL Put(const std::string& app, const std::string& key, const std::string& value) {
    return WinWriteProfileData(0, app.c_str(), key.c_str(), value.data(), static_cast<USHORT>(value.size()));
}

inline std::optional<std::string> Get(const std::string& app, const std::string& key, USHORT room = 4096) {
    std::string buf(room, '\xEE');
    USHORT cb = room;
    if (!WinQueryProfileData(0, app.c_str(), key.c_str(), buf.data(), &cb)) return std::nullopt;
    if (cb > room) return std::string("count beyond the buffer");
    buf.resize(cb);
    return buf;
}

using tv::test::InChild;

// A fresh folder per test; USER_INI names `profile.db` in it by default.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { UseProfile(dir_ / "profile.db"); }
    void UseProfile(const fs::path& path) {
        profile_ = path;
        ini_.Set(path.c_str());
    }

    TempDir tmp_;
    const fs::path dir_ = tmp_.Dir();
    fs::path profile_;
    EnvVar ini_{"USER_INI", nullptr};
};

}  // namespace tvtest
