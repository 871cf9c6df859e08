// SQLite, loaded while the profile is read or written rather than with the
// program: a start without a profile never maps it, and one with a profile
// has it mapped only for the read (fault-around makes its pages 1.2 MB of
// resident memory, a tenth of the program's peak). Included by profile.cpp
// after <sqlite3.h>; the names below then call through the pointers looked
// up at the load.
#pragma once

#include <dlfcn.h>
#include <sqlite3.h>

#include <string>
#include <type_traits>

namespace tv::lazy_sqlite {

struct Api {
    decltype(&::sqlite3_open_v2) open_v2;
    decltype(&::sqlite3_close_v2) close_v2;
    decltype(&::sqlite3_db_config) db_config;
    decltype(&::sqlite3_extended_result_codes) extended_result_codes;
    decltype(&::sqlite3_busy_timeout) busy_timeout;
    decltype(&::sqlite3_progress_handler) progress_handler;
    decltype(&::sqlite3_exec) exec;
    decltype(&::sqlite3_prepare_v2) prepare_v2;
    decltype(&::sqlite3_bind_text) bind_text;
    decltype(&::sqlite3_bind_blob) bind_blob;
    decltype(&::sqlite3_step) step;
    decltype(&::sqlite3_finalize) finalize;
    decltype(&::sqlite3_column_text) column_text;
    decltype(&::sqlite3_column_type) column_type;
    decltype(&::sqlite3_column_int64) column_int64;
    decltype(&::sqlite3_blob_open) blob_open;
    decltype(&::sqlite3_blob_close) blob_close;
    decltype(&::sqlite3_blob_bytes) blob_bytes;
    decltype(&::sqlite3_blob_read) blob_read;
    decltype(&::sqlite3_errstr) errstr;
    decltype(&::sqlite3_errmsg) errmsg;
    decltype(&::sqlite3_errcode) errcode;
    decltype(&::sqlite3_shutdown) shutdown;
};

struct Loaded {
    Api api{};
    void* lib = nullptr;
    bool ours = false;  // mapped by this load, not already in the process
};

inline Loaded& State() {
    static Loaded loaded;
    return loaded;
}

// Maps the library and looks its functions up; false with the reason when it
// cannot be had. The library is a dependency of the package: without it the
// program could not use a profile.
inline bool Load(std::string* error) {
    Loaded& l = State();
    if (l.lib) return true;
    void* before = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    l.ours = before == nullptr;
    if (before) dlclose(before);
    void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        *error = why ? why : "libsqlite3.so.0";
        return false;
    }
    Api& a = l.api;
    const char* missing = nullptr;
    auto need = [lib, &missing](auto& f, const char* name) {
        f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
        if (!f && !missing) missing = name;
    };
    need(a.open_v2, "sqlite3_open_v2");
    need(a.close_v2, "sqlite3_close_v2");
    need(a.db_config, "sqlite3_db_config");
    need(a.extended_result_codes, "sqlite3_extended_result_codes");
    need(a.busy_timeout, "sqlite3_busy_timeout");
    need(a.progress_handler, "sqlite3_progress_handler");
    need(a.exec, "sqlite3_exec");
    need(a.prepare_v2, "sqlite3_prepare_v2");
    need(a.bind_text, "sqlite3_bind_text");
    need(a.bind_blob, "sqlite3_bind_blob");
    need(a.step, "sqlite3_step");
    need(a.finalize, "sqlite3_finalize");
    need(a.column_text, "sqlite3_column_text");
    need(a.column_type, "sqlite3_column_type");
    need(a.column_int64, "sqlite3_column_int64");
    need(a.blob_open, "sqlite3_blob_open");
    need(a.blob_close, "sqlite3_blob_close");
    need(a.blob_bytes, "sqlite3_blob_bytes");
    need(a.blob_read, "sqlite3_blob_read");
    need(a.errstr, "sqlite3_errstr");
    need(a.errmsg, "sqlite3_errmsg");
    need(a.errcode, "sqlite3_errcode");
    need(a.shutdown, "sqlite3_shutdown");
    if (missing) {
        dlclose(lib);
        *error = missing;
        return false;
    }
    l.lib = lib;
    return true;
}

// Lets the library go again, with every connection closed. A library that
// was in the process before the load (a test links it) is only released,
// never shut down under its other users.
inline void Unload() {
    Loaded& l = State();
    if (!l.lib) return;
    if (l.ours) l.api.shutdown();
    dlclose(l.lib);
    l = Loaded{};
}

inline const Api& Get() { return State().api; }

}  // namespace tv::lazy_sqlite

#define sqlite3_open_v2 ::tv::lazy_sqlite::Get().open_v2
#define sqlite3_close_v2 ::tv::lazy_sqlite::Get().close_v2
#define sqlite3_db_config ::tv::lazy_sqlite::Get().db_config
#define sqlite3_extended_result_codes ::tv::lazy_sqlite::Get().extended_result_codes
#define sqlite3_busy_timeout ::tv::lazy_sqlite::Get().busy_timeout
#define sqlite3_progress_handler ::tv::lazy_sqlite::Get().progress_handler
#define sqlite3_exec ::tv::lazy_sqlite::Get().exec
#define sqlite3_prepare_v2 ::tv::lazy_sqlite::Get().prepare_v2
#define sqlite3_bind_text ::tv::lazy_sqlite::Get().bind_text
#define sqlite3_bind_blob ::tv::lazy_sqlite::Get().bind_blob
#define sqlite3_step ::tv::lazy_sqlite::Get().step
#define sqlite3_finalize ::tv::lazy_sqlite::Get().finalize
#define sqlite3_column_text ::tv::lazy_sqlite::Get().column_text
#define sqlite3_column_type ::tv::lazy_sqlite::Get().column_type
#define sqlite3_column_int64 ::tv::lazy_sqlite::Get().column_int64
#define sqlite3_blob_open ::tv::lazy_sqlite::Get().blob_open
#define sqlite3_blob_close ::tv::lazy_sqlite::Get().blob_close
#define sqlite3_blob_bytes ::tv::lazy_sqlite::Get().blob_bytes
#define sqlite3_blob_read ::tv::lazy_sqlite::Get().blob_read
#define sqlite3_errstr ::tv::lazy_sqlite::Get().errstr
#define sqlite3_errmsg ::tv::lazy_sqlite::Get().errmsg
#define sqlite3_errcode ::tv::lazy_sqlite::Get().errcode
