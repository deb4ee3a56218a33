#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "CoreGraphics/CGBitmapLimits.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIExternalScreen.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UILabel.h"
#include "UIKit/_UIBackdropView.h"
#include "ViewTestSupport.h"

namespace {
class RecordingView : public UIView {
public:
    using UIView::UIView;
    std::vector<std::string>* log = nullptr;
    int layouts = 0;
    void willMoveToSuperview(UIView* s) override { note(s ? "willMoveToSuperview" : "willMoveToSuperview(nil)"); }
    void didMoveToSuperview() override { note("didMoveToSuperview"); }
    void willMoveToWindow(UIWindow* w) override { note(w ? "willMoveToWindow" : "willMoveToWindow(nil)"); }
    void didMoveToWindow() override { note("didMoveToWindow"); }
    void layoutSubviews() override { ++layouts; }
    void tintColorDidChange() override { note("tintColorDidChange"); }

private:
    void note(const std::string& s) {
        if (log) log->push_back(s);
    }
};

// Keeps every "frame" change it hears: the old and new rectangles.
class FrameRecorder : public NSObject {
public:
    std::vector<std::pair<CGRect, CGRect>> changes;
    void observeValueForKeyPath_ofObject_change_context(const std::string& key, NSObject*, const Value& change,
                                                        void*) override {
        EXPECT_EQ(key, "frame");
        changes.emplace_back(NSValue::CGRectValueOf(change[NSKeyValueChangeOldKey]),
                             NSValue::CGRectValueOf(change[NSKeyValueChangeNewKey]));
    }
};

class DrawingView : public UIView {
public:
    using UIView::UIView;
    int draws = 0;
    void drawRect(CGRect) override {
        ++draws;
        UIColor::blueColor()->setFill();
        UIRectFill(CGRectMake(0, 0, 5, 5));
    }
};
} // namespace

TEST(UIView, SubviewOrderAndTags) {
    auto root = viewWith(CGRectMake(0, 0, 100, 100));
    auto a = viewWith(CGRectZero), b = viewWith(CGRectZero), c = viewWith(CGRectZero), d = viewWith(CGRectZero);
    a->setTag(1);
    c->setTag(3);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview_belowSubview(c, b.get());
    root->insertSubview_atIndex(d, 0);
    auto order = [&] {
        std::vector<UIView*> v;
        for (auto& s : root->subviews()) v.push_back(s.get());
        return v;
    };
    auto layers = [&] {
        std::vector<CALayer*> v;
        for (auto& s : root->layer()->sublayers()) v.push_back(s.get());
        return v;
    };
    EXPECT_EQ(order(), (std::vector<UIView*>{d.get(), a.get(), c.get(), b.get()}));
    root->bringSubviewToFront(d.get());
    root->sendSubviewToBack(b.get());
    root->exchangeSubviewAtIndex_withSubviewAtIndex(1, 2);
    EXPECT_EQ(order(), (std::vector<UIView*>{b.get(), c.get(), a.get(), d.get()}));
    EXPECT_EQ(layers(), (std::vector<CALayer*>{b->layer().get(), c->layer().get(), a->layer().get(), d->layer().get()}));
    a->addSubview(c); // moving under another parent
    EXPECT_EQ(root->viewWithTag(3), c.get());
    EXPECT_EQ(root->viewWithTag(7), nullptr);
    EXPECT_TRUE(c->isDescendantOfView(root.get()));
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_EQ(c->layer()->superlayer(), nullptr);
}

TEST(UIView, MoveCallbacksInOrder) {
    ViewFixture f;
    std::vector<std::string> log;
    auto v = std::make_shared<RecordingView>(CGRectMake(0, 0, 10, 10));
    v->log = &log;
    f.window->addSubview(v);
    v->removeFromSuperview();
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToSuperview", "willMoveToWindow", "didMoveToSuperview",
                                             "didMoveToWindow", "willMoveToSuperview(nil)", "willMoveToWindow(nil)",
                                             "didMoveToSuperview", "didMoveToWindow"}));
    EXPECT_EQ(v->window(), nullptr);
}

TEST(UIView, AutoresizingTable) {
    struct Case {
        UIViewAutoresizing mask;
        CGRect expected; // child (10, 10, 20, 20) in a 100 x 100 parent grown to 200 x 150
    } cases[] = {
        {UIViewAutoresizingNone, {{10, 10}, {20, 20}}},
        {UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight, {{10, 10}, {120, 70}}},
        {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin, {{110, 60}, {20, 20}}},
        {UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleBottomMargin, {{10, 10}, {20, 20}}},
        // Shared by current length: left 10, width 20, right 70 of 100 extra.
        {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleRightMargin,
         {{20, 10}, {40, 20}}},
    };
    for (const Case& c : cases) {
        auto parent = viewWith(CGRectMake(0, 0, 100, 100));
        auto child = viewWith(CGRectMake(10, 10, 20, 20));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(CGRectMake(0, 0, 200, 150));
        EXPECT_EQ(child->frame(), c.expected) << c.mask;
    }
    auto parent = viewWith(CGRectMake(0, 0, 100, 100));
    parent->setAutoresizesSubviews(false);
    auto child = viewWith(CGRectMake(0, 0, 20, 20));
    child->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    parent->addSubview(child);
    parent->setBounds(CGRectMake(0, 0, 300, 100));
    EXPECT_EQ(child->frame().size.width, 20);
}

// Observers of "frame" hear it change whichever of frame, bounds or centre moved it, once per
// change, also when a superview's resizing moves the view; reading and setting by key work too.
TEST(UIView, FrameIsObservable) {
    auto parent = viewWith(CGRectMake(0, 0, 100, 100));
    auto view = viewWith(CGRectMake(10, 10, 20, 20));
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    parent->addSubview(view);
    auto recorder = std::make_shared<FrameRecorder>();
    view->addObserver_forKeyPath_options_context(recorder.get(), "frame",
                                                 NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld, nullptr);
    view->setFrame(CGRectMake(0, 0, 30, 40));
    view->setCenter(CGPointMake(50, 50));
    view->setBounds(CGRectMake(0, 0, 10, 10));
    parent->setFrame(CGRectMake(0, 0, 150, 100));
    view->setValue_forKey(Value(NSValue::valueWithCGRect(CGRectMake(1, 2, 3, 4))), "frame");
    const std::vector<std::pair<CGRect, CGRect>> expected = {
        {CGRectMake(10, 10, 20, 20), CGRectMake(0, 0, 30, 40)},
        {CGRectMake(0, 0, 30, 40), CGRectMake(35, 30, 30, 40)},
        {CGRectMake(35, 30, 30, 40), CGRectMake(45, 45, 10, 10)},
        {CGRectMake(45, 45, 10, 10), CGRectMake(45, 45, 60, 10)},
        {CGRectMake(45, 45, 60, 10), CGRectMake(1, 2, 3, 4)},
    };
    EXPECT_EQ(recorder->changes, expected);
    EXPECT_EQ(NSValue::CGRectValueOf(view->valueForKey("frame")), CGRectMake(1, 2, 3, 4));
    view->removeObserver_forKeyPath(recorder.get(), "frame");
    view->setFrame(CGRectZero);
    EXPECT_EQ(recorder->changes.size(), expected.size());
}

TEST(UIView, LayoutRunsOncePerRequest) {
    ViewFixture f;
    auto v = std::make_shared<RecordingView>(CGRectMake(0, 0, 10, 10));
    f.window->addSubview(v);
    v->layoutIfNeeded();
    const int before = v->layouts;
    v->setNeedsLayout();
    v->setNeedsLayout();
    v->layoutIfNeeded();
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, before + 1);
    v->setFrame(CGRectMake(0, 0, 20, 10)); // a new size asks for layout
    f.window->renderIfNeeded();
    EXPECT_EQ(v->layouts, before + 2);
    v->setFrame(CGRectMake(5, 0, 20, 10)); // moving does not
    f.window->renderIfNeeded();
    EXPECT_EQ(v->layouts, before + 2);
}

TEST(UIView, HitTestingTable) {
    ViewFixture f;
    auto panel = viewWith(CGRectMake(10, 10, 50, 50));
    auto button = viewWith(CGRectMake(5, 5, 20, 20));
    auto hidden = viewWith(CGRectMake(30, 30, 10, 10));
    auto inert = viewWith(CGRectMake(0, 30, 10, 10));
    auto outside = viewWith(CGRectMake(45, 45, 20, 20)); // sticks out of the panel
    auto rotated = viewWith(CGRectMake(60, 60, 30, 10));
    hidden->setHidden(true);
    inert->setUserInteractionEnabled(false);
    rotated->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
    panel->addSubview(button);
    panel->addSubview(hidden);
    panel->addSubview(inert);
    panel->addSubview(outside);
    f.window->addSubview(panel);
    f.window->addSubview(rotated);
    struct Case {
        CGPoint point;
        UIView* expected;
    } cases[] = {
        {{20, 20}, button.get()},  {{12, 12}, panel.get()}, {{45, 45}, panel.get()},   // hidden child skipped
        {{15, 45}, panel.get()},                                                       // not interactive
        {{58, 58}, outside.get()},                                                     // within the parent
        {{65, 65}, f.window.get()}, {{75, 52}, rotated.get()}, {{75, 78}, rotated.get()}, {{1, 1}, f.window.get()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.window->hitTest_withEvent(c.point, nullptr), c.expected) << NSStringFromCGPoint(c.point);
    }
    EXPECT_EQ(button->convertPoint_toView(CGPointMake(1, 1), nullptr), CGPointMake(16, 16));
    EXPECT_EQ(f.window->convertPoint_toView(CGPointMake(16, 16), button.get()), CGPointMake(1, 1));
    EXPECT_EQ(button->convertRect_toView(button->bounds(), rotated.get()).size, CGSizeMake(20, 20));
}

TEST(UIView, TintInheritsAndNotifies) {
    std::vector<std::string> log;
    auto parent = viewWith(CGRectZero);
    auto child = std::make_shared<RecordingView>(CGRectZero);
    parent->addSubview(child);
    child->log = &log;
    parent->setTintColor(UIColor::redColor());
    EXPECT_TRUE(child->tintColor()->isEqual(Value(UIColor::redColor())));
    EXPECT_EQ(log, std::vector<std::string>{"tintColorDidChange"});
    child->setTintColor(UIColor::greenColor());
    parent->setTintColor(UIColor::blueColor()); // the child keeps its own
    EXPECT_EQ(log.size(), 2u);
}

TEST(UIView, TraitsFromWindowSizeAndIdiom) {
    ViewFixture f({375, 667});
    auto v = viewWith(CGRectZero);
    f.window->addSubview(v);
    EXPECT_EQ(v->traitCollection()->horizontalSizeClass(), UIUserInterfaceSizeClassCompact);
    EXPECT_EQ(v->traitCollection()->verticalSizeClass(), UIUserInterfaceSizeClassRegular);
    f.window->setFrame(CGRectMake(0, 0, 667, 375));
    EXPECT_EQ(v->traitCollection()->verticalSizeClass(), UIUserInterfaceSizeClassCompact);
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    EXPECT_EQ(v->traitCollection()->horizontalSizeClass(), UIUserInterfaceSizeClassRegular);
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
}

TEST(UIWindowRendering, ClippedRoundedBorderedView) {
    ViewFixture f({40, 40}, 2);
    auto box = viewWith(CGRectMake(10, 10, 20, 20), UIColor::redColor());
    box->setClipsToBounds(true);
    box->layer()->setCornerRadius(6);
    box->layer()->setBorderWidth(2);
    box->layer()->setBorderColor(UIColor::blueColor()->CGColor());
    box->addSubview(viewWith(CGRectMake(10, 10, 40, 40), UIColor::greenColor()));
    f.window->addSubview(box);
    EXPECT_EQ(f.pixel(30, 30), (std::array<int, 4>{255, 255, 0, 0}));     // (15, 15): red
    EXPECT_EQ(f.pixel(48, 48), (std::array<int, 4>{255, 0, 255, 0}));     // (24, 24): green child
    EXPECT_EQ(f.pixel(70, 70), (std::array<int, 4>{255, 255, 255, 255})); // (35, 35): clipped away
    EXPECT_EQ(f.pixel(21, 21), (std::array<int, 4>{255, 255, 255, 255})); // rounded corner
    EXPECT_EQ(f.pixel(40, 21), (std::array<int, 4>{255, 0, 0, 255}));     // top border
}

TEST(UIWindowRendering, NestedAlphaComposesAsOneGroup) {
    ViewFixture f({20, 20});
    auto parent = viewWith(CGRectMake(0, 0, 20, 20), UIColor::blackColor());
    parent->addSubview(viewWith(CGRectMake(0, 0, 10, 20), UIColor::blackColor()));
    parent->setAlpha(0.5);
    f.window->addSubview(parent);
    EXPECT_NEAR(f.pixel(5, 5)[1], 128, 1);
    EXPECT_EQ(f.pixel(5, 5), f.pixel(15, 5)); // per-view alpha would make the left half darker
}

TEST(UIWindowRendering, TransformedViewAndDrawRect) {
    ViewFixture f({40, 40});
    auto bar = viewWith(CGRectMake(10, 18, 20, 4), UIColor::blueColor());
    bar->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
    f.window->addSubview(bar);
    auto drawn = std::make_shared<DrawingView>(CGRectMake(30, 30, 10, 10));
    drawn->setBackgroundColor(UIColor::redColor());
    f.window->addSubview(drawn);
    EXPECT_EQ(f.pixel(20, 12)[3], 255);
    EXPECT_EQ(f.pixel(12, 20)[1], 255);
    EXPECT_EQ(f.pixel(32, 32), (std::array<int, 4>{255, 0, 0, 255})); // drawn blue over the background
    EXPECT_EQ(f.pixel(38, 38), (std::array<int, 4>{255, 255, 0, 0}));
    EXPECT_EQ(drawn->draws, 1);
}

TEST(UIWindowRendering, OnlyDirtyWindowsRedraw) {
    ViewFixture f({20, 20});
    auto v = std::make_shared<DrawingView>(CGRectMake(0, 0, 10, 10));
    f.window->addSubview(v);
    f.window->renderIfNeeded();
    const size_t renders = f.window->renderCount();
    EXPECT_FALSE(f.window->needsRender());
    f.window->renderIfNeeded();
    EXPECT_EQ(f.window->renderCount(), renders);
    int notified = 0;
    f.window->setNeedsRenderHandler([&] { ++notified; });
    v->setAlpha(0.5);
    v->setCenter(CGPointMake(6, 6));
    EXPECT_TRUE(f.window->needsRender());
    EXPECT_EQ(notified, 1);
    f.window->renderIfNeeded();
    EXPECT_EQ(f.window->renderCount(), renders + 1);
    EXPECT_EQ(v->draws, 1); // moving and fading do not redraw the content
    v->setNeedsDisplay();
    f.window->renderIfNeeded();
    EXPECT_EQ(v->draws, 2);
    auto image = f.window->renderToImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(20, 20));
    // A window placed off the origin is clean once drawn, and asks for no redraw of its own.
    f.window->setFrame(CGRectMake(13, 7, 20, 20));
    f.window->renderIfNeeded();
    const size_t placed = f.window->renderCount();
    notified = 0;
    for (int frame = 0; frame < 3; ++frame) {
        CAMediaClock::step(1.0 / 60);
        f.window->renderIfNeeded();
    }
    EXPECT_EQ(f.window->renderCount(), placed);
    EXPECT_FALSE(f.window->needsRender());
    EXPECT_EQ(notified, 0);
    v->setNeedsDisplay();
    EXPECT_EQ(notified, 1) << "a change after the placing went unannounced";
    f.window->renderIfNeeded();
    EXPECT_EQ(v->draws, 3);
}

// Views taken out of the window keep no bitmaps (a closed screen's would stay while anything holds it);
// put back, they draw again and look the same. A window only pictured keeps no bitmap between pictures.
TEST(UIWindowRendering, ViewsOutOfTheWindowDropTheirBitmaps) {
    ViewFixture f({20, 20});
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
    auto v = std::make_shared<DrawingView>(CGRectMake(2, 2, 10, 10));
    parent->addSubview(v);
    f.window->addSubview(parent);
    const auto before = UIImagePNGRepresentation(f.window->renderToImage());
    ASSERT_TRUE(before);
    EXPECT_EQ(v->draws, 1);
    ASSERT_TRUE(v->layer()->backingStore());
    EXPECT_TRUE(f.window->needsRender()) << "the pictured window kept its bitmap";

    parent->removeFromSuperview();
    EXPECT_FALSE(v->layer()->backingStore()) << "a subview's bitmap outlived its leaving the window";
    f.window->addSubview(parent);
    EXPECT_EQ(UIImagePNGRepresentation(f.window->renderToImage()), before);
    EXPECT_EQ(v->draws, 2);

    // A window rendered for a screen keeps its bitmap, and a picture of it draws nothing again.
    f.window->renderIfNeeded();
    EXPECT_FALSE(f.window->needsRender());
    const size_t renders = f.window->renderCount();
    // The pictured window hands its bitmap over and the shown one copies it: the same picture.
    EXPECT_EQ(UIImagePNGRepresentation(f.window->renderToImage()), before);
    EXPECT_EQ(f.window->renderCount(), renders);
    EXPECT_FALSE(f.window->needsRender()) << "the shown window lost its bitmap to the picture";
}

namespace {
class PlainSubview : public UIView {
public:
    using UIView::UIView;
};
class InheritsDrawing : public DrawingView {
public:
    using DrawingView::DrawingView;
};
// UIView is not the first base here, so its part of the object is not at the object's start.
struct SomethingFirst {
    virtual ~SomethingFirst() = default;
    int value = 0;
};
class DrawingSecondBase : public SomethingFirst, public DrawingView {
public:
    using DrawingView::DrawingView;
};
class PlainSecondBase : public SomethingFirst, public UIView {
public:
    using UIView::UIView;
};
// Has drawing code, but draws only when told to (as an image view draws only a tinted image).
class SometimesDrawing : public UIView {
public:
    using UIView::UIView;
    bool draw = false;
    int draws = 0;
    void drawRect(CGRect rect) override {
        ++draws;
        if (!draw) return UIView::drawRect(rect);
        UIColor::redColor()->setFill();
        UIRectFill(CGRectMake(0, 0, 5, 5));
    }
};
} // namespace

// A display asks the view whether it would draw before making a bitmap: views without drawing code
// of their own keep none, whatever their place among their class's bases, and views with drawing
// code draw once a display, inherited code included.
TEST(UIWindowRendering, OnlyViewsWithDrawingCodeGetBackingStores) {
    ViewFixture f({40, 40});
    struct Case {
        const char* name;
        std::shared_ptr<UIView> view;
        bool draws;
    };
    const Case cases[] = {
        {"plain", std::make_shared<UIView>(CGRectMake(0, 0, 20, 20)), false},
        {"plain subclass", std::make_shared<PlainSubview>(CGRectMake(0, 0, 20, 20)), false},
        {"plain, second base", std::make_shared<PlainSecondBase>(CGRectMake(0, 0, 20, 20)), false},
        {"drawing", std::make_shared<DrawingView>(CGRectMake(0, 0, 20, 20)), true},
        {"inherits drawing", std::make_shared<InheritsDrawing>(CGRectMake(0, 0, 20, 20)), true},
        {"drawing, second base", std::make_shared<DrawingSecondBase>(CGRectMake(0, 0, 20, 20)), true},
    };
    for (const Case& c : cases) f.window->addSubview(c.view);
    f.window->renderIfNeeded();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.view->layer()->backingStore() != nullptr, c.draws);
        if (auto drawing = std::dynamic_pointer_cast<DrawingView>(c.view)) {
            EXPECT_EQ(drawing->draws, 1);
        }
    }

    // Drawing code that draws nothing this time keeps no bitmap, and draws when asked again.
    auto sometimes = std::make_shared<SometimesDrawing>(CGRectMake(0, 0, 20, 20));
    f.window->addSubview(sometimes);
    f.window->renderIfNeeded();
    EXPECT_EQ(sometimes->draws, 1);
    EXPECT_FALSE(sometimes->layer()->backingStore());
    sometimes->draw = true;
    sometimes->setNeedsDisplay();
    f.window->renderIfNeeded();
    EXPECT_EQ(sometimes->draws, 2);
    EXPECT_TRUE(sometimes->layer()->backingStore());
}

namespace {
// A class of its own, so the installed method reaches no other test's views.
class AccessibleTestView : public UIView {
public:
    using UIView::UIView;
};
OBJC_REGISTER_CLASS(AccessibleTestView, UIView);
} // namespace

TEST(UIView, AccessibilityIsStoredAndReplaceable) {
    auto v = std::make_shared<AccessibleTestView>(CGRectMake(10, 10, 20, 20));
    v->setAccessibilityLabel("Play");
    v->setAccessibilityTraits(UIAccessibilityTraitButton);
    EXPECT_EQ(v->accessibilityLabel(), "Play");
    auto parent = viewWith(CGRectMake(5, 0, 100, 100));
    parent->addSubview(v);
    EXPECT_EQ(v->accessibilityFrame(), CGRectMake(10, 10, 20, 20)); // in the root's coordinates
    objc::installMethod<objc::SignatureOf<&UIView::accessibilityLabel>>(
        NSClassFromString("AccessibleTestView"), "accessibilityLabel", [](const UIView& view) {
            return "Now " + objc::callPrevious<&UIView::accessibilityLabel>(objc::IMP(), "accessibilityLabel", view);
        });
    EXPECT_EQ(v->accessibilityLabel(), "Now Play");
    EXPECT_EQ(viewWith(CGRectZero)->accessibilityLabel(), "");
}

// A window on another screen renders at that screen's scale, not the main screen's: a second display
// at one pixel a point stays at its own size under a main screen of scale 3, and its picture says so.
// Taken off the screen, the window renders at the main screen's scale again.
TEST(UIWindowRendering, AWindowOnAnotherScreenRendersAtThatScreensScale) {
    ViewFixture f({20, 20}, 3);
    auto screen = UIExternalScreen::connect(CGRectMake(0, 0, 640, 360), 1);
    auto window = std::make_shared<UIWindow>(screen->bounds());
    window->addSubview(std::make_shared<DrawingView>(CGRectMake(0, 0, 10, 10)));
    screen->setWindow(window);
    EXPECT_EQ(UIExternalScreen::showing(window.get()), screen);
    const CGContextRef& bitmap = window->renderIfNeeded();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 640u);
    EXPECT_EQ(bitmap->height(), 360u);
    auto image = window->renderToImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 1);
    EXPECT_EQ(image->size(), CGSizeMake(640, 360));

    screen->setWindow(nullptr);
    EXPECT_FALSE(UIExternalScreen::showing(window.get()));
    EXPECT_TRUE(window->needsRender());
    ASSERT_TRUE(window->renderIfNeeded());
    EXPECT_EQ(window->renderIfNeeded()->width(), 1920u);
    UIExternalScreen::disconnect(screen);
}

// A window too big for one bitmap at its screen's scale renders at the largest scale that fits instead
// of getting no bitmap: a display wider than a bitmap's side, and the scales for the pixel limit.
TEST(UIWindowRendering, AWindowTooBigForABitmapRendersAtAScaleThatFits) {
    ViewFixture f({20, 20});
    auto wide = UIExternalScreen::connect(CGRectMake(0, 0, 40000, 4), 1);
    auto window = std::make_shared<UIWindow>(wide->bounds());
    wide->setWindow(window);
    const CGContextRef& bitmap = window->renderIfNeeded();
    ASSERT_TRUE(bitmap);
    EXPECT_LE(bitmap->width(), kCGImageMaxSide);
    EXPECT_GE(bitmap->width(), kCGImageMaxSide - 1);
    UIExternalScreen::disconnect(wide);

    struct Case {
        CGSize size;
        CGFloat scale;
    };
    const Case cases[] = {
        {{7680, 4320}, 3},   // 23040 x 12960: over the pixel limit
        {{3840, 2160}, 3},   // fits
        {{7680, 4320}, 1},   // fits
        {{40000, 10}, 2},    // a side over the limit
        {{10, 40000}, 1},
        {{16385, 16385}, 1}, // just over the pixel limit with sides that fit
        {{0, 0}, 2},         // nothing to fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::tuple{c.size.width, c.size.height, c.scale}));
        const CGFloat s = CGBitmapContextFittingScale(c.size, c.scale);
        EXPECT_GT(s, 0);
        EXPECT_LE(s, c.scale);
        const double w = std::ceil(c.size.width * s - 1e-9), h = std::ceil(c.size.height * s - 1e-9);
        EXPECT_LE(w, kCGImageMaxSide);
        EXPECT_LE(h, kCGImageMaxSide);
        EXPECT_LE(w * h, static_cast<double>(kCGBitmapMaxPixels));
        // Not lowered further than the limits need.
        const double up = s * 1.001;
        const double uw = std::ceil(c.size.width * up), uh = std::ceil(c.size.height * up);
        if (s < c.scale) {
            EXPECT_TRUE(uw > kCGImageMaxSide || uh > kCGImageMaxSide || uw * uh > kCGBitmapMaxPixels);
        }
    }
}

namespace {

// A scene with a spinner turning in it, drawn as a screen shows it (the bitmap kept between renders).
struct SpinnerScene {
    std::string name;
    // Puts the spinner (its frame 90,70 20x20 in the window) into the window with what surrounds it.
    std::function<void(UIWindow&, const std::shared_ptr<UIActivityIndicatorView>&)> build;
    // Whether each step may draw only its pixels, and the most points it may draw (the spinner's
    // square, or what a shadow falling on it takes in).
    bool partial;
    CGRect most;
    int tolerance = 0;  // levels a pixel may differ from a whole render's
};

std::shared_ptr<UILabel> sceneLabel(CGRect frame) {
    auto label = std::make_shared<UILabel>(frame);
    label->setText("Trailers could not be loaded, try again later");
    label->setNumberOfLines(0);
    return label;
}

}  // namespace

// A spinner's step redraws its own square of the window, not the window: behind and over a blur, in a
// faded or turned container, and grown by a shadow that falls on it; only a change behind a blur, which
// the blur reads, draws the window whole. What is drawn is what a whole render draws, pixel for pixel.
TEST(UIWindowRendering, ASpinnersStepRedrawsOnlyItsOwnSquare) {
    const CGRect square = CGRectMake(90, 70, 20, 20);
    const std::vector<SpinnerScene> scenes = {
        {"on a plain screen",
         [](UIWindow& w, const auto& spinner) {
             w.addSubview(viewWith(CGRectMake(0, 0, 200, 160), UIColor::darkGrayColor()));
             w.addSubview(sceneLabel(CGRectMake(20, 60, 160, 40)));
             w.addSubview(spinner);
         },
         true, square},
        {"over a blur of the screen",
         [](UIWindow& w, const auto& spinner) {
             w.addSubview(viewWith(CGRectMake(0, 0, 100, 160), UIColor::blackColor()));
             w.addSubview(sceneLabel(CGRectMake(20, 60, 160, 40)));
             w.addSubview(std::make_shared<_UIBackdropView>(CGRectMake(0, 0, 200, 160), 0));
             w.addSubview(spinner);
         },
         true, square},
        {"in a faded, turned container",
         [](UIWindow& w, const auto& spinner) {
             w.addSubview(sceneLabel(CGRectMake(20, 60, 160, 40)));
             auto container = viewWith(CGRectMake(0, 0, 200, 160));
             container->setAlpha(0.6);
             container->setTransform(CGAffineTransformMakeRotation(0.2));
             container->addSubview(spinner);
             w.addSubview(container);
         },
         true, CGRectMake(60, 40, 80, 80), 2},
        {"under a shadow that falls on it",
         [](UIWindow& w, const auto& spinner) {
             w.addSubview(spinner);
             auto card = viewWith(CGRectMake(40, 20, 40, 40), UIColor::whiteColor());
             card->layer()->setShadowOpacity(0.8);
             card->layer()->setShadowRadius(6);
             card->layer()->setShadowOffset(CGSizeMake(12, 12));
             w.addSubview(card);
         },
         true, CGRectMake(14, 0, 100, 100)},
        // Its shadow is blurred from the card's drawing and moved up and left: the card and the blur's
        // reach around it are drawn again too, or the fringe loses what lies beyond the drawn pixels.
        {"under a card whose shadow is cast back across it",
         [](UIWindow& w, const auto& spinner) {
             w.addSubview(spinner);
             auto card = viewWith(CGRectMake(100, 80, 40, 40), UIColor::whiteColor());
             card->layer()->setShadowOpacity(0.8);
             card->layer()->setShadowRadius(8);
             card->layer()->setShadowOffset(CGSizeMake(-20, -20));
             w.addSubview(card);
         },
         true, CGRectMake(54, 34, 112, 112)},
        {"behind a blur that reads it",
         [](UIWindow& w, const auto& spinner) {
             w.addSubview(spinner);
             w.addSubview(std::make_shared<_UIBackdropView>(CGRectMake(60, 0, 140, 160), 0));
         },
         false, CGRectMake(0, 0, 200, 160)},
    };
    for (const SpinnerScene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        ViewFixture f({200, 160}, 2);
        auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
        spinner->setFrame(square);
        scene.build(*f.window, spinner);
        spinner->startAnimating();
        f.window->renderIfNeeded();
        f.window->takeRedrawnPixels();
        const size_t renders = f.window->renderCount(), whole = f.window->wholeRenderCount();
        CGRect drawn = CGRectNull;
        // A little past a turn, so that the last spoke is not the first (a step that drew nothing
        // would otherwise end on the picture it started from).
        for (int frame = 0; frame < 67; ++frame) {
            CAMediaClock::step(1.0 / 60);
            if (!f.window->needsRender()) continue;
            f.window->renderIfNeeded();
            const CGRect pixels = f.window->lastRenderedPixels();
            EXPECT_EQ(f.window->takeRedrawnPixels(), pixels);
            drawn = CGRectUnion(drawn, pixels);
        }
        // Twelve spokes a second, each one render.
        EXPECT_EQ(f.window->renderCount() - renders, 13u);
        EXPECT_EQ(f.window->wholeRenderCount() - whole, scene.partial ? 0u : 13u);
        // In pixels at the scale of 2: the square itself, and no more than the most allowed.
        const auto scaled = [](CGRect r) { return CGRectMake(r.origin.x * 2, r.origin.y * 2, r.size.width * 2, r.size.height * 2); };
        EXPECT_TRUE(CGRectContainsRect(drawn, scene.partial ? scaled(CGRectIntersection(square, scene.most)) : scaled(scene.most)))
            << NSStringFromCGRect(drawn);
        EXPECT_TRUE(CGRectContainsRect(CGRectInset(scaled(scene.most), -2, -2), drawn)) << NSStringFromCGRect(drawn);
        // What the steps drew is the picture a whole render draws.
        const CGContextRef& bitmap = f.window->renderIfNeeded();
        const std::vector<uint8_t> stepped(bitmap->data(), bitmap->data() + bitmap->bytesPerRow() * bitmap->height());
        f.window->layer()->setNeedsRedraw();
        const CGContextRef& redrawn = f.window->renderIfNeeded();
        EXPECT_EQ(f.window->lastRenderedPixels(), CGRectMake(0, 0, 400, 320));
        // Level for level; a drawing turned off the pixel grid may round a level apart where the group
        // it fades in is cut to the pixels drawn.
        int most = 0;
        for (size_t i = 0; i < stepped.size(); ++i) most = std::max(most, std::abs(int(stepped[i]) - int(redrawn->data()[i])));
        EXPECT_LE(most, scene.tolerance) << "the steps drew another picture";
    }
}
