#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "CacheManager.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "FavoritesContainerViewController.h"
#include "FavoritesKVSManager.h"
#include "Movie.h"
#include "MovieShowing.h"
#include "MovieSummarySwooshCollectionView.h"
#include "Posters.h"
#include "RelatedContent.h"
#include "Support/TemporaryDirectory.h"
#include "TheaterScreensTestSupport.h"
#include "TheaterTableViewCell.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UISegmentedControl.h"
#include "WebServicesAdaptor.h"

// The Favorites tab on a phone at the sample town (en_US: the theater feature and the store are on),
// over a favourites store of its own in a temporary cloud folder.
class FavoritesScreensTest : public TheaterScreensTest {
protected:
    void SetUp() override {
        TheaterScreensTest::SetUp();
        // Favourites not put in the caches cannot be had.
        WebServicesAdaptor::instance()->setRootUrl("http://127.0.0.1:1");
        CacheManager::instance()->clearMemoryCaches();
        store_ = FavoritesKVSManager::makeWithStore(NSUbiquitousKeyValueStore::storeWithDirectory(cloud_.path()));
    }
    void TearDown() override {
        container_.reset();
        navigation_.reset();
        fixture_->window->setRootViewController(nullptr);
        std::weak_ptr<FavoritesKVSManager> released = store_;
        store_.reset();
        // Lists still being made hold the store: no work of this test outlives it.
        EXPECT_TRUE(runMainLoopUntil([&] { return released.expired(); }, 20));
        CacheManager::instance()->clearMemoryCaches();
        TheaterScreensTest::TearDown();
    }

    // The tab in a navigation controller in the window, both screens on the test's store.
    void openTab() {
        container_ = std::make_shared<FavoritesContainerViewController>();
        container_->movieViewController()->setFavoritesManager(store_);
        if (container_->theaterViewController()) container_->theaterViewController()->setFavoritesManager(store_);
        navigation_ = std::make_shared<UINavigationController>(container_);
        fixture_->window->setRootViewController(navigation_);
        fixture_->window->layoutIfNeeded();
    }
    void showSegment(long index) {
        container_->segmentedControl()->setSelectedSegmentIndex(index);
        container_->segmentSelectionChange();
        fixture_->window->layoutIfNeeded();
    }
    // Lets the store's first answer reach the screens: it is read on a worker and handed to the main
    // queue, so a fixed number of main-loop turns is not enough on a busy machine.
    void waitForFirstLists() {
        ASSERT_TRUE(runMainLoopUntil([&] {
            const auto theaters = container_->theaterViewController();
            return !(theaters && theaters->isLoading()) && !container_->movieViewController()->isLoading();
        }, 10));
    }
    // Lets the store's first (empty) answer arrive, then steps the fade to its end.
    void settle() {
        waitForFirstLists();
        CAMediaClock::step(1);
        fixture_->window->layoutIfNeeded();
    }
    std::shared_ptr<UIBarButtonItem> rightItem() { return container_->navigationItem()->rightBarButtonItem(); }
    // The Movies segment showing favourites with those uids, all coming soon: their strip's list.
    std::shared_ptr<DeleteFavoriteCollectionView> showComingSoonFavorites(std::initializer_list<const char*> uids) {
        std::vector<std::shared_ptr<Movie>> movies;
        for (const char* uid : uids) {
            movies.push_back(movie(uid, 10, false));
            store_->addFavoriteMovie(uid);
        }
        openTab();
        showSegment(1);
        settle();
        container_->movieViewController()->setFavorites(movies);
        fixture_->window->layoutIfNeeded();
        return container_->movieViewController()->comingSoon()->deleteCollectionView();
    }

    static std::shared_ptr<Movie> movie(const std::string& uid, const std::string& title) {
        auto result = std::make_shared<Movie>();
        result->setUid(uid);
        result->setTitle(title);
        result->MovieSummary::setDetails(std::make_shared<FullDetails>());
        return result;
    }
    // A movie released `days` whole days from now (none: no release date), in theaters or not, with a
    // store page whose item is for pre-order or sale.
    std::shared_ptr<Movie> movie(const std::string& uid, std::optional<int> days, bool inTheaters,
                                 std::optional<StoreAvailability> store = std::nullopt) {
        auto result = movie(uid, uid);
        result->setInTheaters(inTheaters);
        if (days) result->MovieSummary::details()->setReleaseDate(NSDate::date().dateByAddingTimeInterval(*days * 86400.0 + 3600));
        if (store) {
            const auto link = NSURL::URLWithString("https://store.example/" + uid);
            result->MovieSummary::details()->setRodudIrl(link);
            auto item = std::make_shared<RelatedContent>();
            item->setType("Movie");
            item->setLink(link);
            item->setAvailability(*store);
            result->setRelatedContent({item});
        }
        return result;
    }
    static std::vector<std::string> uids(const std::vector<std::shared_ptr<MovieSummary>>& list) {
        std::vector<std::string> result;
        for (const auto& m : list) result.push_back(m->uid().value_or("?"));
        return result;
    }

    TemporaryDirectory cloud_;
    std::shared_ptr<FavoritesKVSManager> store_;
    std::shared_ptr<FavoritesContainerViewController> container_;
    std::shared_ptr<UINavigationController> navigation_;
};

TEST_F(FavoritesScreensTest, TheTabHasATheatersSegmentOnlyWithTheTheaterFeature) {
    openTab();
    ASSERT_TRUE(container_->theaterViewController());
    EXPECT_EQ(container_->theaterIndex(), 0);
    EXPECT_EQ(container_->movieIndex(), 1);
    EXPECT_EQ(container_->segmentItems(), (std::vector<std::string>{"Theaters", "Movies"}));
    EXPECT_EQ(container_->currentViewController(), container_->theaterViewController());
    fixture_->window->setRootViewController(nullptr);

    // A country without theaters: one segment, shown as the bar's title, and no theaters screen.
    NSLocale::setCurrentLocaleIdentifier("en_GB");
    openTab();
    EXPECT_FALSE(container_->theaterViewController());
    EXPECT_EQ(container_->theaterIndex(), -1);
    EXPECT_EQ(container_->movieIndex(), 0);
    EXPECT_EQ(container_->navigationItem()->title(), "Movies");
    EXPECT_EQ(container_->currentViewController(), container_->movieViewController());
}

TEST_F(FavoritesScreensTest, TheEmptyStateFadesInOnlyOnceLoadingEnds) {
    openTab();
    auto theaters = container_->theaterViewController();
    // While the first answer is on its way nothing but the spinner may show.
    EXPECT_TRUE(theaters->isLoading());
    EXPECT_EQ(theaters->noLabel()->alpha(), 0);
    EXPECT_TRUE(theaters->loadingIndicator()->willOrIsAnimating());

    waitForFirstLists();  // the store's answer: no favourites
    EXPECT_FALSE(theaters->isLoading());
    EXPECT_FALSE(theaters->loadingIndicator()->willOrIsAnimating());
    EXPECT_TRUE(theaters->tableView()->isHidden());
    EXPECT_FALSE(rightItem());
    EXPECT_EQ(theaters->noLabel()->text(), "Theaters you mark as favorites appear here.");
    // The star and the text fade in together over 0.3 s, centred as one block 22 points apart.
    CAMediaClock::step(0.15);
    EXPECT_GT(shownAlpha(theaters->noLabel().get()), 0.2);
    EXPECT_LT(shownAlpha(theaters->noLabel().get()), 0.8);
    CAMediaClock::step(0.2);
    fixture_->window->layoutIfNeeded();
    EXPECT_EQ(shownAlpha(theaters->noImage().get()), 1);
    const CGRect star = theaters->noImage()->frame(), text = theaters->noLabel()->frame();
    EXPECT_EQ(text.origin.y, star.origin.y + star.size.height + 22);
    const CGFloat height = theaters->view()->bounds().size.height;
    EXPECT_NEAR(star.origin.y - (height - (text.origin.y + text.size.height)), 0, 1);
    EXPECT_NEAR(star.origin.x + star.size.width / 2, theaters->view()->bounds().size.width / 2, 0.5);
}

TEST_F(FavoritesScreensTest, TheaterStripsShowEachMovieOnceAndFollowEveryUpdate) {
    deviceAtTown();
    openTab();
    settle();
    auto screen = container_->theaterViewController();
    auto imax = showing("IMAX", 120, {{"18:00"}}), digital = showing("Digital", 120, {{"20:00"}});
    imax->summary()->setUid("m1");
    imax->summary()->setTitle("Zebra");
    digital->setSummary(imax->summary());  // the same movie in a second format
    auto other = showing("Digital", 95, {{"12:00"}});
    other->summary()->setUid("m2");
    other->summary()->setTitle("Apple");
    auto far = theaterAt("Far", kTownLatitude + 0.2, kTownLongitude, {imax, digital, other});
    auto near = theaterAt("Near", kTownLatitude + 0.01, kTownLongitude);
    screen->setFavorites({far, near});
    fixture_->window->layoutIfNeeded();

    // Nearer first; each movie once, by title; a theater without movies gets an empty strip.
    ASSERT_EQ(screen->favorites().size(), 2u);
    EXPECT_EQ(screen->favorites()[0]->uid(), "Near");
    EXPECT_EQ(uids(screen->moviesForTheater(*far)), (std::vector<std::string>{"m2", "m1"}));
    auto table = screen->tableView();
    EXPECT_FALSE(table->isHidden());
    auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithMovieSwoosh>(
        table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(1, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(uids(cell->swoosh()->movieSummaries()), (std::vector<std::string>{"m2", "m1"}));
    EXPECT_EQ(cell->swoosh()->options(), FavoriteTheaterViewController::kSwooshOptions);
    auto empty = std::dynamic_pointer_cast<TheaterTableViewCellWithMovieSwoosh>(
        table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 0)));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->swoosh()->movieSummaries().empty());
    ASSERT_TRUE(rightItem());
    EXPECT_EQ(rightItem(), screen->editButton());

    // The same theaters again start no fade, but the strips follow the theaters' new showings.
    CAMediaClock::step(1);
    auto later = theaterAt("Near", kTownLatitude + 0.01, kTownLongitude, {other});
    screen->noLabel()->layer()->removeAllAnimations();
    screen->setFavorites({later, far});
    EXPECT_FALSE(screen->noLabel()->layer()->hasAnimations());
    EXPECT_EQ(uids(screen->moviesForTheater(*later)), (std::vector<std::string>{"m2"}));
}

TEST_F(FavoritesScreensTest, EditingIsSharedAndDeletingTheLastTheaterEmptiesTheTab) {
    deviceAtTown();
    store_->addFavoriteTheater("Near");
    openTab();
    settle();
    auto theaters = container_->theaterViewController();
    theaters->setFavorites({theaterAt("Near", kTownLatitude + 0.01, kTownLongitude)});
    ASSERT_EQ(rightItem(), theaters->editButton());

    // Edit on one screen puts both into editing; Done takes its place.
    rightItem()->sendAction();
    EXPECT_TRUE(theaters->isEditing());
    EXPECT_TRUE(theaters->tableView()->isEditing());
    EXPECT_TRUE(container_->movieViewController()->isEditing());
    EXPECT_EQ(rightItem(), theaters->doneButton());
    EXPECT_TRUE(theaters->tableView_canEditRowAtIndexPath(theaters->tableView().get(), NSIndexPath::indexPathForRow_inSection(0, 0)));

    // Deleting the only theater leaves the store, hides the table, fades the empty state in and
    // takes Done away.
    theaters->tableView_commitEditingStyle_forRowAtIndexPath(theaters->tableView().get(), UITableViewCellEditingStyleDelete,
                                                             NSIndexPath::indexPathForRow_inSection(0, 0));
    EXPECT_FALSE(store_->isTheaterAFavorite("Near"));
    EXPECT_TRUE(theaters->favorites().empty());
    EXPECT_TRUE(theaters->tableView()->isHidden());
    EXPECT_FALSE(rightItem());
    CAMediaClock::step(1);
    EXPECT_EQ(shownAlpha(theaters->noLabel().get()), 1);

    // The store's listener delivers the (empty) list on the main queue, holding the screen weakly.
    runMainLoopTurns();
    EXPECT_TRUE(theaters->favorites().empty());
    std::weak_ptr<FavoriteTheaterViewController> gone = theaters;
    theaters.reset();
    container_.reset();
    navigation_.reset();
    fixture_->window->setRootViewController(nullptr);
    EXPECT_TRUE(runMainLoopUntil([&] { return gone.expired(); }, 5));
    store_->addFavoriteTheater("Later");  // a listener call after the screen went does nothing
    runMainLoopTurns();
}

TEST_F(FavoritesScreensTest, MoviesAreSortedIntoTheirStrips) {
    using S = FavoriteMoviesViewController;
    struct Case {
        const char* what;
        std::shared_ptr<Movie> movie;
        bool store;
        std::vector<S::Strip> strips;
    };
    const Case cases[] = {
        {"no release date", movie("a", std::nullopt, false), true, {S::ComingSoon}},
        {"released in a week", movie("b", 7, false), true, {S::ComingSoon}},
        {"less than a whole day away, not in theaters", movie("c", 0, false), true, {}},
        {"released, in theaters", movie("d", -3, true), true, {S::InTheaters}},
        {"released, gone from theaters", movie("e", -30, false), true, {}},
        {"coming, store page for pre-order", movie("f", 20, false, StoreAvailabilityPreorder), true, {S::ComingSoon, S::PreOrders}},
        {"released, on sale in the store", movie("g", -90, false, StoreAvailabilityBuy), true, {S::InStore}},
        {"store page, store features off", movie("h", -90, false, StoreAvailabilityBuy), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lists = S::classify({c.movie}, NSDate::date(), c.store);
        std::vector<S::Strip> found;
        for (size_t i = 0; i < S::StripCount; ++i)
            if (!lists[i].empty()) found.push_back(static_cast<S::Strip>(i));
        EXPECT_EQ(found, c.strips);
    }
    // Within a strip: by title.
    const auto lists = S::classify({movie("z", 5, false), movie("y", std::nullopt, false)}, NSDate::date(), true);
    EXPECT_EQ(uids(lists[S::ComingSoon]), (std::vector<std::string>{"y", "z"}));
}

TEST_F(FavoritesScreensTest, StripsStackFromTwelvePointsWithTenPointGaps) {
    openTab();
    showSegment(1);
    settle();
    auto screen = container_->movieViewController();
    // One strip only sits at 12, whichever it is.
    screen->setFavorites({movie("d", -3, true)});
    fixture_->window->layoutIfNeeded();
    EXPECT_TRUE(screen->comingSoon()->isHidden());
    EXPECT_FALSE(screen->inTheaters()->isHidden());
    EXPECT_EQ(screen->inTheaters()->frame().origin.y, 12);
    EXPECT_EQ(screen->inTheaters()->frame().size.width, screen->view()->bounds().size.width);

    screen->setFavorites({movie("a", 4, false), movie("d", -3, true), movie("g", -90, false, StoreAvailabilityBuy)});
    fixture_->window->layoutIfNeeded();
    const CGRect first = screen->comingSoon()->frame(), second = screen->inTheaters()->frame(), last = screen->onBrivo()->frame();
    EXPECT_EQ(first.origin.y, 12);
    EXPECT_EQ(second.origin.y, std::trunc(12 + first.size.height + 10));
    EXPECT_TRUE(screen->onBrivoPreorder()->isHidden());
    EXPECT_EQ(last.origin.y, std::trunc(second.origin.y + second.size.height + 10));
    EXPECT_EQ(screen->scrollView()->contentSize().height, std::trunc(last.origin.y + last.size.height + 10));
    EXPECT_EQ(screen->comingSoon()->deleteCollectionView()->options(), 0x11);
    EXPECT_EQ(screen->onBrivo()->deleteCollectionView()->options(), 0x14);
    EXPECT_EQ(screen->inTheaters()->deleteCollectionView()->defaultSection(), TrailersViewSectionShowtimes);
    EXPECT_EQ(screen->onBrivo()->deleteCollectionView()->defaultSection(), TrailersViewSectionRelated);

    // A favourite no strip shows still counts: the empty state and Edit both show.
    screen->setFavorites({movie("e", -30, false)});
    CAMediaClock::step(1);
    fixture_->window->layoutIfNeeded();
    EXPECT_FALSE(screen->hasFavorites());
    EXPECT_EQ(shownAlpha(screen->noLabel().get()), 1);
    EXPECT_EQ(screen->noLabel()->text(), "Movies you mark as favorites appear here.");
    EXPECT_EQ(rightItem(), screen->editButton());
}

TEST_F(FavoritesScreensTest, BadgesDeleteTheMovieTheySitOn) {
    auto list = showComingSoonFavorites({"A", "B", "C", "D"});
    ASSERT_EQ(list->movieSummaries().size(), 4u);
    EXPECT_TRUE(list->collectionView_shouldSelectItemAtIndexPath(list.get(), NSIndexPath::indexPathForItem_inSection(0, 0)));

    container_->onEditChange(true);
    fixture_->window->layoutIfNeeded();
    EXPECT_TRUE(list->editing());
    EXPECT_FALSE(list->collectionView_shouldSelectItemAtIndexPath(list.get(), NSIndexPath::indexPathForItem_inSection(0, 0)));
    auto badgeAt = [&](int64_t row) {
        return std::dynamic_pointer_cast<DeleteView>(list->supplementaryViewForElementKind_atIndexPath(
            DeleteFavoriteCollectionView::kDeleteButtonKind, NSIndexPath::indexPathForItem_inSection(row, 0)));
    };
    auto badge = badgeAt(1);
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isHidden());
    const CGRect item = list->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(1, 0))->frame();
    EXPECT_EQ(badge->frame(), CGRectMake(item.origin.x - 18, item.origin.y - 18, 44, 44));
    // The badge answers touches up to 15 points outside it.
    EXPECT_TRUE(badge->pointInside_withEvent(CGPointMake(-15, 58), nullptr));
    EXPECT_FALSE(badge->pointInside_withEvent(CGPointMake(-16, 20), nullptr));

    // Two quick deletes: B, then at once the badge now over C, although it was handed out for
    // another item (a badge is not handed out again when an item before it goes).
    badge->deleteButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(uids(list->movieSummaries()), (std::vector<std::string>{"A", "C", "D"}));
    auto next = badgeAt(1);
    ASSERT_TRUE(next);
    next->setIndexPath(NSIndexPath::indexPathForItem_inSection(3, 0));
    next->onDelete();
    EXPECT_EQ(uids(list->movieSummaries()), (std::vector<std::string>{"A", "D"}));
    EXPECT_TRUE(store_->isMovieAFavorite("A"));
    EXPECT_FALSE(store_->isMovieAFavorite("B"));
    EXPECT_FALSE(store_->isMovieAFavorite("C"));
    EXPECT_TRUE(store_->isMovieAFavorite("D"));
    // A row beyond the strip is ignored.
    list->deleteIndexPath(NSIndexPath::indexPathForItem_inSection(5, 0));
    EXPECT_EQ(list->movieSummaries().size(), 2u);

    container_->onEditChange(false);
    fixture_->window->layoutIfNeeded();
    EXPECT_TRUE(badgeAt(0) == nullptr || badgeAt(0)->isHidden());
}


// The bar's Theaters | Movies control reads as one button per segment, the shown screen's selected;
// a double tap on the other segment shows its screen.
TEST_F(FavoritesScreensTest, TheSegmentsReadAsButtonsAndADoubleTapSwitches) {
    openTab();
    settle();
    auto segment = [&](const std::string& label) {
        for (const auto& e : UIAccessibilityReadScreen(fixture_->window.get()))
            if (e.label == label) return e;
        ADD_FAILURE() << "no element reads " << label;
        return UIAccessibilityReadElement{};
    };
    // The empty tab reads top to bottom: the bar's segments, then the placeholder's text (its star
    // is decoration and says nothing).
    std::vector<std::string> labels;
    for (const auto& e : UIAccessibilityReadScreen(fixture_->window.get())) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Theaters", "Movies", "Theaters you mark as favorites appear here."}));

    const auto control = container_->segmentedControl();
    const CGRect bar = control->convertRect_toView(control->bounds(), nullptr);
    auto theaters = segment("Theaters"), movies = segment("Movies");
    EXPECT_EQ(theaters.traits, UIAccessibilityTraitButton | UIAccessibilityTraitSelected);
    EXPECT_EQ(movies.traits, UIAccessibilityTraitButton);
    EXPECT_TRUE(CGRectContainsRect(bar, theaters.frame));
    EXPECT_EQ(CGRectGetMaxX(theaters.frame), movies.frame.origin.x);

    ASSERT_TRUE(UIAccessibilityActivateElement(movies.object, nullptr));
    fixture_->window->layoutIfNeeded();
    EXPECT_EQ(container_->currentViewController(), container_->movieViewController());
    movies = segment("Movies");
    EXPECT_EQ(movies.traits, UIAccessibilityTraitButton | UIAccessibilityTraitSelected);
    EXPECT_EQ(segment("Theaters").traits, UIAccessibilityTraitButton);
    // The same element stands for the segment from one reading to the next.
    EXPECT_EQ(movies.object, segment("Movies").object);
}

// A favourite theater's row holds one strip, as high as its movies need and inside the row, on a
// phone and on a tablet, also when the table hands a row's cell to another theater (with movies,
// without, and back).
TEST_F(FavoritesScreensTest, EachTheaterRowHoldsOneStripInsideIt) {
    struct Case {
        const char* what;
        UIUserInterfaceIdiom idiom;
        CGSize window;
    };
    for (const Case& c : {Case{"phone", UIUserInterfaceIdiomPhone, {375, 667}}, Case{"tablet", UIUserInterfaceIdiomPad, {1024, 768}}}) {
        SCOPED_TRACE(c.what);
        container_.reset();
        navigation_.reset();
        fixture_->window->setRootViewController(nullptr);
        setDevice(c.idiom, 1);
        fixture_ = std::make_unique<ViewFixture>(c.window);
        deviceAtTown();
        openTab();
        settle();
        auto screen = container_->theaterViewController();
        ASSERT_TRUE(screen);
        // Titled, scored movies: the tallest strip items there are.
        auto a = showing("Digital", 95, {{"12:00"}}), b = showing("IMAX", 120, {{"18:00"}});
        a->summary()->setUid("m1");
        a->summary()->setTitle("A Long Title That Needs Two Lines Under Its Poster");
        a->summary()->setRottenTomatoesRating(91);
        b->summary()->setUid("m2");
        b->summary()->setRottenTomatoesRating(40);

        auto check = [&](const std::string& when) {
            SCOPED_TRACE(when);
            fixture_->window->layoutIfNeeded();
            auto table = screen->tableView();
            for (int64_t row = 0; row < static_cast<int64_t>(screen->favorites().size()); ++row) {
                const auto path = NSIndexPath::indexPathForRow_inSection(row, 0);
                auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithMovieSwoosh>(table->cellForRowAtIndexPath(path));
                ASSERT_TRUE(cell);
                const auto& movies = screen->moviesForTheater(*screen->favorites()[static_cast<size_t>(row)]);
                std::vector<const UIView*> strips;
                std::function<void(const UIView&)> visit = [&](const UIView& view) {
                    if (dynamic_cast<const MovieSummarySwooshCollectionView*>(&view)) strips.push_back(&view);
                    for (const auto& child : view.subviews()) visit(*child);
                };
                visit(*cell);
                ASSERT_EQ(strips.size(), 1u) << "row " << row;
                EXPECT_EQ(strips[0], cell->swoosh().get());
                EXPECT_EQ(uids(cell->swoosh()->movieSummaries()), uids(movies));
                EXPECT_EQ(cell->swoosh()->options(), FavoriteTheaterViewController::kSwooshOptions);
                const CGFloat rowHeight = screen->tableView_heightForRowAtIndexPath(table.get(), path);
                EXPECT_EQ(cell->bounds().size.height, rowHeight) << "row " << row;
                if (movies.empty()) continue;
                const CGRect strip = cell->swoosh()->frame();
                EXPECT_EQ(strip.size.height,
                          MovieSummarySwooshCollectionView::heightForSummaries_withOptions(movies, FavoriteTheaterViewController::kSwooshOptions))
                    << "row " << row;
                EXPECT_LE(CGRectGetMaxY(strip), rowHeight) << "row " << row;
                EXPECT_EQ(strip.size.width, cell->bounds().size.width - 15);
                // One line of posters: a strip given more height stacks a second line under the first.
                for (size_t item = 0; item < movies.size(); ++item) {
                    auto at = cell->swoosh()->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(static_cast<int64_t>(item), 0));
                    ASSERT_TRUE(at);
                    EXPECT_EQ(at->frame().origin.y, cell->swoosh()->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, 0))->frame().origin.y)
                        << "row " << row << " item " << item;
                }
            }
        };
        auto near = theaterAt("Near", kTownLatitude + 0.01, kTownLongitude, {a, b});
        auto far = theaterAt("Far", kTownLatitude + 0.2, kTownLongitude);
        screen->setFavorites({near, far});
        check("first lists");
        // The rows' cells change hands: the first theater's movies leave, the second gets them.
        screen->setFavorites({theaterAt("Near", kTownLatitude + 0.01, kTownLongitude), theaterAt("Far", kTownLatitude + 0.2, kTownLongitude, {b, a})});
        check("movies moved to the other theater");
        screen->setFavorites({near, theaterAt("Far", kTownLatitude + 0.2, kTownLongitude, {b})});
        check("both with movies");
    }
}

// The editing switch reaches the strips more than once per change (the container tells both
// screens, and the screen that changed tells the container): only a change reloads a strip, so a
// repeat does not cut short a delete that is still fading out.
TEST_F(FavoritesScreensTest, OnlyAChangeOfEditingReloadsAStrip) {
    auto list = showComingSoonFavorites({"A", "B", "C"});
    rightItem()->sendAction();  // Edit
    fixture_->window->layoutIfNeeded();
    ASSERT_TRUE(list->editing());

    const auto first = NSIndexPath::indexPathForItem_inSection(0, 0);
    auto leaving = list->cellForItemAtIndexPath(first);
    ASSERT_TRUE(leaving);
    list->deleteIndexPath(first);
    EXPECT_EQ(uids(list->movieSummaries()), (std::vector<std::string>{"B", "C"}));
    CAMediaClock::step(0.05);
    ASSERT_EQ(leaving->superview(), list.get());
    ASSERT_FALSE(leaving->isHidden());

    // The same state again, from the strip and from the container: the fade goes on.
    list->setEditing(true);
    container_->onEditChange(true);
    fixture_->window->layoutIfNeeded();
    EXPECT_EQ(leaving->superview(), list.get());
    EXPECT_FALSE(leaving->isHidden());
    EXPECT_GT(shownAlpha(leaving.get()), 0);
    CAMediaClock::step(1);
    fixture_->window->layoutIfNeeded();
    EXPECT_TRUE(leaving->isHidden() || leaving->superview() != list.get());

    // A change still shows or hides the badges.
    rightItem()->sendAction();  // Done
    fixture_->window->layoutIfNeeded();
    EXPECT_FALSE(list->editing());
    auto badge = list->supplementaryViewForElementKind_atIndexPath(DeleteFavoriteCollectionView::kDeleteButtonKind, first);
    EXPECT_TRUE(badge == nullptr || badge->isHidden());
}
