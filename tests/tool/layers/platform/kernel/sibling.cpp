// Wrong: kernel and profile are on one level.
#include "platform/profile/profile.h"
