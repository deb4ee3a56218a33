#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIKit/UIButton.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewControllerTestSupport.h"
#include "ViewTestSupport.h"

using Log = std::vector<std::string>;

namespace {
class PopoverDelegate : public UIPopoverControllerDelegate {
public:
    std::shared_ptr<Log> log;
    bool allow = true;
    explicit PopoverDelegate(std::shared_ptr<Log> l) : log(std::move(l)) {}
    bool popoverControllerShouldDismissPopover(UIPopoverController*) override {
        log->push_back("should dismiss");
        return allow;
    }
    void popoverControllerDidDismissPopover(UIPopoverController*) override { log->push_back("did dismiss"); }
};
} // namespace

TEST(UIPopoverController, ShowsBesideItsAnchorAndGoesWithATapOutside) {
    ViewFixture f({768, 1024});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    auto log = std::make_shared<Log>();
    auto content = std::make_shared<RecordingController>("Genres", log);
    content->logLayout = false;
    content->setPreferredContentSize({320, 400});
    auto popover = std::make_shared<UIPopoverController>(content);
    auto delegate = std::make_shared<PopoverDelegate>(log);
    popover->setDelegate(delegate);
    EXPECT_FALSE(popover->isPopoverVisible());

    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(100, 100, 40, 40), root->view().get(),
                                                                             UIPopoverArrowDirectionAny, true);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverArrowDirection(), UIPopoverArrowDirectionUp);
    // Below the anchor, centred on it as far as the window allows.
    EXPECT_EQ(popover->panelView()->frame(), CGRectMake(10, 153, 320, 400));
    EXPECT_EQ(*log, (Log{"Genres loadView", "Genres viewDidLoad", "Genres viewWillAppear 0", "Genres viewDidAppear 0"}));
    EXPECT_EQ(content->view()->frame(), CGRectMake(0, 0, 320, 400));

    // Only right-pointing arrows: the panel sits to the left of an anchor at the right edge.
    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(700, 500, 20, 20), root->view().get(),
                                                                             UIPopoverArrowDirectionRight, false);
    EXPECT_EQ(popover->popoverArrowDirection(), UIPopoverArrowDirectionRight);
    EXPECT_EQ(popover->panelView()->frame(), CGRectMake(700 - 13 - 320, 310, 320, 400));

    // A tap inside does nothing to the popover; outside, the delegate is asked.
    log->clear();
    UITouchSynthesizer touch(f.window);
    touch.tap({500, 500});
    EXPECT_TRUE(log->empty());
    delegate->allow = false;
    touch.tap({700, 100});
    EXPECT_EQ(*log, (Log{"should dismiss"}));
    EXPECT_TRUE(popover->isPopoverVisible());
    delegate->allow = true;
    log->clear();
    touch.tap({700, 100});
    EXPECT_EQ(*log, (Log{"should dismiss", "Genres viewWillDisappear 0", "Genres viewDidDisappear 0", "did dismiss"}));
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(f.window->subviews().size(), 1u);

    // Dismissing in code tells the delegate nothing.
    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(100, 100, 40, 40), root->view().get(),
                                                                             UIPopoverArrowDirectionAny, false);
    log->clear();
    popover->dismissPopoverAnimated(true);
    EXPECT_EQ(*log, (Log{"Genres viewWillDisappear 0", "Genres viewDidDisappear 0"}));
    EXPECT_FALSE(popover->isPopoverVisible());
}

TEST(UIPopoverController, PassThroughViewsAndBarButtonItemAnchors) {
    ViewFixture f({768, 1024});
    auto page = std::make_shared<UIViewController>();
    auto nav = std::make_shared<UINavigationController>(page);
    f.window->setRootViewController(nav);
    auto genres = std::make_shared<UIBarButtonItem>("Genres", UIBarButtonItemStylePlain, nullptr, nullptr);
    page->navigationItem()->setLeftBarButtonItem(genres);
    f.window->layoutIfNeeded();

    auto popover = std::make_shared<UIPopoverController>(std::make_shared<UIViewController>());
    popover->setPopoverContentSize({300, 300});
    popover->presentPopoverFromBarButtonItem_permittedArrowDirections_animated(genres, UIPopoverArrowDirectionAny, true);
    UIView* itemView = nav->navigationBar()->viewForItem(genres.get());
    const CGRect anchor = itemView->convertRect_toView(itemView->bounds(), nullptr);
    EXPECT_EQ(popover->popoverArrowDirection(), UIPopoverArrowDirectionUp);
    EXPECT_EQ(popover->panelView()->frame().origin.y, CGRectGetMaxY(anchor) + 13);

    // A tap on a pass-through view reaches it and leaves the popover up.
    int taps = 0;
    auto button = std::make_shared<UIButton>(CGRectMake(600, 900, 100, 50));
    button->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    page->view()->addSubview(button);
    popover->setPassthroughViews({button});
    UITouchSynthesizer(f.window).tap({650, 925});
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(popover->isPopoverVisible());
    // The popover keeps itself alive while it shows.
    std::weak_ptr<UIPopoverController> weak = popover;
    popover.reset();
    ASSERT_FALSE(weak.expired());
    UITouchSynthesizer(f.window).tap({400, 600});
    EXPECT_TRUE(weak.expired());
}
