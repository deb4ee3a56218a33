// The window host's side of the desktop accessibility bridge: where the screen's elements come from,
// where the window sits on the desktop, and how an element is used.
#include <SDL2/SDL.h>

#include <cstdio>

#include "Foundation/NSRunLoop.h"
#include "Hosts/AtkBridge.h"
#include "Hosts/WindowHost.h"
#include "UIKit/UIWindow.h"

namespace {

// PROVISIONAL: replaced by the screen reader's reading order.
void collectElements(UIView* view, std::vector<AtkBridgeElement>* elements) {
    if (view->isHidden() || view->alpha() <= 0.01) return;
    if (view->isAccessibilityElement()) {
        AtkBridgeElement element;
        element.object = view->sharedView();
        element.label = view->accessibilityLabel();
        element.value = view->accessibilityValue();
        element.hint = view->accessibilityHint();
        element.identifier = view->accessibilityIdentifier();
        element.traits = view->accessibilityTraits();
        element.frame = view->accessibilityFrame();
        elements->push_back(std::move(element));
        return;
    }
    for (const auto& subview : view->subviews()) collectElements(subview.get(), elements);
}

}  // namespace

void WindowHost::startAccessibility() {
    AtkBridgeSource source;
    source.read = [] {
        std::vector<AtkBridgeElement> elements;
        if (UIWindow* key = UIWindow::keyWindow()) collectElements(key, &elements);
        return elements;
    };
    source.activate = [](const std::shared_ptr<NSObject>&) { return false; };
    source.placement = [this] {
        AtkBridgeSource::Placement placement;
        if (!window_) return placement;
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &width, &height);
        UIWindow* key = UIWindow::keyWindow();
        const CGSize size = key ? key->bounds().size : CGSize{};
        placement.origin = {static_cast<CGFloat>(x), static_cast<CGFloat>(y)};
        placement.scale = size.width > 0 ? width / size.width : 1;
        placement.size = size;
        return placement;
    };
    source.later = [](std::function<void()> block) { NSRunLoop::mainRunLoop()->performBlock(std::move(block)); };

    std::string reason;
    accessibility_ = AtkBridge::start(std::move(source), options_.title, &reason);
    if (!accessibility_) std::fprintf(stderr, "movie-browser: desktop accessibility is off: %s\n", reason.c_str());
}
