// Wrong: one backend includes another.
#include "platform/display/backend.h"
#include "platform/display/headless/headless.h"
