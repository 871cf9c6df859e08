// ATK is loaded when accessibility starts, not with the program (atk_load.cpp).
#pragma once

#include <atk/atk.h>

#include <string>

namespace tv::a11y {

// Loads ATK (once; it stays). False with the reason when it cannot be had.
bool LoadAtk(std::string* why);

}  // namespace tv::a11y
