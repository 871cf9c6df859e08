// Wrong: kernel and graphics are on one level.
#include "platform/graphics/canvas.h"
