#include "UIKit/UIScreen.h"

#include <cstdlib>

namespace {
CGFloat environmentNumber(const char* name, CGFloat fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && v > 0 ? v : fallback;
}
} // namespace

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    static const std::shared_ptr<UIScreen> screen = [] {
        auto s = std::make_shared<UIScreen>();
        s->scale_ = environmentNumber("MB_SCREEN_SCALE", 2);
        s->bounds_ = CGRectMake(0, 0, environmentNumber("MB_SCREEN_WIDTH", 375), environmentNumber("MB_SCREEN_HEIGHT", 667));
        return s;
    }();
    return screen;
}

CGFloat UIScreen::scale() const {
    std::lock_guard lock(mutex_);
    return scale_;
}
CGRect UIScreen::bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
}
void UIScreen::setScale(CGFloat scale) {
    std::lock_guard lock(mutex_);
    if (scale > 0) scale_ = scale;
}
void UIScreen::setBounds(CGRect bounds) {
    std::lock_guard lock(mutex_);
    bounds_ = bounds;
}
