/*
 * Runs a GLib main context inside a poll loop that belongs to the caller, one cycle per wait.
 * prepare appends the context's descriptors to the caller's array and shortens its timeout;
 * dispatch reads the results back from the same positions and runs what is ready. prepared_ marks
 * a cycle that finishCycle has yet to close. While another thread owns the context no cycle opens,
 * and each prepare tries again to acquire it.
 */
#include "platform/a11y/glib_source.h"

#include <poll.h>

#include <utility>

namespace tv::a11y {

GMainContextSource::GMainContextSource(GMainContext* context, std::function<void()> beforeWait)
    : context_(g_main_context_ref(context)), beforeWait_(std::move(beforeWait)) {
    owner_ = g_main_context_acquire(context_);
}

GMainContextSource::~GMainContextSource() {
    if (prepared_) finishCycle(nullptr, false);
    if (owner_) g_main_context_release(context_);
    g_main_context_unref(context_);
}

void GMainContextSource::prepare(std::vector<struct pollfd>& fds, int& timeoutMs) {
    if (beforeWait_) beforeWait_();
    if (!owner_) owner_ = g_main_context_acquire(context_);
    if (!owner_) return;  // another thread runs this context
    // A cycle whose poll was never reported is closed as a poll that saw nothing.
    if (prepared_) finishCycle(nullptr, true);
    if (g_main_context_prepare(context_, &priority_)) {
        timeoutMs = 0;  // something is ready now
    }
    gint timeout = -1;
    if (fds_.empty()) fds_.resize(4);
    for (;;) {
        count_ = g_main_context_query(context_, priority_, &timeout, fds_.data(), gint(fds_.size()));
        // The query returns the number of descriptors it needs, even above the room given, so a
        // larger count means grow and ask again.
        if (count_ <= gint(fds_.size())) break;
        fds_.resize(size_t(count_));
    }
    prepared_ = true;
    base_ = fds.size();
    for (gint i = 0; i < count_; ++i) {
        struct pollfd p {};
        p.fd = fds_[size_t(i)].fd;
        p.events = short(fds_[size_t(i)].events);
        fds.push_back(p);
    }
    if (timeout >= 0 && (timeoutMs < 0 || timeout < timeoutMs)) timeoutMs = timeout;
}

void GMainContextSource::dispatch(const std::vector<struct pollfd>& fds) {
    if (!prepared_) return;
    finishCycle(&fds, true);
}

void GMainContextSource::finishCycle(const std::vector<struct pollfd>* fds, bool run) {
    for (gint i = 0; i < count_; ++i) {
        const size_t at = base_ + size_t(i);
        fds_[size_t(i)].revents = (fds && at < fds->size()) ? gushort((*fds)[at].revents) : 0;
    }
    // Cleared before dispatching, so that a callback that waits again opens a fresh cycle.
    prepared_ = false;
    if (g_main_context_check(context_, priority_, fds_.data(), count_) && run) g_main_context_dispatch(context_);
}

}  // namespace tv::a11y
