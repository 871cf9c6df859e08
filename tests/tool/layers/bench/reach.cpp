// Wrong: a benchmark includes the window manager's private header.
#include "platform/window/state.h"
