#include <gtest/gtest.h>

#include <vector>

#include "DisplayUtil.h"
#include "Dispatch/MonotonicClock.h"
#include "NearLocationView.h"
#include "NoLocationView.h"
#include "NoLocationViewController_iPad.h"
#include "TheaterScreensTestSupport.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIKeyboard.h"

namespace {

struct HeightRecorder : NearLocationViewDelegate {
    std::vector<CGFloat> deltas;
    void wasDisclosed(CGFloat delta) override { deltas.push_back(delta); }
};

}  // namespace

class LocationChoiceTest : public TheaterScreensTest {
protected:
    void TearDown() override {
        UIApplication::sharedApplication()->setURLOpenerForTesting(nullptr);
        TheaterScreensTest::TearDown();
    }
    std::shared_ptr<NearLocationView> bar(CGFloat width = 290) {
        auto view = std::make_shared<NearLocationView>(CGRectMake(15, 0, width, 500));
        fixture_->window->addSubview(view);
        return view;
    }
};

TEST_F(LocationChoiceTest, TheBarsHeightsFollowTheDeviceAndWhetherAPlaceIsInUse) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        CGSize screen;
        bool location;
        CGFloat disclosed;
    };
    const std::vector<Case> cases = {
        {UIUserInterfaceIdiomPhone, {320, 568}, true, 31 + 143 + 60},
        {UIUserInterfaceIdiomPhone, {320, 568}, false, 76},
        {UIUserInterfaceIdiomPhone, {375, 667}, true, 31 + 143 * (375.0 / 320) + 60},
        {UIUserInterfaceIdiomPad, {768, 1024}, true, 31 + 223 + 60},
    };
    for (const Case& c : cases) {
        UIDeviceSettings::setIdiom(c.idiom);
        UIDeviceSettings::setScreenSize(c.screen);
        manager_->setPlacemark(nullptr);
        if (c.location) deviceAtTown();
        EXPECT_NEAR(NearLocationView::disclosedHeightForView(), c.disclosed, 1e-3) << c.screen.width;
        // Whatever height it is given, a new bar is closed: 31 points.
        EXPECT_EQ(bar()->frame().size.height, 31);
    }
}

TEST_F(LocationChoiceTest, OpeningTellsTheDelegateOnceAndTheTitleFollowsThePlace) {
    UIDeviceSettings::setScreenSize(CGSize{320, 568});
    deviceAtTown();
    auto view = bar();
    auto recorder = std::make_shared<HeightRecorder>();
    view->setDelegate(recorder);
    view->layoutIfNeeded();
    EXPECT_EQ(view->nearLabel()->text(), "Near Vantor City");
    EXPECT_TRUE(view->changeButton()->isEnabled());

    view->onChangeButton();
    EXPECT_EQ(recorder->deltas, std::vector<CGFloat>{203});
    CAMediaClock::stepInFrames(0.5);
    EXPECT_EQ(view->frame().size.height, 234);
    EXPECT_EQ(view->changeButton()->titleForState(UIControlStateNormal), "Done");
    view->update(true);
    EXPECT_EQ(recorder->deltas.size(), 1u);

    // The place goes: the title asks for one, and the bar stays open at the search field's height.
    manager_->setPlacemark(nullptr);
    CAMediaClock::stepInFrames(0.6);
    EXPECT_EQ(view->nearLabel()->text(), "Enter a Location");
    EXPECT_FALSE(view->changeButton()->isEnabled());
    EXPECT_EQ(recorder->deltas.back(), 76 - 234);
    // Closing without a place: the next layout pass opens it again.
    view->setDisclosed(false);
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_TRUE(view->disclosed());
}

TEST_F(LocationChoiceTest, ASearchAnsweredQuicklyNeverSaysSearchingAndAFailedOneIsPutRightByItsAlert) {
    auto root = std::make_shared<UIViewController>();
    fixture_->window->setRootViewController(root);
    auto view = bar();
    view->layoutIfNeeded();

    // Found at once (the answer comes in the next turn of the loop): the pending "searching" title is
    // cancelled, even when its time comes later. Typed and sent with the return key, as a user does.
    ASSERT_TRUE(view->searchBar()->becomeFirstResponder());
    ASSERT_TRUE(UIKeyboard::typeText("95411"));
    ASSERT_TRUE(UIKeyboard::pressReturn());
    ASSERT_TRUE(runMainLoopUntil([&] { return manager_->hasLocation(); }));
    EXPECT_FALSE(view->searchBar()->isFirstResponder());
    MonotonicClock::advanceSeconds(1);
    runMainLoopTurns();
    EXPECT_EQ(view->nearLabel()->text(), "Near Larkspur Bay");
    EXPECT_FALSE(view->searchSpinner()->isAnimating());
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // Slow and not found: once its time has come the bar says it is searching (done here by hand,
    // as the delayed call would), and it keeps saying so until the alert is dismissed.
    view->searchBar()->setText("Nowhere At All");
    view->searchBarSearchButtonClicked(view->searchBar().get());
    view->slowSearch();
    EXPECT_EQ(view->nearLabel()->text(), "Searching…");
    EXPECT_TRUE(view->searchSpinner()->isAnimating());
    ASSERT_TRUE(runMainLoopUntil([&] { return root->presentedViewController() != nullptr; }));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "No Results");
    EXPECT_EQ(view->nearLabel()->text(), "Searching…");
    CAMediaClock::stepInFrames(0.6);  // the alert has faded in
    ASSERT_TRUE(alert->tapActionWithTitle("OK"));
    CAMediaClock::stepInFrames(0.6);
    EXPECT_EQ(view->nearLabel()->text(), "Near Larkspur Bay");
    EXPECT_FALSE(view->searchSpinner()->isAnimating());
}

TEST_F(LocationChoiceTest, TheCurrentLocationButtonSwitchesBackOnlyWhenNeeded) {
    deviceAtTown();
    auto view = bar();
    view->layoutIfNeeded();
    EXPECT_TRUE(view->currentLocation()->isEnabled());
    view->searchBar()->setText("kept");
    // Already the device's place: nothing happens, the text stays.
    view->onCurrentLocationButton();
    EXPECT_EQ(view->searchBar()->text(), "kept");
    // A searched place in use: back to the device's place, the search text goes.
    searchedPlaceOnly();
    manager_->setCurrentLocation(manager_->placemark());
    view->onCurrentLocationButton();
    EXPECT_TRUE(manager_->isLocationCurrentLocation());
    EXPECT_EQ(view->searchBar()->text(), "");
}

TEST_F(LocationChoiceTest, ThePromptShowsOnlyWithoutAPlaceAndItsLinkOpensTheSettings) {
    std::vector<std::string> opened;
    UIApplication::sharedApplication()->setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    UIApplication::sharedApplication()->registerURLSchemeHandler("prefs", [&](const std::shared_ptr<NSURL>& url) {
        opened.push_back(url->absoluteString());
        return true;
    });
    auto prompt = std::make_shared<NoLocationView>(CGRectMake(15, 118, 345, 50));
    fixture_->window->addSubview(prompt);
    prompt->layoutIfNeeded();
    EXPECT_FALSE(prompt->isHidden());
    // The link's button covers the words "Location Services".
    EXPECT_EQ(prompt->text().substr(69, 17), "Location Services");
    EXPECT_GT(prompt->button()->frame().size.width, 50);
    prompt->buttonClicked();
    EXPECT_EQ(opened, std::vector<std::string>{"prefs:root=LOCATION_SERVICES"});
    UIApplication::sharedApplication()->registerURLSchemeHandler("prefs", nullptr);

    deviceAtTown();
    EXPECT_TRUE(prompt->isHidden());
    manager_->setPlacemark(nullptr);
    EXPECT_FALSE(prompt->isHidden());

    // The tablet's pane: fitted within its width less 80 and centred, its top at 106.
    auto pane = std::make_shared<NoLocationViewController_iPad>();
    pane->view()->setFrame(CGRectMake(0, 0, 704, 900));
    pane->viewWillLayoutSubviews();
    const CGRect frame = pane->noLocation()->frame();
    EXPECT_EQ(frame.origin.y, 106);
    EXPECT_LE(frame.size.width, 624);
    EXPECT_NEAR(CGRectGetMidX(frame), 352, 0.5);
    EXPECT_EQ(pane->noLocation()->superview(), pane->view().get());
}
