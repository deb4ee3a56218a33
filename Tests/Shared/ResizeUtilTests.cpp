#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ObserverToCallbackAdapter.h"
#include "ResizeUtil.h"
#include "UIKit/UIView.h"

namespace {

struct HeardSize {
    UIView* view;
    CGRect oldFrame, newFrame;
    bool operator==(const HeardSize&) const = default;
};

class RecordingCallback : public ResizeUtilCallback {
public:
    std::vector<HeardSize> heard;
    void viewChanged_oldFrame_newFrame(UIView* view, CGRect oldFrame, CGRect newFrame) override {
        heard.push_back({view, oldFrame, newFrame});
    }
};

// A registered callback hears each real change of the view's frame with the old and new rectangles,
// and nothing once unregistered; the same frame again is no change.
TEST(ResizeUtil, CallsBackOnFrameChangesUntilUnregistered) {
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 50));
    auto other = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    auto callback = std::make_shared<RecordingCallback>();
    ResizeUtil::registerCallback_forViewFrameChange(callback, view.get());

    view->setFrame(CGRectMake(0, 0, 100, 50)); // unchanged
    view->setFrame(CGRectMake(0, 0, 200, 50));
    view->setCenter(CGPointMake(0, 0));
    other->setFrame(CGRectMake(0, 0, 20, 20)); // not watched
    const std::vector<HeardSize> expected = {
        {view.get(), CGRectMake(0, 0, 100, 50), CGRectMake(0, 0, 200, 50)},
        {view.get(), CGRectMake(0, 0, 200, 50), CGRectMake(-100, -25, 200, 50)},
    };
    EXPECT_EQ(callback->heard, expected);

    ResizeUtil::unregisterCallback_forViewFrameChange(callback.get(), view.get());
    ResizeUtil::unregisterCallback_forViewFrameChange(callback.get(), view.get()); // none left: nothing
    view->setFrame(CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(callback->heard, expected);
}

// Two callbacks on one view both hear it; a callback that goes away without unregistering is not
// called (it is not kept alive either) and its registration goes at the next change. A callback
// made afterwards, wherever it lives, hears only its own views.
TEST(ResizeUtil, ForgottenCallbacksAreDroppedNotCalled) {
    auto& adapter = ObserverToCallbackAdapter::shared();
    const size_t before = adapter.registrationCount();
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 50));
    auto kept = std::make_shared<RecordingCallback>();
    auto forgotten = std::make_shared<RecordingCallback>();
    std::weak_ptr<RecordingCallback> watch = forgotten;
    ResizeUtil::registerCallback_forViewFrameChange(kept, view.get());
    ResizeUtil::registerCallback_forViewFrameChange(forgotten, view.get());
    view->setFrame(CGRectMake(0, 0, 120, 50));
    EXPECT_EQ(forgotten->heard.size(), 1u);
    forgotten.reset();
    EXPECT_TRUE(watch.expired()) << "the adapter holds its callbacks weakly";
    EXPECT_EQ(adapter.registrationCount(), before + 2);

    view->setFrame(CGRectMake(0, 0, 140, 50));
    EXPECT_EQ(kept->heard.size(), 2u);
    EXPECT_EQ(adapter.registrationCount(), before + 1) << "the forgotten registration is dropped";

    auto newcomer = std::make_shared<RecordingCallback>();
    auto another = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    ResizeUtil::registerCallback_forViewFrameChange(newcomer, another.get());
    view->setFrame(CGRectMake(0, 0, 160, 50));
    EXPECT_TRUE(newcomer->heard.empty());
    ResizeUtil::unregisterCallback_forViewFrameChange(kept.get(), view.get());
    ResizeUtil::unregisterCallback_forViewFrameChange(newcomer.get(), another.get());
    EXPECT_EQ(adapter.registrationCount(), before);
}

// A view that goes away takes its observation with it; unregistering afterwards is harmless.
TEST(ResizeUtil, ViewsThatGoAwayLeaveNothingBehind) {
    auto callback = std::make_shared<RecordingCallback>();
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    UIView* address = view.get();
    ResizeUtil::registerCallback_forViewFrameChange(callback, view.get());
    view.reset();
    ResizeUtil::unregisterCallback_forViewFrameChange(callback.get(), address);
    auto next = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    ResizeUtil::registerCallback_forViewFrameChange(callback, next.get());
    next->setFrame(CGRectMake(0, 0, 20, 10));
    EXPECT_EQ(callback->heard.size(), 1u);
    ResizeUtil::unregisterCallback_forViewFrameChange(callback.get(), next.get());
}

} // namespace
