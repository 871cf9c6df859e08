// The program's save prompt as the tests expect it: its text and title, the
// form in which the fault tests' children report it, and one check of a
// recorded box.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/api.h"
#include "platform/display/headless/headless.h"

namespace tv::test {

inline constexpr char kSavePrompt[] = "Save current settings?";
inline constexpr char kSavePromptTitle[] = "TIRVASOL";
// "text|title|" of a "box" report line (see tests/faults/harness.h).
inline const std::string kSavePromptReport = std::string(kSavePrompt) + "|" + kSavePromptTitle + "|";

// The box is the save prompt: its text, title, and the Yes and No buttons
// with the question icon.
inline void ExpectSavePrompt(const tv::headless::MessageBoxRecord& box) {
    EXPECT_EQ(box.text, kSavePrompt);
    EXPECT_EQ(box.title, kSavePromptTitle);
    EXPECT_EQ(box.style, MB_YESNO | MB_ICONQUESTION);
}

}  // namespace tv::test
