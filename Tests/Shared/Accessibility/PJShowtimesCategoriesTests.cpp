#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "CalendarCollectionView_iPad.h"
#include "CalendarCollectionView_iPhone.h"
#include "DatePickerView.h"
#include "DeleteFavoriteCollectionView.h"
#include "Foundation/NSLocale.h"
#include "MovieFavorites.h"
#include "MovieShowing.h"
#include "MovieShowtimesBar.h"
#include "NearLocationView.h"
#include "PJAccessibilitySupport.h"
#include "Shared/FavoriteLookupsGuard.h"
#include "Shared/TheaterScreensTestSupport.h"
#include "ShowtimesMovieSummaryCollectionViewCell.h"
#include "ShowtimesView_iPad.h"
#include "ShowtimesView_iPhone.h"
#include "TheaterDetailViewController_iPhone.h"
#include "TheaterShowtimesViewController_iPhone.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UINavigationController.h"

namespace {

using Read = std::vector<UIAccessibilityReadElement>;

// The application's categories, installed once for the suite; each test reads real screens as the
// inspector does.
class PJShowtimesCategories : public TheaterScreensTest {
protected:
    static void SetUpTestSuite() { PJAccessibilityInstallSafeCategories(); }

    Read readScreen() {
        fixture_->window->layoutIfNeeded();
        return UIAccessibilityReadScreen(fixture_->window.get());
    }
    // The index of the first element read with that label; the count when none is.
    static size_t indexOf(const Read& read, const std::string& label) {
        return static_cast<size_t>(
            std::find_if(read.begin(), read.end(), [&](const UIAccessibilityReadElement& e) { return e.label == label; }) - read.begin());
    }
    static bool reads(const Read& read, const std::string& label) { return indexOf(read, label) < read.size(); }
    static std::string describe(const Read& read) {
        std::string out;
        for (const auto& e : read) out += "\"" + e.label + "\" " + std::to_string(e.traits) + "\n";
        return out;
    }
};

// A theater's movie row: its facts as one element, then each showing's timeline as a button speaking
// the title, format, captions and times; once open, the rows of upcoming showtimes follow, their
// times spoken with the half of the day and their links as buttons.
TEST_F(PJShowtimesCategories, ATheatersMovieRowReadsItsFactsThenEachShowingThenTheOpenList) {
    auto digital = showing("Digital", 95, {{"12:00"}, {"21:40", true}}, "AA01");
    auto imax = showing("IMAX 3D", 120, {{"19:05"}}, "AA01", true);
    digital->summary()->setUid("m1");
    digital->summary()->setTitle("Zed");
    imax->setSummary(digital->summary());
    auto screen = std::make_shared<TheaterShowtimesViewController_iPhone>(
        theaterAt("Rialto", kTownLatitude, kTownLongitude, {digital, imax}));
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(screen));

    Read read = readScreen();
    const size_t first = indexOf(read, "Showtimes for Zed, Digital, 12:00 PM, 9:40 PM, Bargain showing");
    ASSERT_LT(first + 1, read.size()) << describe(read);
    EXPECT_EQ(read[first].traits, UIAccessibilityTraitButton);
    EXPECT_EQ(read[first + 1].label, "Showtimes for Zed, IMAX 3D, Closed captions, 7:05 PM");
    // The row's own element, just before, speaks the movie and stops above its timelines.
    ASSERT_GT(first, 0u);
    EXPECT_EQ(read[first - 1].label.rfind("Zed", 0), 0u) << read[first - 1].label;
    EXPECT_LE(CGRectGetMaxY(read[first - 1].frame), read[first].frame.origin.y);
    // The format labels and the closed-captions glyph are not read again on their own.
    EXPECT_FALSE(reads(read, "IMAX 3D"));
    // A point on a timeline finds that timeline.
    const CGRect bar = read[first + 1].frame;
    auto hit = UIAccessibilityHitTest(CGPointMake(CGRectGetMidX(bar), CGRectGetMidY(bar)), fixture_->window.get());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(UIAccessibilityOf(hit.get())->accessibilityLabel(), read[first + 1].label);

    // Opened, the upcoming showtimes follow the timelines in time order (the noon show is past).
    auto cell = std::dynamic_pointer_cast<ShowtimesMovieSummaryCollectionViewCell>(
        screen->theaterCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, 0)));
    ASSERT_NE(cell, nullptr);
    // The showtimes view speaks every showing of its own (its list is made anew for each reading: a
    // tap by label, which reads every view, once read it after it was gone).
    const std::string spoken = cell->showtimesView()->accessibilityLabel();
    EXPECT_NE(spoken.find(read[first].label), std::string::npos) << spoken;
    EXPECT_NE(spoken.find(read[first + 1].label), std::string::npos) << spoken;
    cell->showtimesView()->showtimeTap();
    CAMediaClock::stepInFrames(0.5);
    read = readScreen();
    constexpr UIAccessibilityTraits text = UIAccessibilityTraitStaticText, link = UIAccessibilityTraitButton | text;
    // Each row's links say which showtime they are for.
    const struct {
        const char* label;
        UIAccessibilityTraits traits;
        const char* value;
    } list[] = {
        {"7:05 PM", text, ""}, {"IMAX 3D", text, ""}, {"Get Tickets", link, "7:05 PM"}, {"Add to Calendar", link, "7:05 PM"},
        {"9:40 PM, Bargain showing", text, ""}, {"Digital", text, ""},
        {"Get Tickets", link, "9:40 PM, Bargain showing"}, {"Add to Calendar", link, "9:40 PM, Bargain showing"},
    };
    const size_t bars = indexOf(read, "Showtimes for Zed, IMAX 3D, Closed captions, 7:05 PM");
    ASSERT_LE(bars + 1 + std::size(list), read.size()) << describe(read);
    for (size_t i = 0; i < std::size(list); ++i) {
        EXPECT_EQ(read[bars + 1 + i].label, list[i].label) << i;
        EXPECT_EQ(read[bars + 1 + i].traits, list[i].traits) << i;
        EXPECT_EQ(read[bars + 1 + i].value, list[i].value) << i;
    }
    // Closed again, the rows are no longer read, even while they stay for the row to shrink.
    cell->showtimesView()->showtimeTap();
    EXPECT_FALSE(reads(readScreen(), "7:05 PM"));
}

// What a showing and a showtime say, whatever the user's locale: parts a showing lacks leave no gap.
TEST_F(PJShowtimesCategories, ShowingsSpeakTitleNotesCaptionsAndTimes) {
    const struct {
        std::shared_ptr<MovieShowing> showing;
        const char* spoken;
    } cases[] = {
        {showing("", 95, {{"19:05"}}), "Showtimes for A Film, 7:05 PM"},
        {showing("IMAX", 120, {{"19:05"}, {"21:30", true}}, "", true),
         "Showtimes for A Film, IMAX, Closed captions, 7:05 PM, 9:30 PM, Bargain showing"},
        {showing("3D", 120, {}), "Showtimes for A Film, 3D"},
    };
    for (const auto& c : cases) EXPECT_EQ(PJAXAccessibilityLabel(c.showing.get()), c.spoken);

    NSLocale::setCurrentLocaleIdentifier("fr_FR");
    EXPECT_EQ(PJAXAccessibilityLabel(cases[0].showing->times().front().get()), "7:05 PM");
    auto unknown = std::make_shared<Showtime>();
    EXPECT_EQ(PJAXAccessibilityLabel(unknown.get()), "");
    unknown->setIsBargain(true);
    EXPECT_EQ(PJAXAccessibilityLabel(unknown.get()), "Bargain showing");
    // A bar speaks its showing.
    auto coordinator = std::make_shared<MovieShowtimesCoordinator>(Theaters{theater("T", {cases[0].showing})}, 300);
    MovieShowtimesBar bar(CGRectMake(0, 0, 300, 20), cases[0].showing, coordinator);
    EXPECT_TRUE(bar.isAccessibilityElement());
    EXPECT_EQ(bar.accessibilityLabel(), cases[0].spoken);
}

// A movie's list of theaters on a phone: rows tagged for their reading, the place as a header, the
// closed bar's hidden parts left out until it opens, the days as buttons with the chosen one
// selected, and an open theater's showtimes read.
TEST_F(PJShowtimesCategories, TheMoviesTheaterListReadsThePlaceTheDaysAndOpenTheaters) {
    deviceAtTown();
    auto movie = std::make_shared<MovieSummary>();
    movie->setUid("m1");
    movie->setTitle("A Film");
    auto list = ShowtimesView::create<ShowtimesView_iPhone>(CGRectMake(0, 0, 375, 600), movie);
    fixture_->window->addSubview(list);
    const Theaters theaters = {theaterAt("T1", kTownLatitude + 0.01, kTownLongitude,
                                         {showing("Digital", 95, {{"15:00"}, {"16:00"}}, "AA01")})};
    list->setTheaters(theaters);
    Read read = readScreen();
    for (const auto& cell : list->visibleCells()) EXPECT_EQ(qvaxIdentification(cell.get()), "ShowtimesCell");
    ASSERT_EQ(list->visibleCells().size(), 2u);

    const auto& bar = list->nearLocation();
    const size_t place = indexOf(read, bar->nearLabel()->text());
    ASSERT_LT(place, read.size()) << describe(read);
    EXPECT_TRUE(read[place].traits & UIAccessibilityTraitHeader);
    EXPECT_FALSE(reads(read, "Current location"));
    EXPECT_EQ(bar->currentLocation()->accessibilityLabel(), "Current location");

    // The chosen day is selected; a day the movie does not run cannot be chosen.
    const size_t today = indexOf(read, "Monday, June 15");
    ASSERT_LT(today + 1, read.size()) << describe(read);
    EXPECT_EQ(read[today].traits, UIAccessibilityTraitButton | UIAccessibilityTraitSelected);
    EXPECT_EQ(read[today + 1].label, "Tuesday, June 16");
    EXPECT_EQ(read[today + 1].traits, UIAccessibilityTraitButton | UIAccessibilityTraitNotEnabled);

    // Opened, the bar's search field and current-location button are read; closed, not.
    bar->setDisclosed(true);
    CAMediaClock::stepInFrames(0.5);
    read = readScreen();
    EXPECT_TRUE(reads(read, "Current location")) << describe(read);
    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [](const auto& e) { return e.traits & UIAccessibilityTraitSearchField; }));
    bar->setDisclosed(false);
    CAMediaClock::stepInFrames(0.5);
    EXPECT_FALSE(reads(readScreen(), "Current location"));

    // A theater's row holds its showtimes directly: opened, its upcoming showtimes are read too.
    EXPECT_FALSE(reads(readScreen(), "3:00 PM"));
    list->showtimesDisclosedForTheater(theaters[0]);
    CAMediaClock::stepInFrames(0.5);
    read = readScreen();
    EXPECT_TRUE(reads(read, "3:00 PM")) << describe(read);
    EXPECT_TRUE(reads(read, "Showtimes for A Film, Digital, 3:00 PM, 4:00 PM"));
}

// A theater's name heads what follows it, on the theater's page and in a movie's list of theaters:
// a header speaking the name, and "Favorite" while the theater is one.
TEST_F(PJShowtimesCategories, TheaterNamesAreHeaders) {
    deviceAtTown();
    // Which theaters are favourites is asked of a lookup of the test's own, taken away before what it
    // reads goes. The favourites store is never made here: made outside a test's folder, it would read
    // and write the user's own, and the tests after this one would find favourites left there.
    std::string favorite;
    const FavoriteLookupsGuard putBack;
    setFavoriteTheaterLookup([&](std::string_view uid) { return uid == favorite; });
    auto page = std::make_shared<TheaterShowtimesViewController_iPhone>(
        theaterAt("Rialto", kTownLatitude, kTownLongitude, {showing("Digital", 95, {{"15:00"}})}));
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(page));
    Read read = readScreen();
    size_t name = indexOf(read, "Rialto");
    ASSERT_LT(name + 1, read.size()) << describe(read);
    EXPECT_EQ(read[name].traits, UIAccessibilityTraitHeader);
    // The distance follows the name, and the name is not read a second time.
    EXPECT_LT(read[name].frame.origin.y, read[name + 1].frame.origin.y);
    EXPECT_EQ(std::count_if(read.begin(), read.end(), [](const auto& e) { return e.label.find("Rialto") != std::string::npos; }), 1);

    fixture_->window->setRootViewController(nullptr);
    auto movie = std::make_shared<MovieSummary>();
    movie->setTitle("A Film");
    auto list = ShowtimesView::create<ShowtimesView_iPhone>(CGRectMake(0, 0, 375, 600), movie);
    fixture_->window->addSubview(list);
    auto t1 = theaterAt("T1", kTownLatitude, kTownLongitude, {showing("Digital", 95, {{"15:00"}})});
    favorite = t1->uid();
    list->setTheaters(Theaters{t1});
    read = readScreen();
    name = indexOf(read, "T1, Favorite");
    ASSERT_LT(name, read.size()) << describe(read);
    EXPECT_EQ(read[name].traits, UIAccessibilityTraitHeader);
    const size_t bar = indexOf(read, "Showtimes for A Film, Digital, 3:00 PM");
    EXPECT_GT(bar, name);
    EXPECT_LT(bar, read.size()) << describe(read);
}

// The theater page's rows are actions: each is read as a button with its text, after the address.
TEST_F(PJShowtimesCategories, TheaterPageRowsAreButtons) {
    auto page = std::make_shared<TheaterDetailViewController_iPhone>(theaterAt("Rialto", kTownLatitude, kTownLongitude));
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(page));
    const Read read = readScreen();
    const size_t name = indexOf(read, "Rialto");
    for (const char* row : {"Directions to Theater", "Add to Favorites"}) {
        SCOPED_TRACE(row);
        const size_t at = indexOf(read, row);
        ASSERT_LT(at, read.size()) << describe(read);
        EXPECT_EQ(read[at].traits, UIAccessibilityTraitButton);
        EXPECT_GT(at, name);
    }
}

// Without a place the bar opens itself, and then its search field is read.
TEST_F(PJShowtimesCategories, ABarThatOpensItselfShowsItsSearchField) {
    auto bar = std::make_shared<NearLocationView>(CGRectMake(0, 0, 375, 31));
    EXPECT_TRUE(bar->searchBar()->accessibilityElementsHidden());
    EXPECT_TRUE(bar->nearLabel()->accessibilityTraits() & UIAccessibilityTraitHeader);
    fixture_->window->addSubview(bar);
    const Read read = readScreen();
    EXPECT_TRUE(bar->disclosed());
    EXPECT_FALSE(bar->searchBar()->accessibilityElementsHidden());
    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [](const auto& e) { return e.traits & UIAccessibilityTraitSearchField; }))
        << describe(read);
}

// The tablet's list tags its rows too, the movie's own first row among them.
TEST_F(PJShowtimesCategories, TheTabletTheaterListTagsEveryRow) {
    setDevice(UIUserInterfaceIdiomPad, 2);
    deviceAtTown();
    auto movie = std::make_shared<MovieSummary>();
    movie->setTitle("A Film");
    auto list = ShowtimesView::create<ShowtimesView_iPad>(CGRectMake(0, 0, 700, 900), movie);
    fixture_->window->addSubview(list);
    list->setTheaters(Theaters{theaterAt("T1", kTownLatitude, kTownLongitude, {showing("IMAX", 120, {{"19:00"}})})});
    readScreen();
    ASSERT_EQ(list->visibleCells().size(), 2u);
    for (const auto& cell : list->visibleCells()) EXPECT_EQ(qvaxIdentification(cell.get()), "ShowtimesCell");
    EXPECT_EQ(list->visibleCells()[0]->_accessibilityAllowedGeometryOverlap(), 5);
    // The movie's row: its play button says what it plays.
    EXPECT_EQ(list->headerView()->trailerButton()->accessibilityLabel(), "Play the latest trailer");
}

// Calendar dates: the phone's headers head their movies; the tablet's speak the whole date. A
// favourite's delete badge is never read.
TEST_F(PJShowtimesCategories, CalendarHeadersSpeakTheirDates) {
    auto film = [](const std::string& uid) {
        auto summary = std::make_shared<MovieSummary>();
        summary->setUid(uid);
        summary->setTitle(uid);
        return summary;
    };
    const CalendarGroups groups = {{local("2026-06-05 00:00:00"), {film("Early")}}, {local("2026-06-15 00:00:00"), {film("Late")}}};
    auto phone = MovieSummaryCollectionView::create<CalendarCollectionView_iPhone>(CGRectMake(0, 0, 375, 600));
    phone->setCalendarGroups(groups);
    fixture_->window->addSubview(phone);
    Read read = readScreen();
    const size_t header = indexOf(read, "Fri Jun 5");
    ASSERT_LT(header + 1, read.size()) << describe(read);
    EXPECT_EQ(read[header].traits, UIAccessibilityTraitHeader);
    EXPECT_EQ(read[header + 1].label.rfind("Early", 0), 0u);
    phone->removeFromSuperview();

    setDevice(UIUserInterfaceIdiomPad, 2);
    auto tablet = MovieSummaryCollectionView::create<CalendarCollectionView_iPad>(CGRectMake(0, 0, 768, 1024));
    tablet->setStyle(MovieSummaryCollectionViewStyleCalendar);
    tablet->setCalendarGroups(groups);
    fixture_->window->addSubview(tablet);
    read = readScreen();
    const size_t column = indexOf(read, "Monday, June 15");
    ASSERT_LT(column, read.size()) << describe(read);
    EXPECT_EQ(read[column].traits, UIAccessibilityTraitHeader);
    EXPECT_FALSE(reads(read, "15"));

    EXPECT_TRUE(std::make_shared<DeleteView>()->accessibilityElementsHidden());
}

// The tablet calendar lays its dates out as columns under one header row: each date is read with
// its own movies, header first, as the phone reads its list, not the row of dates and then the
// posters line by line. A poster speaks only what it shows.
TEST_F(PJShowtimesCategories, TheTabletCalendarReadsEachDateThenItsMovies) {
    setDevice(UIUserInterfaceIdiomPad, 2);
    auto film = [](const std::string& uid) {
        auto summary = std::make_shared<MovieSummary>();
        summary->setUid(uid);
        summary->setTitle(uid);
        return summary;
    };
    const CalendarGroups groups = {{local("2026-06-05 00:00:00"), {film("A1"), film("A2")}},
                                   {local("2026-06-15 00:00:00"), {film("B1"), film("B2"), film("B3")}},
                                   {local("2026-06-22 00:00:00"), {film("C1")}}};
    auto tablet = MovieSummaryCollectionView::create<CalendarCollectionView_iPad>(CGRectMake(0, 0, 768, 1024));
    tablet->setStyle(MovieSummaryCollectionViewStyleCalendar);
    tablet->setCalendarGroups(groups);
    fixture_->window->addSubview(tablet);
    std::vector<std::string> labels;
    for (const auto& e : readScreen()) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Friday, June 05", "A1", "A2", "Monday, June 15", "B1", "B2", "B3",
                                                "Monday, June 22", "C1"}));

    // Scrolled down, the header row stays at the top and still heads each column's movies.
    tablet->setContentOffset(CGPointMake(0, 60));
    labels.clear();
    for (const auto& e : readScreen()) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Friday, June 05", "A1", "A2", "Monday, June 15", "B1", "B2", "B3",
                                                "Monday, June 22", "C1"}));
    tablet->removeFromSuperview();
}

}  // namespace
