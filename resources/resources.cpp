// The program's resource table, served by the platform for module 0.
#include "platform/resources.h"
#include "resources/ids.h"
#include "resources/resource_data.h"

const tv::ResourceEntry tvResourceTable[] = {
    {RT_POINTER, ID_RESOURCE, kIconPointer, kIconPointerSize},
    {RT_DIALOG, IDD_SETTINGS, kSettingsDialog, kSettingsDialogSize},
};
const std::size_t tvResourceCount = sizeof(tvResourceTable) / sizeof(tvResourceTable[0]);
