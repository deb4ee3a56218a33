#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CalendarUtil.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/MonotonicClock.h"
#include "EventKit/EKEventStore.h"
#include "MovieShowtimesBar.h"
#include "MovieShowtimesView.h"
#include "ObjC/ObjCClass.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "ShowtimesTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

// Lets the main loop run what is due now (blocks, timers, delayed performs), a few turns deep.
void runMainLoopTurns() {
    for (int turn = 0; turn < 3; ++turn) {
        bool done = false;
        dispatch_async(dispatch_get_main_queue(), [&] { done = true; });
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    }
}

CGPoint centerInWindow(const UIView& view) {
    const CGRect r = view.convertRect_toView(view.bounds(), nullptr);
    return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r));
}

class ShowtimeRows : public ShowtimesTest {
protected:
    void TearDown() override {
        QVDeviceSettings::setStatusBarOrientation(1);
        UIApplication::sharedApplication()->setURLOpenerForTesting(nullptr);
        UIApplication::sharedApplication()->registerURLSchemeHandler(MovieShowing::kTicketingAppScheme, nullptr);
        ShowtimesTest::TearDown();
    }

    // A timeline view over one theater's showings, on the scale of that theater.
    std::shared_ptr<MovieShowtimesView> rows(std::vector<std::shared_ptr<MovieShowing>> showings, float width = 290) {
        theaters_.push_back(theater("Rialto", showings));
        auto coordinator = std::make_shared<MovieShowtimesCoordinator>(Theaters{theaters_.back()}, width);
        return std::make_shared<MovieShowtimesView>(CGPointMake(15, 10), showings, coordinator);
    }
    static std::vector<MovieShowtimesBar*> barsOf(const MovieShowtimesView& view) {
        std::vector<MovieShowtimesBar*> bars;
        for (const auto& v : view.subviews())
            if (auto* bar = dynamic_cast<MovieShowtimesBar*>(v.get())) bars.push_back(bar);
        return bars;
    }

    Theaters theaters_;
};

// Segments sit at their clock position, run as long as the film (at least 41 points) but never into
// the next showtime, take the colours of their kind, and show their time only where it fits.
TEST_F(ShowtimeRows, BarsPlaceAndColourEachShowtime) {
    // The worked scale: 10:15:30 to 21:40, films of 120 and 95 minutes, 290 points.
    theaters_ = {theater("Rialto", {showing("IMAX 3D", 120, {{"10:15:30"}, {"13:30"}, {"13:30"}, {"16:00", true}})}),
                 theater("Grand", {showing("Digital", 95, {{"12:00"}, {"21:40"}})})};
    auto coordinator = std::make_shared<MovieShowtimesCoordinator>(theaters_, 290);
    struct Segment {
        CGFloat x, width;
        bool labelled;
        UIColorRef muted, mark;
    };
    using namespace UIColor_PJTheme;
    const struct {
        std::shared_ptr<MovieShowing> showing;
        std::vector<Segment> segments;
    } cases[] = {
        // 120 minutes: round(0.0060041 x 7200) = 43. Two showtimes at one minute: the first has no width.
        {theaters_[0]->nowShowing()->showings()[0],
         {{0, 43, true, pastShowtimeMutedColor(), pastShowtimeColor()},
          {70, 0, false, pastShowtimeMutedColor(), pastShowtimeColor()},
          {70, 43, true, pastShowtimeMutedColor(), pastShowtimeColor()},
          {124, 43, true, bargianShowtimeMutedColor(), bargianShowtimeColor()}}},
        // 95 minutes: round(34.22) is under the minimum of 41.
        {theaters_[1]->nowShowing()->showings()[0],
         {{38, 41, true, pastShowtimeMutedColor(), pastShowtimeColor()},
          {247, 41, true, regularShowtimeMutedColor(), regularShowtimeColor()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showing->specialNotes());
        auto barRef = std::make_shared<MovieShowtimesBar>(CGRectMake(0, 0, 290, 20), c.showing, coordinator);
        MovieShowtimesBar& bar = *barRef;
        EXPECT_EQ(bar.backgroundColor(), movieShowtimesViewBackgroundColor());
        ASSERT_EQ(bar.subviews().size(), c.segments.size() + 1);
        const auto& fill = bar.subviews()[0];
        EXPECT_EQ(fill->frame(), CGRectMake(0, 0, 83, 20));
        EXPECT_EQ(fill->backgroundColor(), movieShowtimesViewProgressColor());
        for (size_t i = 0; i < c.segments.size(); ++i) {
            SCOPED_TRACE(i);
            const Segment& expected = c.segments[i];
            const auto& segment = bar.subviews()[i + 1];
            EXPECT_EQ(segment->frame(), CGRectMake(expected.x, 0, expected.width, 20));
            EXPECT_EQ(segment->backgroundColor(), expected.muted);
            ASSERT_GE(segment->subviews().size(), 1u);
            EXPECT_EQ(segment->subviews()[0]->frame(), CGRectMake(0, 0, 2, 20));
            EXPECT_EQ(segment->subviews()[0]->backgroundColor(), expected.mark);
            ASSERT_EQ(segment->subviews().size(), expected.labelled ? 2u : 1u);
            if (!expected.labelled) continue;
            auto* label = dynamic_cast<UILabel*>(segment->subviews()[1].get());
            ASSERT_TRUE(label);
            EXPECT_EQ(label->frame().origin.x, 8);
            EXPECT_LE(label->frame().size.width + 14, expected.width);
        }
    }
    auto firstBar = std::make_shared<MovieShowtimesBar>(CGRectMake(0, 0, 290, 20), cases[0].showing, coordinator);
    auto* first = dynamic_cast<UILabel*>(firstBar->subviews()[3]->subviews()[1].get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "1:30");
    EXPECT_EQ(first->textColor(), pastShowtimeTextColor());
}

TEST_F(ShowtimeRows, ATimeThatDoesNotFitItsSegmentIsLeftOut) {
    // On the worked scale a showtime 80 minutes before the next gets 29 points: too few for "4:00"
    // with its 8 points before and 6 after.
    theaters_ = {theater("Rialto", {showing("Digital", 120, {{"10:15:30"}, {"16:00"}, {"17:20"}, {"21:40"}})})};
    auto coordinator = std::make_shared<MovieShowtimesCoordinator>(theaters_, 290);
    auto bar = std::make_shared<MovieShowtimesBar>(CGRectMake(0, 0, 290, 20), theaters_[0]->nowShowing()->showings()[0], coordinator);
    const auto& segments = bar->subviews();
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[2]->frame(), CGRectMake(124, 0, 29, 20));
    EXPECT_EQ(segments[2]->subviews().size(), 1u);  // the mark alone
    EXPECT_EQ(segments[3]->frame(), CGRectMake(153, 0, 43, 20));
    EXPECT_EQ(segments[3]->subviews().size(), 2u);
}

// Rows are 40 points; a disclosed view adds one 30-point item per upcoming showtime. The height and
// the grid agree, and the last item ends 5 points below the height.
TEST_F(ShowtimeRows, HeightsAndTheListGrid) {
    struct Case {
        const char* name;
        UIUserInterfaceIdiom idiom;
        bool landscape;
        float width;
        std::vector<std::vector<Time>> showings;
        bool disclosed;
        CGFloat height;
        int columns;
    };
    const std::vector<Time> sevenUpcoming = {{"15:00"}, {"16:00"}, {"17:00"}, {"18:00"}, {"19:00"}, {"20:00"}, {"21:00"}};
    const Case cases[] = {
        {"closed", UIUserInterfaceIdiomPhone, false, 290, {{{"15:00"}}, {{"16:00"}}, {{"17:00"}}}, false, 120, 1},
        {"phone list", UIUserInterfaceIdiomPhone, false, 290, {{{"10:00"}, {"15:00"}, {"16:00"}}, {{"17:00"}, {"18:00"}}, {{"12:00"}, {"19:00"}, {"20:00"}, {"21:00"}}}, true, 330, 1},
        {"all past", UIUserInterfaceIdiomPhone, false, 290, {{{"10:00"}}, {{"11:00"}, {"12:00"}}}, true, 80, 1},
        // Narrower than one 290-point column: still one item per row.
        {"narrow", UIUserInterfaceIdiomPhone, false, 200, {{{"15:00"}, {"16:00"}, {"17:00"}}}, true, 130, 1},
        {"tablet landscape", UIUserInterfaceIdiomPad, true, 600, {{{"15:00"}, {"16:00"}, {"17:00"}, {"18:00"}, {"19:00"}}}, true, 130, 2},
        // A tablet in portrait lays its items out one per row, and its height counts them so.
        {"tablet portrait", UIUserInterfaceIdiomPad, false, 600, {{{"15:00"}, {"16:00"}, {"17:00"}, {"18:00"}, {"19:00"}}}, true, 190, 1},
        {"tablet landscape, seven", UIUserInterfaceIdiomPad, true, 704, {sevenUpcoming}, true, 160, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDevice(c.idiom, 2);
        QVDeviceSettings::setStatusBarOrientation(c.landscape ? 3 : 1);
        std::vector<std::shared_ptr<MovieShowing>> showings;
        for (size_t i = 0; i < c.showings.size(); ++i) showings.push_back(showing("Format " + std::to_string(i), 100, c.showings[i]));
        EXPECT_EQ(MovieShowtimesView::heightForShowings_withViewWidth_disclosed(showings, c.width, c.disclosed), c.height);

        auto view = rows(showings, c.width);
        EXPECT_EQ(view->frame(), CGRectMake(15, 10, c.width, 40 * c.showings.size()));
        view->setDisclosed(c.disclosed);
        EXPECT_EQ(view->frame().size.height, c.height);
        EXPECT_EQ(MovieShowtimesView::listColumnCountForWidth(c.width), c.columns);
        const auto& items = view->showtimeListItems();
        if (!c.disclosed) {
            EXPECT_TRUE(items.empty());
            continue;
        }
        // Upcoming showtimes only, earliest first, filling the rows left to right.
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_FALSE(items[i]->showtime()->isPastShow());
            if (i) {
                EXPECT_LT(*items[i - 1]->showtime()->time(), *items[i]->showtime()->time());
            }
            const CGRect frame = items[i]->frame();
            EXPECT_EQ(frame.origin.y, 40 * c.showings.size() + 5 + 30 * (i / c.columns));
            EXPECT_LE(CGRectGetMaxX(frame), c.width);
            if (c.columns == 2 && i % 2) {
                EXPECT_EQ(frame.origin.x, std::floor(c.width / 2 - 20) + 40);
            }
        }
        if (!items.empty()) {
            EXPECT_EQ(CGRectGetMaxY(items.back()->frame()), c.height + 5);
        }
    }
}

// Turning the tablet's window, as the window host does, is what makes the list two columns: the
// device settings follow the window, nobody sets them by hand.
TEST_F(ShowtimeRows, TurningTheWindowTurnsTheListToTwoColumns) {
    setDevice(UIUserInterfaceIdiomPad, 2);
    ViewFixture fixture({768, 1024});
    auto app = UIApplication::sharedApplication();
    ASSERT_NE(app, nullptr);
    const std::vector<std::vector<Time>> times = {{{"15:00"}, {"16:00"}, {"17:00"}, {"18:00"}}};
    auto disclosedItemsPerRow = [&] {
        std::vector<std::shared_ptr<MovieShowing>> showings = {showing("Digital", 100, times[0])};
        auto view = rows(showings, 600);
        fixture.window->addSubview(view);
        view->setDisclosed(true);
        const auto& items = view->showtimeListItems();
        const bool ok = items.size() == 4;
        EXPECT_TRUE(ok);
        const size_t perRow = ok && items[1]->frame().origin.y == items[0]->frame().origin.y ? 2 : 1;
        view->removeFromSuperview();
        return perRow;
    };
    EXPECT_EQ(disclosedItemsPerRow(), 1u);
    fixture.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeLeft, 0);
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationLandscapeLeft);
    EXPECT_EQ(disclosedItemsPerRow(), 2u);
    fixture.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0);
    EXPECT_EQ(disclosedItemsPerRow(), 1u);
}

class ShowtimesRecordingDelegate : public MovieShowtimesViewDelegate {
public:
    void showtimesViewDisclosed(MovieShowtimesView& view) override { disclosures.push_back(view.disclosed()); }
    void showtimeAddToCalendarTapped(MovieShowtimeListItem& item) override { calendarTaps.push_back(item.showtime()); }
    std::vector<bool> disclosures;
    std::vector<std::shared_ptr<Showtime>> calendarTaps;
};

// A tap opens the view at once and tells the host; closing waits 0.3 s with the items still shown,
// applies the state it finds then, and is called off by opening again in time.
TEST_F(ShowtimeRows, TapsOpenAndCloseTheList) {
    ViewFixture fixture({320, 480});
    auto view = rows({showing("IMAX", 120, {{"10:00"}, {"15:00"}}), showing("Digital", 95, {{"16:30"}, {"19:00"}})});
    auto delegate = std::make_shared<ShowtimesRecordingDelegate>();
    view->setDelegate(delegate);
    fixture.window->addSubview(view);
    UITouchSynthesizer touch(fixture.window);

    touch.tap(CGPointMake(100, 40));  // on the first bar
    EXPECT_TRUE(view->disclosed());
    EXPECT_EQ(delegate->disclosures, std::vector<bool>{true});
    EXPECT_EQ(view->frame().size.height, 80 + 3 * 30);
    ASSERT_EQ(view->showtimeListItems().size(), 3u);
    const auto fifteen = view->showtimeListItems()[0]->showtime();
    EXPECT_EQ(view->rectForShowtime(*fifteen), CGRectMake(0, 85, 290, 30));
    const auto past = view->movieShowings()[0]->times()[0];
    EXPECT_EQ(view->rectForShowtime(*past), CGRectZero);

    // Closing keeps the items for 0.3 s.
    touch.tap(CGPointMake(100, 40));
    EXPECT_FALSE(view->disclosed());
    EXPECT_EQ(delegate->disclosures, (std::vector<bool>{true, false}));
    EXPECT_EQ(view->frame().size.height, 170);
    MonotonicClock::advanceSeconds(0.2);
    runMainLoopTurns();
    EXPECT_EQ(view->frame().size.height, 170);
    // Opened again within the wait: the pending close is called off.
    view->setDisclosed(true);
    MonotonicClock::advanceSeconds(0.5);
    runMainLoopTurns();
    EXPECT_EQ(view->frame().size.height, 170);
    EXPECT_EQ(view->showtimeListItems().size(), 3u);
    EXPECT_EQ(delegate->disclosures.size(), 2u);  // setDisclosed tells no one

    view->setDisclosed(false);
    MonotonicClock::advanceSeconds(MovieShowtimesView::kCloseDelaySeconds);
    ASSERT_TRUE(runMainLoopUntil([&] { return view->frame().size.height == 80; }));
    EXPECT_TRUE(view->showtimeListItems().empty());
    EXPECT_EQ(view->rectForShowtime(*fifteen), CGRectZero);
}

// A tap on an item's link runs the link, not the row's toggle.
TEST_F(ShowtimeRows, ItemsOfferTicketsAndTheCalendar) {
    ViewFixture fixture({320, 480});
    auto sold = showing("IMAX 3D", 120, {{"15:00"}}, "AAQVK");
    auto unsold = showing("Digital", 95, {{"16:30"}});
    auto view = rows({sold, unsold});
    auto delegate = std::make_shared<ShowtimesRecordingDelegate>();
    view->setDelegate(delegate);
    fixture.window->addSubview(view);
    view->setDisclosed(true);
    ASSERT_EQ(view->showtimeListItems().size(), 2u);

    const auto& withTickets = *view->showtimeListItems()[0];
    EXPECT_EQ(withTickets.timeLabel()->text(), "3:00");
    EXPECT_EQ(withTickets.timeLabel()->frame(), CGRectMake(0, 10, 38, 14));
    EXPECT_EQ(withTickets.screenLabel()->text(), "IMAX 3D");
    EXPECT_EQ(withTickets.screenLabel()->frame(), CGRectMake(53, 10, 58, 14));
    EXPECT_EQ(withTickets.addCalendarLabel()->frame(), CGRectMake(192, 0, 98, 34));
    EXPECT_EQ(withTickets.addCalendarLabel()->text(), "Add to Calendar");
    ASSERT_TRUE(withTickets.getTicketsLabel());
    EXPECT_EQ(withTickets.getTicketsLabel()->text(), "Get Tickets");
    // Centred between the format (ends at 111) and the calendar link (starts at 192).
    EXPECT_EQ(withTickets.getTicketsLabel()->frame(), CGRectMake(117, 0, 68, 34));
    EXPECT_EQ(withTickets.timeLabel()->textColor(), UIColor_PJTheme::regularShowtimeColor());
    EXPECT_FALSE(view->showtimeListItems()[1]->getTicketsLabel());

    // Without the partner's application the web page opens; with it, the application's link.
    std::vector<std::string> opened;
    UIApplication::sharedApplication()->setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    UITouchSynthesizer touch(fixture.window);
    touch.tap(centerInWindow(*withTickets.getTicketsLabel()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("http", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find("/redirect.aspx?mid=184711&tid=AAQVK"), std::string::npos) << opened[0];
    std::vector<std::string> partnerLinks;
    UIApplication::sharedApplication()->registerURLSchemeHandler(MovieShowing::kTicketingAppScheme, [&](const std::shared_ptr<NSURL>& url) {
        partnerLinks.push_back(url->absoluteString());
        return true;
    });
    touch.wait(1);
    touch.tap(centerInWindow(*withTickets.getTicketsLabel()));
    ASSERT_EQ(partnerLinks.size(), 1u);
    EXPECT_EQ(partnerLinks[0].rfind("fandangobuyshowtimev1://?op=buytix&tms_tid=AAQVK&mid=184711", 0), 0u) << partnerLinks[0];

    touch.wait(1);
    touch.tap(centerInWindow(*view->showtimeListItems()[1]->addCalendarLabel()));
    ASSERT_EQ(delegate->calendarTaps.size(), 1u);
    EXPECT_EQ(delegate->calendarTaps[0], unsold->times()[0]);
    EXPECT_TRUE(view->disclosed());
    EXPECT_TRUE(delegate->disclosures.empty());

    // A showing whose theater went away still has its link; a showtime whose showing is gone has none
    // to open, and nothing is opened.
    auto orphan = std::make_shared<Showtime>();
    orphan->setTime(local("2026-06-15 18:00:00"));
    auto lonely = std::make_shared<MovieShowtimeListItem>(CGRectMake(0, 0, 290, 30), orphan);
    EXPECT_FALSE(lonely->getTicketsLabel());
    EXPECT_FALSE(lonely->getTickets());
    EXPECT_EQ(opened.size() + partnerLinks.size(), 2u);
}

// "Get Tickets" whose link no program on this computer opens (the web page, or the partner's
// application refusing its link) says so on screen, over the page the rows are on.
TEST_F(ShowtimeRows, TicketsNothingOpensAreSaidOnScreen) {
    ViewFixture fixture({320, 480});
    auto root = std::make_shared<UIViewController>();
    fixture.window->setRootViewController(root);
    auto view = rows({showing("IMAX 3D", 120, {{"15:00"}}, "AAQVK")});
    root->view()->addSubview(view);
    view->setDisclosed(true);
    ASSERT_EQ(view->showtimeListItems().size(), 1u);
    UIApplication::sharedApplication()->setURLOpenerForTesting([](const std::string&) { return false; });
    struct Case {
        bool partnerApplication;
        const char* message;
    };
    for (const Case& c : {Case{false, "No program on this computer opens web links."},
                          Case{true, "No program on this computer opens fandangobuyshowtimev1: links."}}) {
        SCOPED_TRACE(c.message);
        if (c.partnerApplication)
            UIApplication::sharedApplication()->registerURLSchemeHandler(MovieShowing::kTicketingAppScheme,
                                                                         [](const std::shared_ptr<NSURL>&) { return false; });
        UITouchSynthesizer touch(fixture.window);
        touch.tap(centerInWindow(*view->showtimeListItems()[0]->getTicketsLabel()));
        std::shared_ptr<UIAlertController> alert;
        ASSERT_TRUE(runMainLoopUntil([&] {
            CAMediaClock::step(0.05);
            alert = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
            return alert && !alert->isBeingPresented();
        }));
        EXPECT_EQ(alert->title(), "The Link Cannot Be Opened");
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_TRUE(alert->tapActionWithTitle("OK"));
        ASSERT_TRUE(runMainLoopUntil([&] {
            CAMediaClock::step(0.05);
            return root->presentedViewController() == nullptr;
        }));
        touch.wait(1);
    }
}

// The accessibility layer reads these by name.
TEST_F(ShowtimeRows, TheNamesTheAccessibilityLayerReads) {
    auto view = rows({showing("IMAX", 120, {{"15:00"}}, "AAQVK")});
    view->setDisclosed(true);
    const Value showings = view->valueForKey("movieShowings");
    ASSERT_EQ(showings.count(), 1u);
    EXPECT_EQ(showings.at(0).asObject(), view->movieShowings()[0]);
    EXPECT_EQ(view->valueForKey("disclosed").boolValue(), true);
    auto* bar = barsOf(*view).at(0);
    auto* barShowing = objc::ivar<std::shared_ptr<MovieShowing>>(bar, "_showing");
    ASSERT_TRUE(barShowing);
    EXPECT_EQ(*barShowing, view->movieShowings()[0]);
    const auto& item = view->showtimeListItems().at(0);
    auto* tickets = objc::ivar<std::shared_ptr<UILabel>>(item.get(), "_getTickets");
    auto* calendar = objc::ivar<std::shared_ptr<UILabel>>(item.get(), "_addCalendar");
    ASSERT_TRUE(tickets && calendar);
    EXPECT_EQ(*tickets, item->getTicketsLabel());
    EXPECT_EQ(*calendar, item->addCalendarLabel());
}

// The host turns "Add to Calendar" into the event editor, anchored on the item.
class CalendarHost : public UIViewController, public CalendarSheetPopoverManager, public MovieShowtimesViewDelegate {
public:
    void showtimesViewDisclosed(MovieShowtimesView&) override {}
    void showtimeAddToCalendarTapped(MovieShowtimeListItem& item) override {
        auto* rowsView = dynamic_cast<MovieShowtimesView*>(item.superview());
        const CGRect rect = rowsView->convertRect_toView(rowsView->rectForShowtime(*item.showtime()), view().get());
        CalendarUtil::presentCalendarSheetForShowtime_fromRect_inView_withCalendarSheetManager(
            item.showtime(), rect, view(), std::dynamic_pointer_cast<CalendarSheetPopoverManager>(shared_from_this()));
    }
    void setShowtimeInCalendarSheet(std::shared_ptr<Showtime>) override {}
    void setCalendarSheetPopover(std::shared_ptr<UIPopoverController> popover) override { popover_ = std::move(popover); }
    std::shared_ptr<UIPopoverController> popover_;
};

TEST_F(ShowtimeRows, TappingARowThenAddToCalendarShowsTheEventEditor) {
    TemporaryDirectory directory;
    EKEventStore::setAccessGranted(true);
    CAMediaClock::setFrozen(true);
    setDevice(UIUserInterfaceIdiomPhone, 1);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    auto host = std::make_shared<CalendarHost>();
    auto navigation = std::make_shared<UINavigationController>(host);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    auto view = rows({showing("IMAX", 120, {{"15:00"}, {"19:30"}})});
    view->setDelegate(std::dynamic_pointer_cast<MovieShowtimesViewDelegate>(host));
    view->setFrame(CGRectOffset(view->frame(), 0, 100));  // below the navigation bar
    host->view()->addSubview(view);

    UITouchSynthesizer touch(window);
    touch.tap(centerInWindow(*barsOf(*view).at(0)));
    ASSERT_EQ(view->showtimeListItems().size(), 2u);
    touch.wait(1);
    touch.tap(centerInWindow(*view->showtimeListItems()[1]->addCalendarLabel()));
    std::shared_ptr<ShowtimeEventEditViewController> editor;
    ASSERT_TRUE(runMainLoopUntil([&] {
        editor = std::dynamic_pointer_cast<ShowtimeEventEditViewController>(navigation->presentedViewController());
        return editor != nullptr;
    }));
    CAMediaClock::step(UIViewController::kPresentationDuration);
    EXPECT_EQ(editor->event()->title(), "A Film");
    EXPECT_EQ(editor->event()->startDate(), local("2026-06-15 19:30:00"));
    EXPECT_EQ(editor->view()->window(), window.get());

    editor->cancelEditing();
    CAMediaClock::step(UIViewController::kPresentationDuration);
    window.reset();
    CAMediaClock::reset();
    CAMediaClock::setFrozen(false);
    EKEventStore::setAccessGranted(std::nullopt);
}

// The look: the fill, the three colours and the list, as drawn.
TEST_F(ShowtimeRows, ARenderedRowShowsTheFillTheColoursAndTheList) {
    ViewFixture fixture({320, 200});
    fixture.window->setBackgroundColor(UIColor::blackColor());
    auto view = rows({showing("IMAX 3D", 120, {{"10:15:30"}, {"13:30"}, {"16:00", true}, {"21:40"}})});
    fixture.window->addSubview(view);
    view->setDisclosed(true);
    // Whether the pixel has the colour, within a unit of rounding.
    auto is = [&](int x, int y, std::array<double, 3> colour) {
        const auto p = fixture.pixel(x, y);
        for (int i = 0; i < 3; ++i)
            if (std::abs(p[i + 1] - colour[i] * 255) > 1) return false;
        return true;
    };
    auto grey = [](double white) { return std::array<double, 3>{white, white, white}; };
    // The bar is at y 30..50 in the window; the view starts at x 15.
    const int y = 45;
    EXPECT_TRUE(is(15 + 1, y, grey(0.34)));  // past mark
    // Inside the elapsed fill but past the first segment: the progress colour.
    const auto& coordinator = *view->coordinator();
    ASSERT_GT(coordinator.currentTimeWidth(), 60);
    EXPECT_TRUE(is(15 + 55, y, grey(0.13)));
    // Beyond the fill, between segments: the track.
    const int upcomingBarX = 15 + static_cast<int>(barsOf(*view)[0]->startOffsetForShowtime(*view->movieShowings()[0]->times()[2]));
    EXPECT_TRUE(is(upcomingBarX - 3, y, grey(0.16)));
    EXPECT_TRUE(is(upcomingBarX + 1, y, {0.36, 0.66, 0.33}));  // the bargain mark
    EXPECT_EQ(view->showtimeListItems().size(), 2u);
}

}  // namespace
