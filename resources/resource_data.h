// The bytes of the program's resources, defined by the resource sources.
#pragma once

#include "platform/api.h"

extern const BYTE kIconPointer[];  // RT_POINTER ID_RESOURCE, bitmap-array pointer format
extern const ULONG kIconPointerSize;
extern const BYTE kSettingsDialog[];  // RT_DIALOG IDD_SETTINGS, binary dialog template
extern const ULONG kSettingsDialogSize;
