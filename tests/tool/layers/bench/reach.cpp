// Wrong: a benchmark includes the window manager's private header.
#include "platform/wm/state.h"
