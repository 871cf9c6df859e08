// Settings records in tests: the defaults, and a record's bytes as stored.
#pragma once

#include <cstring>
#include <string>

#include "settings/settings.h"

namespace tv::test {

// The defaults over zeroed storage, as the program's records start.
inline COOKIESETTINGS Defaults() {
    COOKIESETTINGS set;
    std::memset(&set, 0, sizeof set);
    SetDefaultSettings(&set);
    return set;
}

// The record's 102 bytes, as the profile stores them.
inline std::string RecordString(const COOKIESETTINGS& set) {
    return std::string(reinterpret_cast<const char*>(&set), sizeof set);
}

}  // namespace tv::test
