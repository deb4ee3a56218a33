/*
 * Drives the phone's theater detail screen and its directions label through the rows, links and
 * texts a user sees. A test places a theater at an offset from the town, shows its controller
 * inside a navigation controller in the fixture's window, then calls the table's delegate methods
 * directly. Driving times and the favourite star arrive later, so those checks run the main loop
 * until the result is visible. The location settings, directions cache, URL handlers and
 * favourites store are shared by the process, which is why setup and teardown reset some of them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FavoritesKVSManager.h"
#include "LocationUtil.h"
#include "MapKit/MKDirections.h"
#include "Support/TemporaryDirectory.h"
#include "TheaterDetailViewController_iPhone.h"
#include "TheaterScreensTestSupport.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"

// Fixture that fixes the device's place and permissions before each test and takes its URL hooks
// away afterwards.
class TheaterDetailTest : public TheaterScreensTest {
protected:
    void SetUp() override {
        TheaterScreensTest::SetUp();
        // A route cached by an earlier test could answer at once, and the tests that watch the
        // text change from distance to driving time would miss the first stage.
        LocationUtil::clearDirectionsCache();
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
        CLLocationSettings::setLocationServicesEnabled(true);
        CLLocationSettings::setPosition(CLLocationCoordinate2D{kTownLatitude, kTownLongitude});
        // The favourite row and the star read the process's favourites store.
        FavoritesKVSManager::installFavoriteLookups();
    }
    void TearDown() override {
        // The application object outlives the test. The handler registered below captures a local
        // vector by reference, so it must not stay installed once that vector is gone.
        UIApplication::sharedApplication()->registerURLSchemeHandler("tel", nullptr);
        UIApplication::sharedApplication()->setURLOpenerForTesting(nullptr);
        TheaterScreensTest::TearDown();
    }
    // Puts the screen in the window and lays it out, so that frames can be read as soon as this
    // returns. Setting a new root also replaces the screen of the previous pass.
    std::shared_ptr<TheaterDetailViewController_iPhone> screen(const std::shared_ptr<Theater>& theater) {
        auto controller = std::make_shared<TheaterDetailViewController_iPhone>(theater);
        auto navigation = std::make_shared<UINavigationController>(controller);
        fixture_->window->setRootViewController(navigation);
        fixture_->window->layoutIfNeeded();
        return controller;
    }
    // Asks the controller for each cell instead of reading the visible ones, so the result covers
    // all rows in order, whatever the scroll position.
    static std::vector<std::string> rowTexts(TheaterDetailViewController_iPhone& controller) {
        std::vector<std::string> texts;
        auto table = controller.tableView();
        for (int64_t row = 0; row < table->numberOfRowsInSection(0); ++row)
            texts.push_back(controller.tableView_cellForRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(row, 0))
                                ->textLabel()
                                ->text());
        return texts;
    }

    TemporaryDirectory directory_;
};

TEST_F(TheaterDetailTest, TheCallRowAndNumberNeedSomethingThatCalls) {
    struct Case {
        bool telHandler;
        std::string number;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {true, "(555) 010-2000", {"Directions to Theater", "Call Theater", "Add to Favorites"}},
        {false, "(555) 010-2000", {"Directions to Theater", "Add to Favorites"}},
        // No digit: no link to call, even where calls could be made.
        {true, "call us", {"Directions to Theater", "Add to Favorites"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> called;
        // A null handler withdraws the scheme, so the second case does not inherit the handler of
        // the first.
        UIApplication::sharedApplication()->registerURLSchemeHandler(
            "tel", c.telHandler ? std::function<bool(const std::shared_ptr<NSURL>&)>([&](const std::shared_ptr<NSURL>& url) {
                called.push_back(url->absoluteString());
                return true;
            })
                                : nullptr);
        auto theater = theaterAt("Rialto", kTownLatitude + 0.05, kTownLongitude);
        theater->setTelephoneNumber(c.number);
        auto controller = screen(theater);
        EXPECT_EQ(rowTexts(*controller), c.rows) << c.number;
        // Directions and favourites are in every expected list, so a third row can only be the
        // call row.
        const bool calls = c.rows.size() == 3;
        EXPECT_EQ(controller->supportsTel(), calls);
        EXPECT_EQ(controller->detailsLabel()->phoneNumber()->isEnabled(), calls);
        // The favourite row moves up when the call row is absent: directions 0, call 1, favourite
        // 2 becomes directions 0, favourite 1.
        EXPECT_EQ(controller->rowIndexForType(TheaterDetailRowTypeFavorite), calls ? 2 : 1);
        EXPECT_EQ(controller->rowIndexForType(TheaterDetailRowTypeCall), calls ? 1 : -1);
        // A type the screen has no row for gives -1, the same answer as for a call row that is
        // left out.
        EXPECT_EQ(controller->rowIndexForType(7), -1);
        // The table is exactly as tall as its rows, under the map.
        EXPECT_EQ(controller->tableView()->frame().size.height, static_cast<CGFloat>(44 * c.rows.size()));
        EXPECT_EQ(controller->tableView()->frame().origin.y, CGRectGetMaxY(controller->mapView()->frame()));
        // The rows' text starts where the details and the map above it do.
        for (const auto& cell : controller->tableView()->visibleCells()) {
            // The label sits deep inside its cell, so its bounds are converted to the space that
            // the map's frame is expressed in before the left edges are compared.
            const CGRect text = cell->textLabel()->convertRect_toView(cell->textLabel()->bounds(), controller->mapView()->superview());
            EXPECT_EQ(text.origin.x, controller->mapView()->frame().origin.x);
            EXPECT_EQ(text.origin.x, controller->detailsLabel()->frame().origin.x);
        }
        // Clicked in every case: without a usable number or handler the click must do nothing,
        // which the empty list below confirms.
        controller->detailsLabel()->onTeleClick();
        if (calls) {
            controller->tableView_didSelectRowAtIndexPath(controller->tableView().get(), NSIndexPath::indexPathForRow_inSection(1, 0));
            // One entry comes from the number's link and one from the row. Both reduce "(555)
            // 010-2000" to its digits, 5550102000.
            EXPECT_EQ(called, (std::vector<std::string>{"tel://5550102000", "tel://5550102000"}));
        } else {
            EXPECT_TRUE(called.empty());
        }
    }
}

TEST_F(TheaterDetailTest, TheFavouriteRowFlipsTheStoreAndItsText) {
    auto store = FavoritesKVSManager::sharedInstance();
    auto theater = theaterAt("Rialto", kTownLatitude + 0.05, kTownLongitude);
    auto controller = screen(theater);
    // Computed once and used for both taps, since flipping the favourite changes the row's text
    // but not its position.
    const auto favoriteRow = NSIndexPath::indexPathForRow_inSection(controller->rowIndexForType(TheaterDetailRowTypeFavorite), 0);
    controller->tableView_didSelectRowAtIndexPath(controller->tableView().get(), favoriteRow);
    // The theater and the row's text change within the tap itself; only the star has to be waited
    // for.
    EXPECT_TRUE(theater->isFavorite());
    EXPECT_EQ(rowTexts(*controller).back(), "Remove from Favorites");
    // The star beside the name follows once the store's listener has been heard.
    auto& title = *controller->detailsLabel()->titleLabel();
    // The label is laid out again on each try, so the icon's hidden state is read after any
    // pending layout has been applied.
    ASSERT_TRUE(runMainLoopUntil([&] {
        title.layoutIfNeeded();
        return !title.favoriteIcon()->isHidden();
    }));
    // The second tap goes the other way and also leaves the process-wide store without this
    // theater for later tests.
    controller->tableView_didSelectRowAtIndexPath(controller->tableView().get(), favoriteRow);
    EXPECT_FALSE(theater->isFavorite());
    EXPECT_EQ(rowTexts(*controller).back(), "Add to Favorites");
    ASSERT_TRUE(runMainLoopUntil([&] {
        title.layoutIfNeeded();
        return title.favoriteIcon()->isHidden();
    }));
}

TEST_F(TheaterDetailTest, TheDirectionsLineGoesFromAddressToDistanceToDrivingTime) {
    deviceAtTown();
    // Near: the distance first, then the estimated drive (the city is not appended on this screen).
    auto near = theaterAt("Rialto", kTownLatitude + 0.05, kTownLongitude);
    auto controller = screen(near);
    const auto& line = controller->directionsLabel()->directionsLabel();
    // A degree of latitude is about 69 miles, so 0.05 degrees is about 3.45, shown as 3.5. This is
    // read before the main loop runs, while no estimate has come back yet.
    EXPECT_EQ(line->text(), "3.5 mi · Vantor City");
    ASSERT_TRUE(runMainLoopUntil([&] { return line->text().find("min") != std::string::npos; }));
    EXPECT_EQ(line->text().find("Vantor City"), std::string::npos) << line->text();

    // 200 miles or more: the distance and city, and no route is asked for.
    const uint64_t before = MKDirections::calculationCount();
    // 3.2 degrees is about 221 miles, past the 200-mile limit.
    auto far = theaterAt("Far", kTownLatitude + 3.2, kTownLongitude);
    TheaterDirectionsLabel label(CGRectMake(0, 0, 300, 15));
    label.setTheater(far);
    // Gives a wrongly requested route time to start before the counter is compared.
    runMainLoopTurns();
    // Cutting at the first space drops the number, so the check fixes the unit and the city but
    // not the exact mileage.
    EXPECT_EQ(label.directionsLabel()->text().substr(label.directionsLabel()->text().find(' ')), " mi · Vantor City");
    EXPECT_EQ(MKDirections::calculationCount(), before);

    // Without the device's place: the street address only.
    manager_->setCurrentLocation(nullptr);
    auto bare = std::make_shared<TheaterDirectionsLabel>(CGRectMake(0, 0, 300, 15));
    bare->setTheater(near);
    EXPECT_EQ(bare->directionsLabel()->text(), near->address()->getStreetAddress());
}

TEST_F(TheaterDetailTest, ALateRouteForAnotherTheaterIsDropped) {
    deviceAtTown();
    auto label = std::make_shared<TheaterDirectionsLabel>(CGRectMake(0, 0, 300, 15));
    fixture_->window->addSubview(label);
    // The first theater's route is still being estimated when the label is reused for another.
    label->setTheater(theaterAt("First", kTownLatitude + 0.05, kTownLongitude));
    auto second = theaterAt("Second", kTownLatitude + 0.5, kTownLongitude);
    label->setTheater(second);
    ASSERT_TRUE(runMainLoopUntil([&] { return label->directionsLabel()->text().find("min") != std::string::npos; }));
    // The second theater's time is already showing; these extra turns give a late answer for the
    // first one the chance to overwrite it before the text is read.
    runMainLoopTurns();
    CAMediaClock::stepInFrames(0.5);
    // The second theater (about 34.5 miles off by road estimate): its drive, with the city appended.
    const std::string text = label->directionsLabel()->text();
    EXPECT_NE(text.find("Vantor City"), std::string::npos) << text;
    // The middle dot takes two bytes in UTF-8 and the space one, so + 3 lands on the digits, and
    // stod stops after the number. The first theater is only about 3.5 miles away, so its drive
    // would fall far below 40 minutes.
    EXPECT_GT(std::stod(text.substr(text.find("· ") + 3)), 40) << text;
}
