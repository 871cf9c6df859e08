// Shared pieces of the scenario tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/display/headless/headless.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "tests/support/cases.h"
#include "tests/support/program_run.h"

namespace scenario {

using tv::test::Bytes;
namespace hl = tv::headless;

// The line the client area is sized to.
inline const std::string kSample = "Xxxxxxxxx1xxxxxxxxx2xxxxxxxxx3xxxxxxxxx4xxxxxxxxx5xxxxxxxxx6xxxxxxxxx7xxxxx";

// The record as a first start leaves it, byte for byte.
Bytes DefaultRecordImage();
COOKIESETTINGS DefaultRecord();

// Whether a dialog surface is up on the screen.
inline bool DialogShown() {
    for (const auto& s : hl::Surfaces())
        if (s.kind == tv::SurfaceKind::Dialog && s.visible) return true;
    return false;
}

// Every test runs in its own temporary folder with its own profile.
class ScenarioTest : public ::testing::Test {
protected:
    tv::test::Workspace ws;

    // Stores `set` in the test's profile before the run.
    void storeRecord(const COOKIESETTINGS& set) {
        tv::test::WriteProfileValue(ws.profile(), tv::test::RecordBytes(set));
    }
    std::optional<Bytes> storedValue() const { return tv::test::ReadProfileValue(ws.profile()); }
};

using tv::test::CaseName;
using tv::test::ClientTexts;

}  // namespace scenario
