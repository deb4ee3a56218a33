#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "QuartzCore/CALayer.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

// A visible window of the given size at scale 1 (the screen's scale is restored afterwards), with the
// media clock frozen for the test.
class ViewFixture {
public:
    explicit ViewFixture(CGSize size = {100, 100}, CGFloat scale = 1) : savedScale_(UIScreen::mainScreen()->scale()) {
        CAMediaClock::setFrozen(true);
        UIScreen::mainScreen()->setScale(scale);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, size.width, size.height));
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
    }
    ~ViewFixture() {
        // An animation a test left running holds what its completion captured: end them with the test.
        window->layer()->removeAllAnimationsInTree();
        window.reset();
        CAMediaClock::reset();
        CAMediaClock::setFrozen(false);
        UIScreen::mainScreen()->setScale(savedScale_);
    }
    ViewFixture(const ViewFixture&) = delete;
    ViewFixture& operator=(const ViewFixture&) = delete;

    // A, R, G, B of a pixel of the window's last render.
    std::array<int, 4> pixel(int x, int y) {
        const CGContextRef& c = window->renderIfNeeded();
        const uint8_t* d = c->data() + static_cast<size_t>(y) * c->bytesPerRow() + static_cast<size_t>(x) * 4;
        return {d[3], d[2], d[1], d[0]};
    }

    std::shared_ptr<UIWindow> window;

private:
    CGFloat savedScale_;
};

inline std::shared_ptr<UIView> viewWith(CGRect frame, std::shared_ptr<UIColor> color = nullptr) {
    auto v = std::make_shared<UIView>(frame);
    if (color) v->setBackgroundColor(std::move(color));
    return v;
}

// Where a view shows now, animations applied.
inline CGRect shownFrame(const UIView* v) {
    const CALayerProperties p = v->layer()->presentationProperties();
    return CGRectMake(p.position.x - p.bounds.size.width * p.anchorPoint.x, p.position.y - p.bounds.size.height * p.anchorPoint.y,
                      p.bounds.size.width, p.bounds.size.height);
}
inline double shownAlpha(const UIView* v) { return v->layer()->presentationProperties().opacity; }

inline void expectFrameNear(CGRect a, CGRect b, const std::string& what) {
    EXPECT_NEAR(a.origin.x, b.origin.x, 0.5) << what;
    EXPECT_NEAR(a.origin.y, b.origin.y, 0.5) << what;
    EXPECT_NEAR(a.size.width, b.size.width, 0.5) << what;
    EXPECT_NEAR(a.size.height, b.size.height, 0.5) << what;
}
