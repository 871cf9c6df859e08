// The dialog manager's entries for the dialog layer itself: a frame window
// with its controls, however it was built (from a template by WinDlgBox, or
// by WinMessageBox), becomes a dialog and runs modally with the dialog's
// keyboard rules.
#pragma once

#include <functional>
#include <string>

#include "platform/api.h"

namespace tv::dialog {

struct DialogOptions {
    // The button Esc and a close request press; 0: the button with id
    // DID_CANCEL, else the push button labelled "Cancel".
    USHORT cancelId = 0;
    // A letter key presses the push button whose label starts with it.
    bool pressByInitial = false;
    // What Ctrl+C and Ctrl+Insert copy (a message box's text); empty: nothing.
    std::string copyText;
    // Lays the dialog out again at a new resolution (the system font and the
    // scale factor changed while it is up); none: it is only painted again.
    std::function<void(HWND)> layOut;
};

// Makes `hwndDlg` (a frame) a dialog with the dialog procedure `dlgProc`.
void AttachDialog(HWND hwndDlg, PFNWP dlgProc, HWND owner, const DialogOptions& options = {});
// Shows the dialog, runs it until it is dismissed and destroys it. The value
// given to WinDismissDlg, or 0 when the loop ended without one (a quit); in
// `dismissed` whether WinDismissDlg ended it.
USHORT RunDialog(HWND hwndDlg, bool* dismissed = nullptr);
// The push button Enter presses while the focus is on no push button
// (BS_DEFAULT, else the first push button that starts a group), or 0.
HWND DefaultPushButton(HWND hwndDlg);

}  // namespace tv::dialog
