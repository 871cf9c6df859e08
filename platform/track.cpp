// Rectangle tracking (not built yet: every track fails).
#include "platform/wm_state.h"
BOOL WinTrackRect(HWND, HPS, TRACKINFO*) { return FALSE; }
