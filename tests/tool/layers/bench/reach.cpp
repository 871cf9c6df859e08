// Wrong: a benchmark includes the window layer's private header.
#include "platform/window/state.h"
