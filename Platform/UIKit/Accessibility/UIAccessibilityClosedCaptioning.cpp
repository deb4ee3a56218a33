/*
 * Keeps one process-wide closed-caption flag, read from the environment on first use, and posts a
 * notification when a set really changes it.
 */
#include "UIKit/Accessibility/UIAccessibilityClosedCaptioning.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "Foundation/NSNotificationCenter.h"

namespace {

std::atomic<bool>& closedCaptioningSetting() {
    static auto* setting = new std::atomic<bool>([] {
        const char* value = std::getenv("MB_CLOSED_CAPTIONS");
        return value != nullptr && std::string_view(value) == "1";
    }());
    return *setting;
}

}  // namespace

bool UIAccessibilityIsClosedCaptioningEnabled() { return closedCaptioningSetting().load(); }

void UIAccessibilitySetClosedCaptioningEnabled(bool enabled) {
    // The swap returns the old value atomically, so when two threads both turn captions on, only
    // one posts.
    if (closedCaptioningSetting().exchange(enabled) == enabled) return;
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIAccessibilityClosedCaptioningStatusDidChangeNotification, nullptr);
}
