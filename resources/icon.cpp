// Placeholder until the icon picture and its generator land: an empty resource.
#include "resources/resource_data.h"

const BYTE kIconPointer[1] = {0};
const ULONG kIconPointerSize = 0;
