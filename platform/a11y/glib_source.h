// GLib's default main context as one more source of the backend's wait, so
// that the accessibility bridge's D-Bus traffic is served from the same one
// blocking poll as the display: prepare and query before the poll, check and
// dispatch after it.
#pragma once

#include <glib.h>

#include <functional>
#include <vector>

#include "platform/display/backend.h"

namespace tv::a11y {

class GMainContextSource final : public WaitSource {
public:
    // `beforeWait` runs at the start of every prepare (the accessibility
    // layer sends its queued events there, when the window layer is idle).
    GMainContextSource(GMainContext* context, std::function<void()> beforeWait);
    ~GMainContextSource() override;
    GMainContextSource(const GMainContextSource&) = delete;
    GMainContextSource& operator=(const GMainContextSource&) = delete;

    void prepare(std::vector<struct pollfd>& fds, int& timeoutMs) override;
    void dispatch(const std::vector<struct pollfd>& fds) override;

private:
    // Hands the poll's results (none when `fds` is null) to GLib; runs what is
    // ready when `run`.
    void finishCycle(const std::vector<struct pollfd>* fds, bool run);

    GMainContext* context_;
    std::function<void()> beforeWait_;
    bool owner_ = false;
    bool prepared_ = false;
    gint priority_ = 0;
    size_t base_ = 0;  // index of our first fd in the backend's array
    std::vector<GPollFD> fds_;
    gint count_ = 0;
};

}  // namespace tv::a11y
