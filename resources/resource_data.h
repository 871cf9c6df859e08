// The bytes of the program's resources, defined by the resource sources.
#pragma once

#include "platform/api.h"

extern const BYTE kIconPointer[];  // RT_POINTER ID_RESOURCE, bitmap-array pointer format
extern const ULONG kIconPointerSize;
// RT_DIALOG IDD_SETTINGS, binary dialog template; a pointer because its bytes
// are built by constexpr code (resources/dialog_template.h).
extern const BYTE* const kSettingsDialog;
extern const ULONG kSettingsDialogSize;
