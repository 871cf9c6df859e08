// Wrong: graphics lies below the window manager.
#include "platform/graphics/canvas.h"
#include "platform/window/window.h"
