// Placeholder until the settings dialog template lands: an empty resource.
#include "resources/resource_data.h"

const BYTE kSettingsDialog[1] = {0};
const ULONG kSettingsDialogSize = 0;
