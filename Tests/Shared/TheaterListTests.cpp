/*
 * Exercises the theater list and the movie list on phone and tablet, and the phone container that
 * feeds both. Tests hand a list an optional set of theaters, where no value means no answer yet
 * and an empty set means an answer without theaters, then check rows, spinner, messages and header
 * layout. A choice of theater comes back through the delegate, and the container passes new lists
 * on to a theater page it has already pushed. Whether the device has a place in use changes the
 * headers, so tests call deviceAtTown at the point where that should begin. Spinners and slides
 * depend on clocks that the tests advance by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "Dispatch/MonotonicClock.h"
#include "InTheatersContainerViewController_iPhone.h"
#include "InTheatersMovieListViewController_iPad.h"
#include "InTheatersMovieListCollectionView.h"
#include "InTheatersMovieListViewController_iPhone.h"
#include "InTheatersTheaterListViewController_iPad.h"
#include "InTheatersTheaterListViewController_iPhone.h"
#include "MovieShowing.h"
#include "MovieShowings.h"
#include "NoShowtimesView.h"
#include "TheaterScreensTestSupport.h"
#include "TheaterShowtimesViewController_iPhone.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

// Records the uid of each theater reported to the delegate, in order, so a test can tell both
// which one was chosen and how many times the delegate was called.
struct TheaterChooser : InTheatersTheaterListViewControllerDelegate {
    std::vector<std::string> chosen;
    void theaterSelected(const std::shared_ptr<Theater>& theater) override { chosen.push_back(theater->uid()); }
};

}  // namespace

class TheaterListTest : public TheaterScreensTest {
protected:
    // Three theaters a little north of the town, one movie each (the third shows the first's too).
    InTheatersBaseTheaterListViewController::Theaters threeTheaters() {
        // Each call makes new theaters, showings and summaries with the same uids, which lets a
        // test stand in for the next day's list by calling this again.
        auto a = showing("Digital", 95, {{"12:00"}}), b = showing("IMAX", 120, {{"18:00"}});
        a->summary()->setUid("m1");
        a->summary()->setTitle("Alpha");
        b->summary()->setUid("m2");
        b->summary()->setTitle("Beta");
        auto c = showing("3D", 100, {{"20:00"}});
        // Replaces the third showing's own summary with the first's, so three showings amount to
        // two movies: Alpha at T1 and T3, Beta at T2.
        c->setSummary(a->summary());
        return {theaterAt("T1", kTownLatitude + 0.01, kTownLongitude, {a}), theaterAt("T2", kTownLatitude + 0.02, kTownLongitude, {b}),
                theaterAt("T3", kTownLatitude + 0.03, kTownLongitude, {c})};
    }
    // The device's lists, made as the container makes them.
    static std::shared_ptr<InTheatersBaseTheaterListViewController> theaterListFor(bool pad) {
        if (pad) return std::make_shared<InTheatersTheaterListViewController_iPad>();
        return std::make_shared<InTheatersTheaterListViewController_iPhone>();
    }
    static std::shared_ptr<InTheatersBaseMovieListViewController> movieListFor(bool pad) {
        if (pad) return std::make_shared<InTheatersMovieListViewController_iPad>();
        return std::make_shared<InTheatersMovieListViewController_iPhone>();
    }
};

TEST_F(TheaterListTest, ThePhoneListHasAHeaderRowAndAPinScrollsToItsTheater) {
    deviceAtTown();
    auto list = std::make_shared<InTheatersTheaterListViewController_iPhone>();
    auto chooser = std::make_shared<TheaterChooser>();
    list->setDelegate(chooser);
    auto navigation = std::make_shared<UINavigationController>(list);
    fixture_->window->setRootViewController(navigation);
    auto theaters = threeTheaters();
    // Enough theaters to scroll.
    for (int i = 4; i <= 12; ++i) theaters.push_back(theaterAt("T" + std::to_string(i), kTownLatitude - 0.01 * i, kTownLongitude));
    list->setTheaters(theaters);
    fixture_->window->layoutIfNeeded();
    auto table = list->tableView();
    // Three theaters and the nine added by the loop, plus the header in row 0. The theater at
    // index i is therefore in row i + 1.
    EXPECT_EQ(table->numberOfRowsInSection(0), 13);
    EXPECT_EQ(list->theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 0)), nullptr);
    EXPECT_EQ(list->theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(1, 0))->uid(), "T1");
    // Selecting the header must not reach the delegate, since there is no theater behind row 0.
    list->tableView_didSelectRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(0, 0));
    EXPECT_TRUE(chooser->chosen.empty());
    list->tableView_didSelectRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(2, 0));
    EXPECT_EQ(chooser->chosen, std::vector<std::string>{"T2"});
    EXPECT_EQ(table->separatorStyle(), UITableViewCellSeparatorStyleSingleLine);
    EXPECT_FALSE(list->loadingIndicator()->isAnimating());

    // Open the bar to show the map, then tap the third theater's pin: its row comes to the top.
    list->nearLocation()->setDisclosed(true);
    // Lets the opening finish before the layout, because the pin's position is read from the map
    // next.
    CAMediaClock::stepInFrames(0.6);
    fixture_->window->layoutIfNeeded();
    auto map = list->nearLocation()->mapView()->mapView();
    const auto& last = theaters[2];
    // A null view asks for window coordinates, which is the space the synthesized touch works in.
    const CGPoint pin = map->convertCoordinate_toPointToView(last->coordinate(), nullptr);
    // A pin outside the window could not be hit, and the test would then fail at the scroll
    // position with no hint of the reason.
    ASSERT_TRUE(CGRectContainsPoint(fixture_->window->bounds(), pin));
    UITouchSynthesizer touch(fixture_->window);
    touch.tap(pin);
    CAMediaClock::stepInFrames(0.8);
    const CGRect row = table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(3, 0));
    // Row rectangles are in content coordinates. The top of the area below the inset is
    // contentOffset.y + contentInset.top, so equality there means that the row is the first one
    // visible.
    EXPECT_NEAR(row.origin.y, table->contentOffset().y + table->contentInset().top, 1);
    // Still only the earlier row selection: tapping a pin scrolls to the theater without choosing
    // it.
    EXPECT_EQ(chooser->chosen.size(), 1u);
}

TEST_F(TheaterListTest, WithoutAPlaceThePhoneHeaderEndsAtThePromptAndNothingSpins) {
    auto list = std::make_shared<InTheatersTheaterListViewController_iPhone>();
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(list));
    list->setTheaters(std::nullopt);
    auto table = list->tableView();
    // Only the header row is left when there are no theaters to list.
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(list->tableView_heightForRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(0, 0)), 168);
    EXPECT_EQ(table->separatorStyle(), UITableViewCellSeparatorStyleNone);
    // The indicator may start after a delay, so a second has to pass before its stillness means
    // anything.
    MonotonicClock::advanceSeconds(1);
    EXPECT_FALSE(list->loadingIndicator()->isAnimating());
    // A failed fetch says so instead of spinning.
    deviceAtTown();
    list->setTheaters(std::nullopt);
    // Comes after setTheaters, which on its own would leave a list with a place and no answer
    // spinning.
    list->showLoadFailure(true);
    EXPECT_FALSE(list->loadingIndicator()->isAnimating());
    ASSERT_NE(list->failureLabel(), nullptr);
    EXPECT_EQ(list->failureLabel()->text(), "Showtimes could not be loaded.");
}

TEST_F(TheaterListTest, WithAPlaceTheListsSpinUntilTheirListComesEvenAnEmptyOne) {
    deviceAtTown();
    struct Case {
        const char* name;
        std::optional<InTheatersBaseTheaterListViewController::Theaters> theaters;
        bool spins;
    };
    // The same two lists go through these cases in turn, so the second case also proves that an
    // empty answer stops a spinner that the first one started.
    const std::vector<Case> cases = {
        {"no list yet", std::nullopt, true},
        {"no theater near the place", InTheatersBaseTheaterListViewController::Theaters{}, false},
        {"theaters, none with a movie on the day", threeTheaters(), false},
    };
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        const auto theaterList = theaterListFor(pad);
        const auto movieList = movieListFor(pad);
        fixture_->window->setRootViewController(std::make_shared<UINavigationController>(theaterList));
        // This list is never put in the window, so its view has to be loaded by hand before it is
        // used.
        movieList->loadViewIfNeeded();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            theaterList->setTheaters(c.theaters);
            // No clock is advanced in this test, so it asks for a pending start as well as a
            // running one.
            EXPECT_EQ(theaterList->loadingIndicator()->willOrIsAnimating(), c.spins);
            // The movie list gets no summaries in any case. With three theaters and no movies it
            // must still stop spinning, because the answer has come.
            movieList->setTheaters_andMovieSummaries(c.theaters, {});
            EXPECT_EQ(movieList->loadingIndicator()->willOrIsAnimating(), c.spins);
        }
    }
}

// An answer without theaters, or without a movie on the day, says so in words on both lists and both
// devices; no answer yet says nothing, and a failure's message wins.
TEST_F(TheaterListTest, AnAnswerWithoutShowtimesSaysSoInWords) {
    deviceAtTown();
    const std::string words = "No showtimes found near Vantor City on this day.";
    using Theaters = InTheatersBaseTheaterListViewController::Theaters;
    // Collects the summary of every showing. A missing list counts as empty, and a theater without
    // showings is skipped because nowShowing may be null. A movie shown at two theaters appears
    // twice, which does not matter for whether the list is empty.
    auto moviesOf = [](const std::optional<Theaters>& theaters) {
        InTheatersBaseMovieListViewController::Summaries out;
        for (const auto& t : theaters.value_or(Theaters{}))
            if (t->nowShowing())
                for (const auto& s : t->nowShowing()->sortedShowings()) out.push_back(s->summary());
        return out;
    };
    struct Case {
        const char* name;
        std::optional<Theaters> theaters;
        bool failed;
        bool theaterListSays, movieListSays;
    };
    // A theater without movies separates the two lists: the theater list still has a row to show
    // and stays silent, while the movie list has nothing and speaks. The last case repeats an
    // empty answer after a failure, to check that the failure's message gives way again.
    const std::vector<Case> cases = {
        {"no list yet", std::nullopt, false, false, false},
        {"no theater near the place", Theaters{}, false, true, true},
        {"theaters, none with a movie on the day", Theaters{theaterAt("T9", kTownLatitude, kTownLongitude)}, false, false, true},
        {"theaters with movies", threeTheaters(), false, false, false},
        {"a failed fetch", std::nullopt, true, false, false},
        {"no theater again", Theaters{}, false, true, true},
    };
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        const auto theaterList = theaterListFor(pad);
        const auto movieList = movieListFor(pad);
        fixture_->window->setRootViewController(std::make_shared<UINavigationController>(theaterList));
        movieList->loadViewIfNeeded();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // In the container's order: the list, then whether the fetch failed.
            theaterList->setTheaters(c.theaters);
            movieList->setTheaters_andMovieSummaries(c.theaters, moviesOf(c.theaters));
            theaterList->showLoadFailure(c.failed);
            movieList->showLoadFailure(c.failed);
            fixture_->window->layoutIfNeeded();

            const auto footer = theaterList->tableView()->tableFooterView();
            // The cast gives null both when there is no footer and when the footer is some other
            // view, such as the failure label.
            const auto said = std::dynamic_pointer_cast<NoShowtimesView>(footer);
            EXPECT_EQ(said != nullptr, c.theaterListSays);
            if (said) {
                EXPECT_EQ(said->textView()->text(), words);
                EXPECT_GT(said->frame().size.height, 0);
            }
            if (c.failed) {
                EXPECT_EQ(footer, theaterList->failureLabel());
            }
            auto collection = movieList->collectionView();
            const std::string message = collection->emptyMessage();
            if (c.failed)
                EXPECT_EQ(message, "Showtimes could not be loaded.");
            else
                EXPECT_EQ(message, c.movieListSays ? words : "");
            // Being a subview is not enough to count as shown, since the label may stay in place
            // with empty text; the check below therefore asks for both.
            const bool shown = collection->emptyMessageLabel()->superview() == collection.get();
            EXPECT_EQ(shown && !message.empty(), c.movieListSays || c.failed);
        }
    }
}

// The movie list's empty message belongs to the part of the list under its header (location bar,
// map, day picker), centred there: never over the header, with the bar closed or open.
TEST_F(TheaterListTest, TheMovieListsEmptyMessageSitsUnderItsHeader) {
    deviceAtTown();
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        setDevice(pad ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone, 2);
        const auto movieList = movieListFor(pad);
        fixture_->window->setRootViewController(std::make_shared<UINavigationController>(movieList));
        // An empty set, not a missing one, because only an answer without theaters brings up the
        // message.
        movieList->setTheaters_andMovieSummaries(InTheatersBaseTheaterListViewController::Theaters{}, {});
        fixture_->window->layoutIfNeeded();
        auto list = std::dynamic_pointer_cast<InTheatersMovieListCollectionView>(movieList->collectionView());
        ASSERT_NE(list, nullptr);
        auto label = list->emptyMessageLabel();
        // The label must be a direct subview of the list, or its frame could not be compared with
        // rectangles converted to the list's coordinates.
        ASSERT_EQ(label->superview(), list.get());
        ASSERT_FALSE(label->text().empty());
        for (bool open : {false, true}) {
            SCOPED_TRACE(open ? "bar open" : "bar closed");
            list->nearLocation()->setDisclosed(open);
            CAMediaClock::stepInFrames(0.6);
            fixture_->window->layoutIfNeeded();
            ASSERT_NE(list->headerView(), nullptr);
            // The header and the picker are converted to the list's own coordinates, the space of
            // the label's frame.
            const CGRect header = list->headerView()->convertRect_toView(list->headerView()->bounds(), list.get());
            const CGRect picker = list->datePicker()->convertRect_toView(list->datePicker()->bounds(), list.get());
            const CGRect message = label->frame();
            EXPECT_GT(message.size.height, 0);
            EXPECT_GE(message.origin.y, CGRectGetMaxY(header));
            EXPECT_GE(message.origin.y, CGRectGetMaxY(picker));
            // Centred in what is left of the list's visible part.
            const CGRect b = list->bounds();
            // The free area begins at the lower of the header's bottom edge and the visible top
            // under the inset. The origin of the bounds is the scroll offset, so this holds for a
            // scrolled list too. With a header ending at 300 and a bottom at 600, the message
            // would be centred at 450.
            const CGFloat top = std::max(CGRectGetMaxY(header), b.origin.y + list->contentInset().top);
            const CGFloat bottom = CGRectGetMaxY(b) - list->contentInset().bottom;
            // An open bar can leave less room than the message needs. Centring would then push it
            // over the header, so only the checks above apply.
            if (bottom - top >= message.size.height) {
                EXPECT_NEAR(CGRectGetMidY(message), (top + bottom) / 2, 1);
            }
            EXPECT_NEAR(CGRectGetMidX(message), CGRectGetMidX(b), 1);
        }
    }
}

TEST_F(TheaterListTest, APushedTheaterPageGetsTheSameTheaterOfTheNextList) {
    deviceAtTown();
    auto container = std::make_shared<InTheatersContainerViewController_iPhone>();
    auto navigation = std::make_shared<UINavigationController>(container);
    fixture_->window->setRootViewController(navigation);
    fixture_->window->layoutIfNeeded();
    auto theaters = threeTheaters();
    container->updateTheaters(theaters);
    // Pushes the theater's page on the navigation controller, which is why the container has to
    // sit inside one.
    container->theaterSelected(theaters[1]);
    // Stops the test here if nothing was pushed, before index 1 is read.
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto page = std::dynamic_pointer_cast<TheaterShowtimesViewController_iPhone>(navigation->viewControllers()[1]);
    ASSERT_NE(page, nullptr);
    // The next day's list: a new object for the same theater goes to the page; a list without it
    // leaves the page alone.
    auto fresh = threeTheaters();
    container->updateTheaters(fresh);
    // Compares pointers: the page must hold the new object, although it was opened with an older
    // one of the same uid.
    EXPECT_EQ(page->theater(), fresh[1]);
    // This list holds only T1, so the page for T2 finds no replacement and keeps the one it has.
    container->updateTheaters(InTheatersBaseTheaterListViewController::Theaters{fresh[0]});
    EXPECT_EQ(page->theater(), fresh[1]);
    // The movies: each once, in title order.
    auto movies = container->movieViewController()->collectionView()->movieSummaries();
    container->updateTheaters(fresh);
    movies = container->movieViewController()->collectionView()->movieSummaries();
    // Three showings give two movies, because T1 and T3 share the summary with uid m1.
    ASSERT_EQ(movies.size(), 2u);
    EXPECT_EQ(movies[0]->title(), "Alpha");
    EXPECT_EQ(movies[1]->title(), "Beta");
}

TEST_F(TheaterListTest, TheTabletSelectsTheFirstTheaterAndTheDatePickerFollowsTheBar) {
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    deviceAtTown();
    auto list = std::make_shared<InTheatersTheaterListViewController_iPad>();
    auto chooser = std::make_shared<TheaterChooser>();
    list->setDelegate(chooser);
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(list));
    list->setTheaters(threeTheaters());
    // No row was tapped: giving the tablet its theaters selects the first one and reports it to
    // the delegate.
    EXPECT_EQ(chooser->chosen, std::vector<std::string>{"T1"});
    // Row 0 is the header here as well, so the first theater is in row 1.
    EXPECT_EQ(list->tableView()->indexPathForSelectedRow()->row, 1);
    list->setTheaters(InTheatersBaseTheaterListViewController::Theaters{});
    // An empty list has nothing to select, so the delegate is not called a second time.
    EXPECT_EQ(chooser->chosen.size(), 1u);
    EXPECT_EQ(list->datePicker()->dates().size(), 9u);

    // Opening the bar (a place in use: 31 + 223 + 60) moves the picker down by as much.
    const CGFloat top = list->datePicker()->frame().origin.y;
    list->nearLocation()->setDisclosed(true);
    // The closed bar is 31 points high and the open one 31 + 223 + 60 = 314, so the difference is
    // 283. The frame is read without advancing any clock, so the picker's new position must be set
    // at once.
    EXPECT_EQ(list->datePicker()->frame().origin.y, top + 283);
    // The header row has to grow with the picker, or the open bar would push the picker out of the
    // row; 12 points stay free below it.
    EXPECT_EQ(list->tableView_heightForRowAtIndexPath(list->tableView().get(), NSIndexPath::indexPathForRow_inSection(0, 0)),
              CGRectGetMaxY(list->datePicker()->frame()) + 12);
}

TEST_F(TheaterListTest, TheTabletMovieHeaderPutsThePickerUnderTheBarOpenedWithoutAPlace) {
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    auto list = std::make_shared<InTheatersMovieListViewController_iPad>();
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(list));
    list->setTheaters_andMovieSummaries(std::nullopt, {});
    fixture_->window->layoutIfNeeded();
    auto view = list->movieListView();
    // The test never opens the bar itself: with no place in use it must already be open.
    ASSERT_TRUE(view->nearLocation()->disclosed());
    EXPECT_EQ(view->datePicker()->frame().origin.y, CGRectGetMaxY(view->nearLocation()->frame()) + 11);
}

TEST_F(TheaterListTest, TheTabletMovieMapKeepsEachMoviesShowingsOnTheirOwnTheaters) {
    auto first = showing("Digital", 95, {{"12:00"}}), second = showing("IMAX", 120, {{"18:00"}});
    first->summary()->setUid("m1");
    // The uid is set on one summary only and the other two showings take that same summary, so all
    // three fall under the single key m1.
    second->setSummary(first->summary());
    auto other = showing("3D", 100, {{"20:00"}});
    other->setSummary(first->summary());
    auto t1 = theaterAt("T1", kTownLatitude, kTownLongitude, {first, second});
    auto t2 = theaterAt("T2", kTownLatitude, kTownLongitude, {other});
    // The result is keyed by the movie's uid and then by the theater's. Each entry is a copy of
    // the theater that carries only that movie's showings: two for T1 and one for T2.
    const auto map = InTheatersMovieListViewController_iPad::buildMovieSummaryToTheatersMap({t1, t2});
    ASSERT_EQ(map.size(), 1u);
    const auto& copies = map.at("m1");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies.at("T1")->nowShowing()->count(), 2u);
    EXPECT_EQ(copies.at("T2")->nowShowing()->count(), 1u);
    // The copy is a separate object, so narrowing its showings leaves the listed theater whole,
    // while the address is the same shared object.
    EXPECT_NE(copies.at("T1"), t1);
    EXPECT_EQ(copies.at("T1")->address(), t1->address());
    // The showings are shared, and still say they are the listed theaters'.
    EXPECT_EQ(first->theater(), t1);
    EXPECT_EQ(other->theater(), t2);
}

TEST_F(TheaterListTest, ThePhoneMovieHeaderTradesThePickerForThePromptWithoutAPlace) {
    auto list = std::make_shared<InTheatersMovieListViewController_iPhone>();
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(list));
    fixture_->window->layoutIfNeeded();
    auto view = list->phoneListView();
    list->setTheaters_andMovieSummaries(std::nullopt, {});
    // Called directly as the layout would call it. The visibility of the picker and the separator
    // is checked only after this.
    auto size = view->collectionView_layout_referenceSizeForHeaderInSection(view.get(), view->flowLayout().get(), 0);
    EXPECT_EQ(size->height, 168);
    EXPECT_TRUE(view->datePicker()->isHidden());
    EXPECT_TRUE(view->separator()->isHidden());
    MonotonicClock::advanceSeconds(1);
    EXPECT_FALSE(list->loadingIndicator()->isAnimating());
    // Once a place is in use the picker comes back.
    deviceAtTown();
    // Asked again because the header depends on whether a place is in use, and that has just
    // changed.
    size = view->collectionView_layout_referenceSizeForHeaderInSection(view.get(), view->flowLayout().get(), 0);
    EXPECT_FALSE(view->datePicker()->isHidden());
    EXPECT_EQ(size->height, CGRectGetMaxY(view->datePicker()->frame()) + 12);
    // The bar opening moves the picker and the separator down together.
    view->nearLocation()->setDisclosed(false);
    view->updateSeparator();
    const CGFloat line = view->separator()->frame().origin.y;
    const CGFloat closed = view->nearLocation()->frame().size.height;
    view->nearLocation()->setDisclosed(true);
    // Measured from the bar's own frame, so the check does not depend on the exact height of the
    // map.
    const CGFloat delta = view->nearLocation()->frame().size.height - closed;
    // Guards the comparison below: if the bar had not opened, a separator that never moved would
    // pass.
    EXPECT_GT(delta, 100);
    // updateSeparator is not called again after the opening, so the separator has to follow the
    // bar without help.
    EXPECT_EQ(view->separator()->frame().origin.y, line + delta);
}
