// The clipboard (wl_data_device) and the primary selection
// (zwp_primary_selection_v1), both ways. Our own text is offered as UTF-8
// text and written to a requestor without blocking; a paste reads at most
// what the field holds, within a deadline, so a source that never finishes
// cannot hold the loop.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/display/wayland/wayland.h"
#include "platform/graphics/textcodec.h"

namespace tv::wl {
namespace {

// Shares text with other clients through two selections that work alike. A device announces an
// offer, its types gather in an Offer, and the selection event then hands it to the backend, which
// holds it until the next one. Setting a text stores a copy and claims the selection with a
// source; the copy is written when a client asks for it. Reading takes that copy while the source
// exists, and otherwise has the offer's owner write into a pipe.
constexpr uint64_t kReadTimeoutMs = 2000;
// In order of preference, which TextTypeOf() follows whatever order the offer used: one with
// STRING and UTF8_STRING is read as UTF8_STRING. Our sources announce the same list.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};

WaylandBackend* Self(void* data) { return static_cast<WaylandBackend*>(data); }

// Writes what the pipe takes at once, then closes it: our texts are short,
// and a requestor that does not read gets what fitted.
void SendText(const std::string& text, int fd) {
    // Without this a requestor that reads slowly would stall the event loop here; a full pipe now
    // makes write() fail and ends the loop.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t at = 0;
    while (at < text.size()) {
        ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += size_t(n);
    }
    // The end of file this gives is how the requestor knows the text is over.
    close(fd);
}

// Offers: the mime types an offer announced, kept on the offer's user data.
struct Offer {
    std::vector<std::string> types;
};

void DataOfferOffer(void* data, wl_data_offer*, const char* type) { static_cast<Offer*>(data)->types.push_back(type); }
void DataOfferAction(void*, wl_data_offer*, uint32_t) {}
const wl_data_offer_listener kDataOffer = {DataOfferOffer, DataOfferAction, DataOfferAction};

void PrimaryOfferOffer(void* data, zwp_primary_selection_offer_v1*, const char* type) {
    static_cast<Offer*>(data)->types.push_back(type);
}
const zwp_primary_selection_offer_v1_listener kPrimaryOffer = {PrimaryOfferOffer};

void DataDeviceOffer(void*, wl_data_device*, wl_data_offer* o) {
    // The types are announced right after this event, so the listener must be set here. The Offer
    // is deleted together with its wl_data_offer.
    wl_data_offer_add_listener(o, &kDataOffer, new Offer);
}
void DataDeviceEnter(void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* o) {
    // A drag and drop: not taken.
    if (o) {
        delete static_cast<Offer*>(wl_data_offer_get_user_data(o));
        wl_data_offer_destroy(o);
    }
}
void DataDeviceLeave(void*, wl_data_device*) {}
void DataDeviceMotion(void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void DataDeviceDrop(void*, wl_data_device*) {}
void DataDeviceSelection(void* data, wl_data_device*, wl_data_offer* o) { Self(data)->onClipboardOffer(o); }
const wl_data_device_listener kDataDevice = {DataDeviceOffer,  DataDeviceEnter, DataDeviceLeave,
                                             DataDeviceMotion, DataDeviceDrop,  DataDeviceSelection};

void PrimaryDeviceOffer(void*, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* o) {
    zwp_primary_selection_offer_v1_add_listener(o, &kPrimaryOffer, new Offer);
}
void PrimaryDeviceSelection(void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* o) {
    Self(data)->onPrimaryOffer(o);
}
const zwp_primary_selection_device_v1_listener kPrimaryDevice = {PrimaryDeviceOffer, PrimaryDeviceSelection};

void DataSourceTarget(void*, wl_data_source*, const char*) {}
// The type asked for is ignored: the same UTF-8 bytes go out for each type announced.
void DataSourceSend(void* data, wl_data_source*, const char*, int32_t fd) { Self(data)->sendClipboard(fd); }
void DataSourceCancelled(void* data, wl_data_source* s) { Self(data)->onClipboardCancelled(s); }
void DataSourceNothing(void*, wl_data_source*) {}
void DataSourceAction(void*, wl_data_source*, uint32_t) {}
const wl_data_source_listener kDataSource = {DataSourceTarget,  DataSourceSend,    DataSourceCancelled,
                                             DataSourceNothing, DataSourceNothing, DataSourceAction};

void PrimarySourceSend(void* data, zwp_primary_selection_source_v1*, const char*, int32_t fd) {
    Self(data)->sendPrimary(fd);
}
void PrimarySourceCancelled(void* data, zwp_primary_selection_source_v1* s) { Self(data)->onPrimaryCancelled(s); }
const zwp_primary_selection_source_v1_listener kPrimarySource = {PrimarySourceSend, PrimarySourceCancelled};

// The best text type an offer has, or nullptr.
const char* TextTypeOf(const Offer* o) {
    if (!o) return nullptr;
    for (const char* t : kTextTypes)
        if (std::find(o->types.begin(), o->types.end(), t) != o->types.end()) return t;
    return nullptr;
}

}  // namespace

// May be called again as the seat and managers turn up: each device is made once.
void WaylandBackend::bindSelections() {
    if (!seat_) return;
    if (dataManager_ && !dataDevice_) {
        dataDevice_ = wl_data_device_manager_get_data_device(dataManager_, seat_);
        wl_data_device_add_listener(dataDevice_, &kDataDevice, this);
    }
    if (primaryManager_ && !primaryDevice_) {
        primaryDevice_ = zwp_primary_selection_device_manager_v1_get_device(primaryManager_, seat_);
        zwp_primary_selection_device_v1_add_listener(primaryDevice_, &kPrimaryDevice, this);
    }
}

// Takes over the offer and frees the former one, its Offer first, since the pointer to that is
// read from the proxy. Null, sent when the selection is empty, just clears it.
void WaylandBackend::onClipboardOffer(wl_data_offer* o) {
    if (clipboardOffer_) {
        delete static_cast<Offer*>(wl_data_offer_get_user_data(clipboardOffer_));
        wl_data_offer_destroy(clipboardOffer_);
    }
    clipboardOffer_ = o;
}

void WaylandBackend::onPrimaryOffer(zwp_primary_selection_offer_v1* o) {
    if (primaryOffer_) {
        delete static_cast<Offer*>(zwp_primary_selection_offer_v1_get_user_data(primaryOffer_));
        zwp_primary_selection_offer_v1_destroy(primaryOffer_);
    }
    primaryOffer_ = o;
}

// Offers, sources and devices go before the managers they were made through.
void WaylandBackend::dropSelections() {
    onClipboardOffer(nullptr);
    onPrimaryOffer(nullptr);
    if (clipboardSource_) wl_data_source_destroy(clipboardSource_);
    if (primarySource_) zwp_primary_selection_source_v1_destroy(primarySource_);
    clipboardSource_ = nullptr;
    primarySource_ = nullptr;
    if (dataDevice_) wl_data_device_release(dataDevice_);
    if (primaryDevice_) zwp_primary_selection_device_v1_destroy(primaryDevice_);
    if (dataManager_) wl_data_device_manager_destroy(dataManager_);
    if (primaryManager_) zwp_primary_selection_device_manager_v1_destroy(primaryManager_);
}

void WaylandBackend::sendClipboard(int fd) { SendText(clipboard_, fd); }
void WaylandBackend::sendPrimary(int fd) { SendText(primary_, fd); }

// Another client took the selection.
void WaylandBackend::onClipboardCancelled(wl_data_source* s) {
    wl_data_source_destroy(s);
    // From here on readSelection() asks the new owner's offer instead of our copy.
    if (s == clipboardSource_) clipboardSource_ = nullptr;
}

void WaylandBackend::onPrimaryCancelled(zwp_primary_selection_source_v1* s) {
    zwp_primary_selection_source_v1_destroy(s);
    if (s == primarySource_) primarySource_ = nullptr;
}

// The copy is kept because nothing is sent yet: sendClipboard() writes it each time a client asks.
void WaylandBackend::setClipboardText(const std::string& text) {
    if (!dataDevice_) return;
    clipboard_ = text;
    if (clipboardSource_) wl_data_source_destroy(clipboardSource_);
    clipboardSource_ = wl_data_device_manager_create_data_source(dataManager_);
    wl_data_source_add_listener(clipboardSource_, &kDataSource, this);
    for (const char* t : kTextTypes) wl_data_source_offer(clipboardSource_, t);
    // The serial ties the claim to the last press; a compositor may ignore a claim whose serial is
    // stale.
    wl_data_device_set_selection(dataDevice_, clipboardSource_, inputSerial_);
    flush();
}

void WaylandBackend::setPrimaryText(const std::string& text) {
    if (!primaryDevice_) return;
    primary_ = text;
    if (primarySource_) zwp_primary_selection_source_v1_destroy(primarySource_);
    primarySource_ = zwp_primary_selection_device_manager_v1_create_source(primaryManager_);
    zwp_primary_selection_source_v1_add_listener(primarySource_, &kPrimarySource, this);
    for (const char* t : kTextTypes) zwp_primary_selection_source_v1_offer(primarySource_, t);
    zwp_primary_selection_device_v1_set_selection(primaryDevice_, primarySource_, inputSerial_);
    flush();
}

// Blocks for up to about two seconds when another client owns the text. On false, out is left
// untouched.
bool WaylandBackend::readSelection(Selection which, size_t maxBytes, std::string* out) {
    if (!out) return false;
    const bool clip = which == Selection::Clipboard;
    // Our own text is read without asking the compositor (which would ask us).
    if (clip ? clipboardSource_ != nullptr : primarySource_ != nullptr) {
        // The cut counts bytes and can split a character: the first 3 bytes of abé end in half of
        // é, which the trim is for.
        std::string t = (clip ? clipboard_ : primary_).substr(0, maxBytes);
        TrimPartialUtf8(t);
        *out = t;
        return true;
    }
    const char* type = nullptr;
    if (clip && clipboardOffer_) type = TextTypeOf(static_cast<Offer*>(wl_data_offer_get_user_data(clipboardOffer_)));
    if (!clip && primaryOffer_)
        type = TextTypeOf(static_cast<Offer*>(zwp_primary_selection_offer_v1_get_user_data(primaryOffer_)));
    if (!type) return false;
    int p[2];
    // Close-on-exec keeps a child process from holding the write end open, which would hide the
    // end of file; non-blocking keeps read() from waiting past the deadline.
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (clip)
        wl_data_offer_receive(clipboardOffer_, type, p[1]);
    else
        zwp_primary_selection_offer_v1_receive(primaryOffer_, type, p[1]);
    // The request has its own duplicate of the write end. Ours must go, or read() would never see
    // the end.
    close(p[1]);
    // Unsent, the request would sit in our buffer while poll() waits for an answer to it.
    flush();
    // Only the pipe is waited on: its writer is another client, which the
    // compositor has already asked.
    const uint64_t deadline = nowMs() + kReadTimeoutMs;
    std::string data;
    bool ended = false;
    while (data.size() < maxBytes) {
        const uint64_t now = nowMs();
        if (now >= deadline) break;
        pollfd fd{p[0], POLLIN, 0};
        // Waits just for what is left: 1500 ms in, at most 500 more, so a source that trickles
        // gets no extra time.
        if (poll(&fd, 1, int(deadline - now)) <= 0) break;
        char buf[4096];
        ssize_t n = read(p[0], buf, std::min(sizeof buf, maxBytes - data.size()));
        if (n == 0) {
            ended = true;
            break;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            break;
        }
        data.append(buf, size_t(n));
    }
    close(p[0]);
    // Text cut short by the deadline or an error still counts if any came. An empty text that
    // ended properly is true and empty, and so is a limit of 0.
    if (!ended && data.size() < maxBytes && data.empty()) return false;  // no answer in time
    TrimPartialUtf8(data);
    *out = data;
    return true;
}

}  // namespace tv::wl
