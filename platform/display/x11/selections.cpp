// The clipboard: reading the CLIPBOARD and PRIMARY selections (UTF8_STRING,
// else STRING; incremental transfers read only as far as needed), owning
// CLIPBOARD for text the program copies and PRIMARY for text selected in a
// field, and handing the copied text to a clipboard manager (SAVE_TARGETS)
// before the program ends.
#include "platform/display/x11/x11.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

#include "platform/display/x11/selection_text.h"
#include "platform/graphics/textcodec.h"

namespace tv::x11 {
namespace {

constexpr uint64_t kReadTimeoutMs = 2000;
constexpr uint64_t kSaveTimeoutMs = 2000;

}  // namespace

// Waits for an event of `type` for window `w`, leaving every other event
// queued for the main loop.
bool X11Backend::waitForWindowEvent(Window w, int type, XEvent* out, uint64_t deadlineMs) {
    for (;;) {
        XFlush(dpy_);  // before the look: flushing may take the event in
        if (XCheckTypedWindowEvent(dpy_, w, type, out)) return true;
        uint64_t now = nowMs();
        if (now >= deadlineMs) return false;
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, int(std::min<uint64_t>(deadlineMs - now, 1000)));
        XEventsQueued(dpy_, QueuedAfterReading);
    }
}

ReplyType X11Backend::replyType(Atom type) const {
    return type == a_.UTF8_STRING ? ReplyType::Utf8 : type == XA_STRING ? ReplyType::Latin1 : ReplyType::Other;
}

// An incremental transfer: each deletion of the property asks for the next
// piece, an empty piece ends it. Only what fits is kept; the rest is still
// taken (deleted unread) so that the owner finishes instead of waiting or
// failing on a window that went away. A piece that is not text of one type
// refuses the whole transfer.
bool X11Backend::readIncremental(Window req, size_t maxBytes, uint64_t deadline, std::string* data, ReplyType* type) {
    XEvent pe;
    // The owner's setting of the INCR property came before its answer.
    while (XCheckTypedWindowEvent(dpy_, req, PropertyNotify, &pe)) {}
    XDeleteProperty(dpy_, req, a_.TV_SELECTION);
    bool first = true;
    for (;;) {
        if (!waitForWindowEvent(req, PropertyNotify, &pe, deadline)) return !first && data->size() >= maxBytes;
        if (pe.xproperty.atom != a_.TV_SELECTION || pe.xproperty.state != PropertyNewValue) continue;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* q = nullptr;
        const size_t room = maxBytes - std::min(maxBytes, data->size());
        if (XGetWindowProperty(dpy_, req, a_.TV_SELECTION, 0, long(room / 4 + 1), False, AnyPropertyType, &actual,
                               &format, &count, &after, &q) != Success)
            return false;
        XDeleteProperty(dpy_, req, a_.TV_SELECTION);
        const ReplyType t = replyType(actual);
        // count + after: bytes when format is 8; only compared with 0 otherwise.
        const Piece piece = actual == None ? Piece::Refused : ClassifyPiece(t, format, count + after);
        if (piece == Piece::Text && (first || t == *type)) {
            data->append(reinterpret_cast<char*>(q), std::min<size_t>(count, room));
            *type = t;
            first = false;
        } else if (piece == Piece::End && !first && t == *type) {
            if (q) XFree(q);
            return true;
        } else if (piece == Piece::End && first) {
            if (q) XFree(q);
            *type = t;
            return true;  // an empty text
        } else if (actual != None) {
            if (q) XFree(q);
            return false;  // not text, or text of another type
        }
        if (q) XFree(q);
    }
}

bool X11Backend::readSelection(Selection which, size_t maxBytes, std::string* out) {
    if (!out) return false;
    const Atom sel = which == Selection::Clipboard ? a_.CLIPBOARD : XA_PRIMARY;
    // Our own text is read without asking the server (which would ask us).
    if (const std::optional<std::string>& own = *offerOf(sel)) {
        std::string t = own->substr(0, maxBytes);
        TrimPartialUtf8(t);
        *out = t;
        return true;
    }
    if (XGetSelectionOwner(dpy_, sel) == None) return false;

    // A requestor window of its own for each read, so that nothing of an
    // earlier transfer that ran out of time reaches this one.
    XSetWindowAttributes wa{};
    wa.event_mask = PropertyChangeMask;
    Window req = XCreateWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &wa);
    const uint64_t deadline = nowMs() + kReadTimeoutMs;
    bool ok = false;
    std::string data;
    ReplyType type = ReplyType::Other;
    for (Atom target : {a_.UTF8_STRING, Atom(XA_STRING)}) {
        XConvertSelection(dpy_, sel, target, a_.TV_SELECTION, req, lastTime_);
        XEvent e;
        if (!waitForWindowEvent(req, SelectionNotify, &e, deadline)) break;  // no answer: give up
        if (e.xselection.property == None) continue;                         // refused: try the next
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* p = nullptr;
        const long longs = long(std::min<size_t>(maxBytes / 4 + 1, 1 << 20));
        if (XGetWindowProperty(dpy_, req, a_.TV_SELECTION, 0, longs, False, AnyPropertyType, &actual, &format, &count,
                               &after, &p) != Success)
            break;
        if (actual == a_.INCR) {
            if (p) XFree(p);
            data.clear();
            ok = readIncremental(req, maxBytes, deadline, &data, &type);
            break;
        }
        type = replyType(actual);
        const bool text = ClassifyPiece(type, format, count + after) != Piece::Refused;
        if (p && text) data.assign(reinterpret_cast<char*>(p), std::min<size_t>(count, maxBytes));
        if (p) XFree(p);
        XDeleteProperty(dpy_, req, a_.TV_SELECTION);
        if (!text) continue;
        ok = true;
        break;
    }
    XDestroyWindow(dpy_, req);
    XFlush(dpy_);
    if (!ok) return false;
    *out = SelectionText(type, data, maxBytes);
    return true;
}

std::optional<std::string>* X11Backend::offerOf(Atom selection) {
    return selection == a_.CLIPBOARD ? &clipboard_ : selection == XA_PRIMARY ? &primary_ : nullptr;
}

void X11Backend::offer(Atom selection, const std::string& text) {
    XSetSelectionOwner(dpy_, selection, helper_, lastTime_);
    std::optional<std::string>& offered = *offerOf(selection);
    if (XGetSelectionOwner(dpy_, selection) == helper_)
        offered = text;
    else
        offered.reset();
    XFlush(dpy_);
}

void X11Backend::setClipboardText(const std::string& text) { offer(a_.CLIPBOARD, text); }

void X11Backend::setPrimaryText(const std::string& text) { offer(XA_PRIMARY, text); }

// Another program took the selection.
void X11Backend::onSelectionClear(const XSelectionClearEvent& c) {
    if (c.window != helper_) return;
    if (std::optional<std::string>* offered = offerOf(c.selection)) offered->reset();
}

void X11Backend::onSelectionRequest(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = None;
    const Atom prop = r.property == None ? r.target : r.property;
    const std::optional<std::string>* offered = offerOf(r.selection);
    if (offered && *offered) {
        const std::string& text = **offered;
        if (r.target == a_.TARGETS) {
            long targets[] = {long(a_.TARGETS), long(a_.UTF8_STRING), long(XA_STRING), long(a_.TEXT)};
            XChangeProperty(dpy_, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 4);
            reply.property = prop;
        } else if (r.target == a_.UTF8_STRING || r.target == a_.TEXT) {
            XChangeProperty(dpy_, r.requestor, prop, a_.UTF8_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
            reply.property = prop;
        } else if (r.target == XA_STRING) {
            // Latin-1: what it cannot hold becomes '?'.
            std::string latin;
            for (size_t i = 0; i < text.size();) {
                const char32_t c = NextChar(text, i);
                latin.push_back(c < 0x100 ? char(c) : '?');
            }
            XChangeProperty(dpy_, r.requestor, prop, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin.data()), int(latin.size()));
            reply.property = prop;
        }
    }
    XSendEvent(dpy_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy_);
}

// What we copied stays available after the end where a clipboard manager
// runs: it is asked to take the text over, and is answered until it has.
void X11Backend::saveClipboardForManager() {
    if (!clipboard_ || XGetSelectionOwner(dpy_, a_.CLIPBOARD) != helper_) return;
    if (XGetSelectionOwner(dpy_, a_.CLIPBOARD_MANAGER) == None) return;
    XConvertSelection(dpy_, a_.CLIPBOARD_MANAGER, a_.SAVE_TARGETS, a_.TV_SAVE, helper_, lastTime_);
    const uint64_t deadline = nowMs() + kSaveTimeoutMs;
    for (;;) {
        XEvent e;
        XFlush(dpy_);  // before the look: flushing may take the events in
        if (XCheckTypedEvent(dpy_, SelectionRequest, &e)) {
            onSelectionRequest(e.xselectionrequest);
            continue;
        }
        if (XCheckTypedWindowEvent(dpy_, helper_, SelectionNotify, &e)) return;
        uint64_t now = nowMs();
        if (now >= deadline) return;
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, int(deadline - now));
        XEventsQueued(dpy_, QueuedAfterReading);
    }
}

}  // namespace tv::x11
