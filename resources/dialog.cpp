// The settings dialog template, serialised from its item table at compile time.
#include "resources/dialog_template.h"
#include "resources/resource_data.h"

const BYTE* const kSettingsDialog = tvres::kSettingsDialogTemplate.data();
const ULONG kSettingsDialogSize = tvres::kSettingsDialogBytes;
