// Accessibility: the platform's windows as ATK objects, served to assistive
// technology (screen readers) by the AT-SPI bridge. Nothing of it runs, and
// the bridge is never loaded, unless assistive technology is enabled on the
// session (enabled.h).
//
// Where to start reading: tree.h (what is shown, and the events), objects.h
// (the ATK classes), glib_source.h (how the bridge's D-Bus traffic shares the
// program's one wait).
#pragma once

#include <atk/atk.h>

#include "platform/api.h"

namespace tv::a11y {

// At session start, once the backend is up: starts everything when assistive
// technology is enabled, and does nothing otherwise.
void StartSession();
// At session end: stops the bridge (the application leaves the registry)
// and drops every object.
void EndSession();

// Tests: the next StartSession starts the accessible tree without the
// bridge, whatever the session says.
void ForceNextSessionWithoutBridge();
bool Running();
// The application object (borrowed; nullptr when not running).
AtkObject* Root();

}  // namespace tv::a11y
