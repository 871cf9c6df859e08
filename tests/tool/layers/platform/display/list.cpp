// Right: the backend list names the backends.
#include "platform/display/headless/headless.h"
#include "platform/display/x11/x11.h"
