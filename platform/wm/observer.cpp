/*
 * Keeps the one observer pointer NotifyObserver reads; replacing it deletes nothing.
 */
#include "platform/wm/observer.h"

namespace tv {
namespace {
WindowObserver* g_observer = nullptr;
}  // namespace

void SetWindowObserver(WindowObserver* observer) { g_observer = observer; }
WindowObserver* CurrentWindowObserver() { return g_observer; }

}  // namespace tv
