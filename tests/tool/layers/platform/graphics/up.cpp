// Wrong: graphics lies below the window layer.
#include "platform/graphics/canvas.h"
#include "platform/window/window.h"
