// The program's resource table. Entries are added as the resources exist.
#include "platform/resources.h"

const tv::ResourceEntry tvResourceTable[] = {
    {0, 0, nullptr, 0},
};
const std::size_t tvResourceCount = 0;
