// What watchers above the window layer (the accessibility layer, the
// headless backend's records) learn of it: windows coming, going and showing,
// texts set and drawn, message boxes and modal loops, the focus and the
// active window. Every entry has an empty default, and without a watcher
// nothing is called at all. The calls come from the middle of window-layer
// work, so a watcher only notes what happened; it must not send messages,
// create or destroy windows from inside them. One entry may decide: a key
// that assistive technology takes for itself is not passed on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"
#include "platform/display/backend.h"

namespace tv {

// What a message box showed.
struct MessageBoxNote {
    std::string text;
    std::string title;
    USHORT style = 0;
    HWND owner = 0;
};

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
    // Every WinDrawText call, measuring ones (DT_QUERYEXTENT) included: the
    // window, the bytes, the rectangle and the flags as passed.
    virtual void drawTextCalled(HWND, std::string_view, const RECTL&, USHORT) {}
    virtual void focusChanged(HWND /*from*/, HWND /*to*/) {}
    virtual void activeChanged(HWND /*from*/, HWND /*to*/) {}
    // A control's own state changed: a check mark, a caret, a selection.
    virtual void controlChanged(HWND) {}
    // A message box comes up; its answer follows (message boxes nest, so
    // an answer belongs to the latest box not yet answered), with whether
    // it was given for want of one (the run ended).
    virtual void messageBoxShown(const MessageBoxNote&) {}
    virtual void messageBoxAnswered(USHORT /*result*/, bool /*byDefault*/) {}
    // A modal loop (dialog, message box, tracking) begins.
    virtual void modalLoopStarted() {}
    // A key press or release, before anything else sees it; true when the
    // watcher took it (it then goes nowhere, nor does the text it typed).
    virtual bool keyEvent(const InputEvent&) { return false; }
};

// The watchers of the session, in the order they came. The layer that adds
// one removes it before the session ends.
void AddWindowObserver(WindowObserver* observer);
void RemoveWindowObserver(WindowObserver* observer);
const std::vector<WindowObserver*>& WindowObservers();

// Calls `fn` on every watcher.
template <typename Fn>
inline void NotifyObserver(Fn&& fn) {
    const std::vector<WindowObserver*>& list = WindowObservers();
    if (list.empty()) return;
    const std::vector<WindowObserver*> now = list;  // a watcher may go meanwhile
    for (WindowObserver* o : now) fn(*o);
}

// Whether a watcher takes the key for itself (the first one asked that does).
bool ObserverTakesKey(const InputEvent& ev);

}  // namespace tv
