/*
 * Keeps the list of watchers and asks them in turn whether one takes a key. The list holds bare
 * pointers and deletes none; adding null or a watcher already listed does nothing.
 */
#include "platform/window/observer.h"

#include <algorithm>

namespace tv {
namespace {
std::vector<WindowObserver*> g_observers;
}  // namespace

void AddWindowObserver(WindowObserver* observer) {
    if (observer && std::find(g_observers.begin(), g_observers.end(), observer) == g_observers.end())
        g_observers.push_back(observer);
}
void RemoveWindowObserver(WindowObserver* observer) { std::erase(g_observers, observer); }
const std::vector<WindowObserver*>& WindowObservers() { return g_observers; }

bool ObserverTakesKey(const InputEvent& ev) {
    // A copy, since a watcher may add or remove watchers from inside keyEvent.
    const std::vector<WindowObserver*> now = g_observers;
    for (WindowObserver* o : now)
        if (o->keyEvent(ev)) return true;
    return false;
}

}  // namespace tv
