// The look of the platform in one place: every colour and metric that the
// window layer, the controls, the dialogs and the message boxes draw with.
// Change the look here and nowhere else.
//
// Metrics are given at 96 dpi; Scaled() multiplies them by the session's
// scale factor (dpi / 96, at least 1; 1.5 at 144 dpi), so that boxes, marks
// and icons grow with the text. Lines (borders, rings, the tracking outline,
// focus dots) are Scale() pixels wide: the factor rounded, at least 1.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/api.h"
#include "platform/graphics/canvas.h"

namespace tv::look {

// ---------------------------------------------------------------- scale
// Sets the scale factor from the screen's resolution (WinInitialize does).
void SetScaleFromDpi(int dpi);
double Factor();
int Scale();
int Scaled(int px);

// ---------------------------------------------------------------- colours
// The CLR_* colour indices of the drawing services.
uint32_t ColorOfIndex(LONG clr);

// The colours of windows, dialogs and controls, in the normal look or in the
// high-contrast one the desktop asks for (SetContrast).
struct Palette {
    uint32_t border;      // the thin border of a main window (FS_BORDER)
    uint32_t face;        // dialogs, panels and button faces
    uint32_t highlight;   // lit edges
    uint32_t shadow;      // shaded edges, halftone dots
    uint32_t darkShadow;  // outer shaded edges
    uint32_t text;
    uint32_t field;  // entry field and check box wells
    // The edges of entry fields, check boxes and radio buttons against the
    // face they sit on: 3:1 at least (7:1 in high contrast).
    uint32_t fieldEdge;
    uint32_t selection;   // selected text background
    LONG selectedText;    // its text, as a CLR_* index
    uint32_t background;  // CLR_BACKGROUND: main windows
    uint32_t neutral;     // CLR_NEUTRAL and CLR_DEFAULT: their text
};

enum class Contrast {
    Normal,
    BlackOnWhite,  // high contrast
    WhiteOnBlack,  // high contrast, inverse
};
// Whether a desktop theme's name asks for high contrast, as GTK's themes are
// named ("HighContrast", "HighContrastInverse"; GTK_THEME may add ":dark").
Contrast ContrastOfTheme(std::string_view themeName);
void SetContrast(Contrast contrast);
Contrast CurrentContrast();
const Palette& Colors();

// Message box icons: the disc of the question and information icons, the
// stop sign, the warning triangle with its edge, and the marks on them, in
// the look of now. In high contrast the discs are the text's colour with
// their marks in the face's, and the triangle is the face within an edge of
// the text's colour with its mark in it: the only colours of the dialog.
struct IconColors {
    uint32_t info;
    uint32_t stop;
    uint32_t warning;
    uint32_t warningEdge;
    uint32_t mark;
    uint32_t warningMark;
};
const IconColors& Icons();

// The outline of rectangle tracking: a middle grey stays visible on dark and
// on light desktops alike.
constexpr uint32_t kTrackOutline = Argb(128, 128, 128);

// The desktop behind the windows in headless screenshots.
constexpr uint32_t kDesktop = Argb(58, 110, 140);

// ---------------------------------------------------------------- metrics (96 dpi)
constexpr int kBorderWidth = 1;     // FS_BORDER
constexpr int kDlgBorderWidth = 3;  // FS_DLGBORDER: dark line, lit ring, shaded ring
constexpr int kFieldMargin = 3;     // ES_MARGIN: a 1-pixel edge and 2 pixels of space
constexpr int kCheckBox = 13;       // largest check box and radio button
constexpr int kCheckGap = 5;        // between the box and its label
constexpr int kGroupTextInset = 6;  // group box title from the left edge
constexpr int kPushFocusInset = 3;  // dotted focus rectangle inside a push button's face

// A second press of the same button within this time and this distance (in
// screen pixels, either way) of the first is a double click.
constexpr uint64_t kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

// Message boxes, in pixels at 96 dpi.
constexpr int kBoxPad = 14;   // around the body and the button row
constexpr int kBoxIcon = 32;  // icon size
constexpr int kBoxGap = 10;   // icon to text, button to button
constexpr int kBoxMaxTextWidth = 420;
constexpr int kBoxMinWidth = 260;
constexpr int kBoxButtonMinWidth = 76;
constexpr int kBoxButtonPadX = 28;  // label width plus this
constexpr int kBoxButtonPadY = 12;  // line height plus this
constexpr int kBoxTitleGap = 8;     // caption above the body

}  // namespace tv::look
