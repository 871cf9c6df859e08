// What a watcher above the window manager (the accessibility layer) learns of
// it: windows coming, going and showing, texts set and drawn, the focus and
// the active window. Every entry has an empty default, and without a watcher
// nothing is called at all. The calls come from the middle of window-manager
// work, so a watcher only notes what happened; it must not send messages,
// create or destroy windows from inside them. One entry may decide: a key
// that assistive technology takes for itself is not passed on.
#pragma once

#include <string_view>

#include "platform/api.h"
#include "platform/display/backend.h"

namespace tv {

class WindowObserver {
public:
    virtual ~WindowObserver() = default;
    // After WM_CREATE succeeded.
    virtual void windowCreated(HWND) {}
    // Before the window is removed (its children are already gone).
    virtual void windowDestroyed(HWND) {}
    virtual void windowShown(HWND, bool) {}
    virtual void windowTextChanged(HWND) {}
    // A window drew a line of text (WinDrawText), clipped or not.
    virtual void textDrawn(HWND, std::string_view) {}
    virtual void focusChanged(HWND /*from*/, HWND /*to*/) {}
    virtual void activeChanged(HWND /*from*/, HWND /*to*/) {}
    // A control's own state changed: a check mark, a caret, a selection.
    virtual void controlChanged(HWND) {}
    // A key press or release, before anything else sees it; true when the
    // watcher took it (it then goes nowhere, nor does the text it typed).
    virtual bool keyEvent(const InputEvent&) { return false; }
};

// The one watcher of the session (nullptr: none). The layer that installs it
// removes it before the session ends.
void SetWindowObserver(WindowObserver* observer);
WindowObserver* CurrentWindowObserver();

// Calls `fn` on the watcher when there is one.
template <typename Fn>
inline void NotifyObserver(Fn&& fn) {
    if (WindowObserver* o = CurrentWindowObserver()) fn(*o);
}

}  // namespace tv
