// Right: the program uses the API and the resources.
#include "platform/api.h"
#include "platform/resources.h"
