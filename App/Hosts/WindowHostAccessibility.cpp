// The window host's side of the desktop accessibility bridge: the screen as the screen reader reads
// it, where the window sits on the desktop, how an element is used, and which notifications make the
// bridge read again or speak.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>

#include "Foundation/NSRunLoop.h"
#include "Hosts/AtkBridge.h"
#include "Hosts/WindowHost.h"
#include "UIKit/Accessibility/UIAccessibility.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UIWindow.h"

namespace {

// The grouping parents and element containers between an element and where reading starts, as the
// reader counts them for an element's depth, outermost first.
std::vector<UIAccessibilityReadElement> readingGroupsOf(const NSObject& element) {
    std::vector<UIAccessibilityReadElement> groups;
    UIWindow* window = UIWindow::keyWindow();
    if (!window) return groups;
    const UIView* root = UIAccessibilityReadingRoot(*window);
    const UIAccessibilityProtocol* ax = UIAccessibilityOf(&element);
    NSObject* container = ax ? ax->accessibilityContainer() : nullptr;
    for (int guard = 0; container && container != root && guard < 256; ++guard) {
        const UIAccessibilityProtocol* containerAx = UIAccessibilityOf(container);
        if (!containerAx) break;
        const auto* view = dynamic_cast<const UIView*>(container);
        const bool groupsElements =
            containerAx->accessibilityElementCount() > 0 || (view && view->_accessibilityServesAsContainingParentForOrdering());
        if (auto shared = container->weak_from_this().lock(); shared && groupsElements)
            groups.push_back(UIAccessibilityDescribeElement(shared, root));
        container = containerAx->accessibilityContainer();
    }
    std::reverse(groups.begin(), groups.end());
    return groups;
}

}  // namespace

void WindowHost::startAccessibility() {
    AtkBridgeSource source;
    source.read = [] { return UIAccessibilityReadScreen(); };
    source.groups = readingGroupsOf;
    source.activate = [](const std::shared_ptr<NSObject>& element) { return UIAccessibilityActivateElement(element); };
    source.placement = [this] {
        AtkBridgeSource::Placement placement;
        if (!window_) return placement;
        int x = 0, y = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        UIWindow* key = UIWindow::keyWindow();
        const CGSize size = key ? key->bounds().size : CGSize{};
        // The picture may be zoomed and centred in a window the user resized.
        const CGRect picture = pictureRect();
        placement.origin = {static_cast<CGFloat>(x) + picture.origin.x, static_cast<CGFloat>(y) + picture.origin.y};
        placement.scale = size.width > 0 ? picture.size.width / size.width : 1;
        placement.size = size;
        return placement;
    };
    source.later = [](std::function<void()> block) { NSRunLoop::mainRunLoop()->performBlock(std::move(block)); };

    std::string reason;
    accessibility_ = AtkBridge::start(std::move(source), options_.title, &reason);
    if (!accessibility_) std::fprintf(stderr, "%s: desktop accessibility is off: %s\n", options_.program.c_str(), reason.c_str());
}
