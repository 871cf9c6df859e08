// Right: the window manager uses the seam and the look.
#include "platform/display/backend.h"
#include "platform/look/look.h"
#include "platform/api.h"
