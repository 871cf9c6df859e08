// Wrong: the program reaches past the API.
#include "platform/api.h"
#include "platform/window/window.h"
