// Right: the window layer uses the seam and the look.
#include "platform/api.h"
#include "platform/display/backend.h"
#include "platform/look/look.h"
