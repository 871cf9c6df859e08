// The built-in window classes, registered from this one list when a session
// opens (WinInitialize).
#include "platform/controls/controls.h"
#include "platform/window/window.h"

namespace tv {

void RegisterControlClasses() {
    static const struct {
        USHORT number;
        PFNWP proc;
    } kClasses[] = {
        {WC_FRAME_NUM, controls::FrameProc},
        {WC_STATIC_NUM, controls::StaticProc},
        {WC_BUTTON_NUM, controls::ButtonProc},
        {WC_ENTRYFIELD_NUM, controls::EntryProc},
    };
    for (const auto& c : kClasses) RegisterPredefinedClass(c.number, c.proc);
}

}  // namespace tv
