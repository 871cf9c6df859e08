// ATK's utility class as this toolkit provides it (see util.cpp).
#pragma once

#include <atk/atk.h>

namespace tv::a11y {

// Puts this toolkit's functions into ATK's utility class (once per process).
void InstallUtility(const char* toolkitName, const char* toolkitVersion);
// The object atk_get_root() returns (nullptr: none).
void SetRoot(AtkObject* root);
// Drops every global event listener and key snooper still registered.
void RemoveAllListeners();
// Key snoopers: whether there are any, and hands one key to all of them;
// true when one took it.
bool HasKeyListeners();
bool SnoopKey(AtkKeyEventStruct& event);
// Called when a listener of windows' activation comes (the bridge adds its
// listeners only once a screen reader is known, after the program started).
void OnActivationListener(void (*fn)(void* data), void* data);

}  // namespace tv::a11y
