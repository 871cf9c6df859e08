// The accessible tree: which windows assistive technology sees, in what role,
// under which parent, with which name, text and relations; one ATK object per
// such window, made on first use; and the events that keep a screen reader up
// to date, noted while the window layer works and sent when it next waits.
#pragma once

#include <atk/atk.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"
#include "platform/window/observer.h"

namespace tv::a11y {

enum class Role {
    Hidden,  // not shown to assistive technology (background rectangles, the tracking outline)
    Frame,   // a main window
    Dialog,  // a dialog
    Alert,   // a message box
    Saying,  // a window that draws its own text (the main window's client): a live label
    Label,   // a static text
    Panel,   // a group box
    Icon,    // a static icon
    PushButton,
    CheckBox,
    RadioButton,
    Entry,  // a one-line entry field
};

Role RoleOf(HWND hwnd);
// The active window and the focused window as assistive technology sees
// them: none while the desktop's keyboard focus is with another program.
HWND ReallyActive();
HWND ReallyFocused();
AtkRole AtkRoleOf(Role role);
bool IsFocusable(Role role);

class Tree final : public WindowObserver {
public:
    Tree();
    ~Tree() override;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    AtkObject* root() const { return root_; }
    // The object of a window (borrowed; made on first use), nullptr for a
    // window that is gone or hidden from assistive technology.
    AtkObject* object(HWND hwnd);
    // Structure: 0 stands for the application (the root).
    std::vector<HWND> children(HWND parent) const;
    HWND parent(HWND hwnd) const;
    int indexInParent(HWND hwnd) const;

    std::string name(HWND hwnd) const;
    // The text of labels, sayings and entry fields (UTF-8).
    std::string text(HWND hwnd) const;
    // The application's name: the class of the main window's client.
    std::string applicationName() const;
    // The static text an entry field is labelled by (0: none), and back.
    HWND labelOf(HWND hwnd) const;
    HWND labelledBy(HWND label) const;
    // The radio buttons of a radio button's group (itself included).
    std::vector<HWND> radioGroup(HWND hwnd) const;

    // Sends the events noted since the last call.
    void flush();

    // WindowObserver
    void windowDestroyed(HWND hwnd) override;
    void windowShown(HWND hwnd, bool shown) override;
    void windowTextChanged(HWND hwnd) override;
    void textDrawn(HWND hwnd, std::string_view text) override;
    void focusChanged(HWND from, HWND to) override;
    void activeChanged(HWND from, HWND to) override;
    void controlChanged(HWND hwnd) override;
    bool keyEvent(const InputEvent& ev) override;

private:
    HWND container(HWND hwnd) const;
    void flushTopLevels();
    void flushTexts();
    void flushControls();

    AtkObject* root_ = nullptr;
    std::map<HWND, AtkObject*> objects_;  // one reference each
    std::map<HWND, std::string> drawn_;   // the last text each self-drawing window drew
    std::vector<HWND> published_;         // the root's children as assistive technology knows them
    std::map<HWND, AtkObject*> dead_;     // objects of destroyed windows, until the next flush
    std::set<HWND> texts_;                // windows whose text may have changed
    std::set<HWND> controls_;             // controls whose state may have changed
    bool topsDirty_ = false;
    bool focusDirty_ = false;
    HWND shownFocus_ = 0;  // the focused control as last announced
    bool activeDirty_ = false;
    HWND shownActive_ = 0;  // the active window as last announced
};

}  // namespace tv::a11y
