/*
 * Keeps the list of connected external screens and the link from each screen to its window.
 * Connecting or disconnecting changes the list under its mutex and then posts a notification.
 * Lookups work on a copy of the list.
 */
#include "UIKit/UIExternalScreen.h"

#include <algorithm>
#include <mutex>

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIWindow.h"

namespace {

struct ConnectedExternalScreens {
    std::mutex mutex;
    std::vector<std::shared_ptr<UIExternalScreen>> screens;
};

ConnectedExternalScreens& connectedExternalScreens() {
    // Never deleted, so the list outlives other static objects at exit.
    static auto* connected = new ConnectedExternalScreens();
    return *connected;
}

}  // namespace

// Only the size is kept: bounds of (100, 50, 800, 600) become (0, 0, 800, 600). A scale that is
// not above 0 becomes 1.
UIExternalScreen::UIExternalScreen(CGRect bounds, CGFloat scale)
    : bounds_(CGRectMake(0, 0, bounds.size.width, bounds.size.height)), scale_(scale > 0 ? scale : 1) {}

void UIExternalScreen::setWindow(const std::shared_ptr<UIWindow>& window) {
    auto old = window_.lock();
    if (old == window) return;
    window_ = window;
    // Both draw again, at the scale of the screen they are on now.
    for (auto* changed : {old.get(), window.get()})
        if (changed) changed->layerTreeDidChange(changed->layer().get());
}

std::shared_ptr<UIExternalScreen> UIExternalScreen::showing(const UIWindow* window) {
    // Without this check nullptr would match the first screen that has no window.
    if (!window) return nullptr;
    for (auto& screen : connectedScreens())
        if (screen->window().get() == window) return screen;
    return nullptr;
}

std::vector<std::shared_ptr<UIScreen>> UIExternalScreen::screens() {
    std::vector<std::shared_ptr<UIScreen>> all{mainScreen()};
    for (auto& screen : connectedScreens()) all.push_back(screen);
    return all;
}

std::vector<std::shared_ptr<UIExternalScreen>> UIExternalScreen::connectedScreens() {
    auto& connected = connectedExternalScreens();
    std::lock_guard lock(connected.mutex);
    // Returns a copy, so callers can loop over it without the lock while screens come and go.
    return connected.screens;
}

std::shared_ptr<UIExternalScreen> UIExternalScreen::connect(CGRect bounds, CGFloat scale) {
    auto screen = std::make_shared<UIExternalScreen>(bounds, scale);
    {
        auto& connected = connectedExternalScreens();
        std::lock_guard lock(connected.mutex);
        connected.screens.push_back(screen);
    }
    // Posted after the lock is released, because an observer that asks for connectedScreens()
    // would otherwise deadlock.
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIScreenDidConnectNotification, screen);
    return screen;
}

void UIExternalScreen::disconnect(const std::shared_ptr<UIExternalScreen>& screen) {
    {
        auto& connected = connectedExternalScreens();
        std::lock_guard lock(connected.mutex);
        auto it = std::find(connected.screens.begin(), connected.screens.end(), screen);
        // A second disconnect of the same screen ends here, so its removal is announced once.
        if (it == connected.screens.end()) return;
        connected.screens.erase(it);
    }
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIScreenDidDisconnectNotification, screen);
}
