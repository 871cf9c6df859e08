// Message boxes (not built yet: every box fails with MBID_ERROR).
#include "platform/wm_state.h"
namespace tv::wm {
void ResetMessageBoxes() {}
bool AnswerTopMessageBox(USHORT) { return false; }
}  // namespace tv::wm
USHORT WinMessageBox(HWND, HWND, PCSZ, PCSZ, USHORT, USHORT) { return MBID_ERROR; }
