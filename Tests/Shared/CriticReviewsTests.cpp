/*
 * Checks the critics' review screen, its cells, header and footer, and the score badge, by laying
 * them out and comparing frames, texts and spoken labels with fixed numbers and strings. The
 * helpers make a movie with known scores and reviews, and the fixture puts the screen in a window
 * and records opened URLs. Several expected values follow from one another, such as a cell's
 * height from its number of text lines. Tests that cover both devices switch to the tablet idiom
 * after their phone checks, because sizes and margins asked for later depend on it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "MovieViewsTestSupport.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "RottenTomatoesButton.h"
#include "RottenTomatoesCollectionFooterView.h"
#include "RottenTomatoesCollectionHeaderView.h"
#include "RottenTomatoesCollectionViewCell.h"
#include "RottenTomatoesViewController.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "Views/QVBackdropContentViewController.h"

namespace {

// Makes a fresh review with a fixed date, so that tests vary nothing but the text, the critic and
// the source.
std::shared_ptr<RottenTomatoReview> review(std::string text, std::string name = "Dana Whitfield", std::string source = "Courier") {
    auto r = std::make_shared<RottenTomatoReview>();
    r->setCriticText(std::move(text));
    r->setCriticName(std::move(name));
    r->setCriticSource(std::move(source));
    r->setIsCriticFresh(true);
    // Noon UTC on the day the date label is expected to show, so the text comes out the same in
    // any time zone less than twelve hours from UTC.
    r->setCriticDate(NSDate::dateWithTimeIntervalSince1970(1772712000));
    return r;
}

// The scores are set apart from the reviews passed in, so a movie with an empty list still has a
// score of 87 and a count of 241. The numbers agree with each other: 210 fresh and 31 rotten make
// 241, and 210 / 241 is about 87%.
std::shared_ptr<Movie> reviewedMovie(std::vector<std::shared_ptr<RottenTomatoReview>> reviews) {
    auto movie = makeMovie();
    auto tomatoes = std::make_shared<RottenTomatoes>();
    tomatoes->setPercentage(87);
    // Has two decimals so that the rounding shows: the header prints it as 7.6.
    tomatoes->setAverageRating(7.56f);
    tomatoes->setTotalReviewNum(241);
    tomatoes->setFreshReviewNum(210);
    tomatoes->setRottenReviewNum(31);
    tomatoes->setRtUrlString(std::string("https://reviews.example.com/m/up"));
    tomatoes->setReviews(std::move(reviews));
    movie->setTomatoes(tomatoes);
    return movie;
}

class CriticReviews : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        UIDeviceSettings::setScreenSize(CGSizeMake(320, 568));
        // Records the URL and reports success in place of opening it. The lambda captures the
        // fixture, which is why TearDown has to take it out again.
        UIApplication::sharedApplication()->setURLOpenerForTesting([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        UIApplication::sharedApplication()->setURLOpenerForTesting(nullptr);
        ModelTest::TearDown();
    }
    // The screen at a width, laid out in the window.
    std::shared_ptr<RottenTomatoesViewController> screen(const std::shared_ptr<Movie>& movie, CGFloat width = 320) {
        auto controller = RottenTomatoesViewController::controllerForiPhoneWithMovie(movie);
        controller->view()->setFrame(CGRectMake(0, 0, width, 568));
        fixture_.window->addSubview(controller->view());
        // Forces the layout now, because the tests ask for cells, header and footer as soon as
        // this returns.
        fixture_.window->layoutIfNeeded();
        return controller;
    }
    std::vector<std::string> opened_;
    ViewFixture fixture_{{320, 568}};
};

TEST_F(CriticReviews, CellsTakeTheWidthLessTheMarginsAndTheTextsHeight) {
    auto movie = reviewedMovie({review("One line."), review("First line\nsecond line\nthird line"), review("")});
    auto controller = screen(movie);
    const auto& list = controller->collectionView();
    ASSERT_EQ(list->numberOfItemsInSection(0), 3);
    // 290 wide on a 320-point phone; the text is laid out at 235.
    auto size = [&](int64_t row) {
        // Asks the controller directly, without a layout object, so each call computes the size
        // afresh and follows the idiom change at the end of the test.
        return *controller->collectionView_layout_sizeForItemAtIndexPath(list.get(), nullptr, NSIndexPath::indexPathForItem_inSection(row, 0));
    };
    // A cell is the text's height plus 43 points. One line gives 16 + 43 = 59, three give 48 + 43
    // = 91, and an empty text leaves 43. The width is 320 less 15 at either side.
    EXPECT_EQ(size(0), CGSizeMake(290, 16 + 43));
    EXPECT_EQ(size(1), CGSizeMake(290, 91)) << "three lines of 16 points";
    EXPECT_EQ(size(2), CGSizeMake(290, 43)) << "no text";
    // A null review is measured like one with an empty text.
    EXPECT_EQ(RottenTomatoesCollectionViewCell::heightForWidth_withReview(290, nullptr), 43);

    auto cell = std::dynamic_pointer_cast<RottenTomatoesCollectionViewCell>(list->cellForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(1, 0)));
    ASSERT_NE(cell, nullptr);
    // Under the 97-point header and the first review (59 high), 16 points apart.
    EXPECT_EQ(cell->frame(), CGRectMake(15, 97 + 59 + 16, 290, 91));
    cell->layoutIfNeeded();
    // The text starts at 40 and is 235 wide, so it ends at 275 and leaves 15 points of the 290.
    // Its 48 points of height are the three lines.
    EXPECT_EQ(cell->bodyLabel()->frame(), CGRectMake(40, 11, 235, 48));
    // The icon is level with the middle of the text: 11 + (48 - 20) / 2 = 25.
    EXPECT_EQ(cell->ratingImage()->frame(), CGRectMake(10, 25, 20, 20));
    EXPECT_EQ(cell->authorLabel()->frame().origin.x, 5);
    // The author gets 169 points and so ends at 174, which leaves 40 points before the date begins
    // at 214.
    EXPECT_EQ(cell->authorLabel()->frame().size.width, 290 - 121);
    // One point above the cell's bottom edge, which is at 91.
    EXPECT_EQ(CGRectGetMaxY(cell->authorLabel()->frame()), 90);
    EXPECT_EQ(cell->dateLabel()->frame().origin.x, 290 - 76);
    EXPECT_EQ(cell->authorLabel()->attributedText()->string(), "Dana Whitfield, Courier");
    EXPECT_EQ(cell->dateLabel()->text(), "Mar 5, 2026");
    EXPECT_NE(cell->backgroundView(), nullptr);

    // A review without a source shows only the critic's name.
    cell->setReview(review("Fine.", "Marcus Oyelaran", ""));
    // With an empty source the comma is left out as well. The cell is the one used above, so this
    // also shows that a new review replaces the old text.
    EXPECT_EQ(cell->authorLabel()->attributedText()->string(), "Marcus Oyelaran");

    // A tablet keeps 30 points at either side.
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    // Only the controller's answers are asked for again; the screen itself is not laid out anew
    // for the tablet.
    EXPECT_EQ(size(0).width, 320 - 60);
    EXPECT_EQ(controller->collectionView_layout_insetForSectionAtIndex(list.get(), nullptr, 0)->left, 30);
}

TEST_F(CriticReviews, HeaderAndFooterShowTheSummaryEvenWithoutReviews) {
    const struct {
        const char* what;
        std::shared_ptr<Movie> movie;
        std::string score, summary;
        // Serves as two expectations: the number of reviews in the list and the number of URLs one
        // tap opens. They coincide because the first movie has one review and a link, and the
        // second has neither.
        size_t opens;
        std::string verdict;  // what the icon says to a screen reader
        std::string spokenScore;  // the score as a screen reader reads it: one line
    } cases[] = {
        {"with reviews", reviewedMovie({review("Fine.")}), "87%\nCritics",
         "Average Rating: 7.6/10\nReviews Counted: 241\nFresh: 210    Rotten: 31", 1, "Fresh",
         "Critics' score 87%"},
        {"without reviews", makeMovie(), "0%\nCritics", "Average Rating: 0.0/10\nReviews Counted: 0\nFresh: 0    Rotten: 0", 0, "",
         "Critics' score 0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opened_.clear();
        auto controller = screen(c.movie);
        const auto& list = controller->collectionView();
        EXPECT_EQ(list->numberOfItemsInSection(0), c.opens);
        auto header = std::dynamic_pointer_cast<RottenTomatoesCollectionHeaderView>(
            list->supplementaryViewForElementKind_atIndexPath(UICollectionElementKindSectionHeader, NSIndexPath::indexPathForItem_inSection(0, 0)));
        auto footer = std::dynamic_pointer_cast<RottenTomatoesCollectionFooterView>(
            list->supplementaryViewForElementKind_atIndexPath(UICollectionElementKindSectionFooter, NSIndexPath::indexPathForItem_inSection(0, 0)));
        ASSERT_NE(header, nullptr);
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(header->frame().size, CGSizeMake(320, 97));
        EXPECT_EQ(footer->frame().size, CGSizeMake(320, 59));
        EXPECT_EQ(header->scoreLabel()->attributedText()->string(), c.score);
        EXPECT_EQ(header->ratingSummaryLabel()->attributedText()->string(), c.summary);
        header->layoutIfNeeded();
        EXPECT_EQ(header->ratingImageButton()->frame().origin.x, 25);
        EXPECT_EQ(header->ratingSummaryLabel()->frame().origin.y, 23);
        // The score's position is tied to the icon's right edge, 15 points on, and not to a fixed
        // number, so it holds whatever the icon's width.
        EXPECT_EQ(header->scoreLabel()->frame().origin.x, CGRectGetMaxX(header->ratingImageButton()->frame()) + 15);
        // The icon speaks its verdict, and is not read at all without one.
        EXPECT_EQ(header->ratingImageButton()->accessibilityLabel(), c.verdict);
        // An empty label alone would leave an unnamed button for the screen reader to stop at, so
        // the icon has to drop out as an element too.
        EXPECT_EQ(header->ratingImageButton()->isAccessibilityElement(), !c.verdict.empty());
        // The score's two drawn lines are read as one, worded as the critics' badges are.
        EXPECT_EQ(UIAccessibilityDescribeElement(header->scoreLabel()).label, c.spokenScore);
        footer->layoutIfNeeded();
        const CGRect more = footer->readMoreButton()->frame();
        EXPECT_EQ(more.origin.y, 10);
        // The button sits 7.5 points left of the centre of the 320-point footer: one 101 points
        // wide would start at 160 - 50.5 - 7.5 = 102. The width depends on the title's text, hence
        // the tolerance.
        EXPECT_NEAR(more.origin.x, 160 - more.size.width / 2 - 7.5, 0.01);
        // The icon and the read-more button open the movie's page on the review site, when there is one.
        header->imageButtonTapped();
        footer->readMoreTapped();
        // Two taps were made, so the movie with a link opens two URLs and the one without opens
        // none.
        EXPECT_EQ(opened_.size(), c.opens * 2);
        if (c.opens) {
            EXPECT_EQ(opened_[0], "https://reviews.example.com/m/up");
        }
        // Both cases share the fixture's window, so the first screen is taken out before the next
        // is added.
        controller->view()->removeFromSuperview();
    }
}

TEST_F(CriticReviews, ThePhoneScreenIsBlackAndTheTabletOnesSitsOnTheBackdrop) {
    auto phone = screen(reviewedMovie({}));
    EXPECT_EQ(phone->navigationItem()->title(), "Rotten Tomatoes");
    EXPECT_EQ(phone->view()->backgroundColor(), UIColor::blackColor());
    EXPECT_EQ(phone->navigationItem()->rightBarButtonItem(), nullptr);

    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    // The tablet version comes wrapped: a backdrop container holds a navigation controller, whose
    // first controller is the review screen. The checks unwrap it one layer at a time, each with
    // an ASSERT, since the next layer is reached through it.
    auto container = std::dynamic_pointer_cast<QVBackdropContentViewController>(
        RottenTomatoesViewController::controllerForiPadWithMovie(reviewedMovie({})));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->backdropViewPrivateStyle(), 2030);
    EXPECT_EQ(static_cast<int64_t>(container->modalPresentationStyle()), 16);
    EXPECT_EQ(container->modalTransitionStyle(), UIModalTransitionStyleCoverVertical);
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(container->contentViewController());
    ASSERT_NE(navigation, nullptr);
    auto tablet = std::dynamic_pointer_cast<RottenTomatoesViewController>(navigation->viewControllers().front());
    ASSERT_NE(tablet, nullptr);
    // The view is loaded before the Done button is looked for, so a button added while loading is
    // there to be found.
    tablet->loadViewIfNeeded();
    const auto done = tablet->navigationItem()->rightBarButtonItem();
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->isSystemItem());
    EXPECT_EQ(done->systemItem(), UIBarButtonSystemItemDone);
    const auto& bar = navigation->navigationBar();
    EXPECT_TRUE(bar->isTranslucent());
    EXPECT_NE(bar->backgroundImageForBarMetrics(UIBarMetricsDefault), nullptr);
    EXPECT_NE(bar->shadowImage(), nullptr);
    EXPECT_NE(tablet->view()->backgroundColor(), UIColor::blackColor());

    // Presented, the sheet's reviews start below its bar, so a screen reader reads the bar's title
    // and Done first, then the score icon with its verdict.
    auto presenter = std::make_shared<UIViewController>();
    fixture_.window->setRootViewController(presenter);
    // Presented without animation, so the sheet can be laid out and read straight away, with no
    // run of the main loop in between.
    presenter->presentViewController_animated_completion(container, false, nullptr);
    fixture_.window->layoutIfNeeded();
    EXPECT_EQ(tablet->collectionView()->contentInset().top, 64);
    const auto read = UIAccessibilityReadScreen(fixture_.window.get());
    // Has to be fatal, as the first three elements are read by index below. More may follow them.
    ASSERT_GE(read.size(), 3u);
    EXPECT_EQ(read[0].label, "Rotten Tomatoes");
    EXPECT_EQ(read[1].label, "Done");
    EXPECT_EQ(read[2].label, "Fresh");
    EXPECT_GE(read[2].frame.origin.y, 64);
    presenter->dismissViewControllerAnimated_completion(false);
}

// The score icon speaks the verdict it shows.
TEST_F(CriticReviews, TheScoreIconSpeaksItsVerdict) {
    // Certified wins over plain Fresh, and 0 counts as having no score instead of as Rotten: it
    // gives no verdict at all.
    const struct {
        int32_t percentage;
        bool certified;
        const char* verdict;
    } cases[] = {{87, false, "Fresh"}, {59, false, "Rotten"}, {92, true, "Certified Fresh"}, {0, false, ""}};
    for (const auto& c : cases) {
        auto movie = reviewedMovie({});
        movie->tomatoes()->setPercentage(c.percentage);
        movie->tomatoes()->setIsCertifiedFresh(c.certified);
        // The header is made on its own, without a screen or a collection view, because the
        // verdict depends on nothing but the movie it is given.
        auto header = std::make_shared<RottenTomatoesCollectionHeaderView>(CGRectMake(0, 0, 320, 97));
        header->setMovie(movie);
        EXPECT_EQ(header->ratingImageButton()->accessibilityLabel(), c.verdict) << c.percentage;
        // The hint goes with the verdict: both are there or both are empty.
        EXPECT_EQ(header->ratingImageButton()->accessibilityHint().empty(), std::string(c.verdict).empty()) << c.percentage;
    }
}

TEST_F(CriticReviews, TheScoreBadgeStandsAboveItsOriginAndTellsItsDelegate) {
    class Recorder : public RottenTomatoesButtonDelegate {
    public:
        void rottenTomatoButtonClicked() override { ++clicks; }
        int clicks = 0;
    };
    auto badge = std::make_shared<RottenTomatoesButton>(CGPointMake(100, 50), 75);
    // The badge keeps the x it is given but stands 8 points higher than the y: 50 - 8 = 42.
    EXPECT_EQ(badge->frame(), CGRectMake(100, 42, 64, 28));
    EXPECT_EQ(badge->rating(), 75);
    EXPECT_EQ(badge->button()->currentTitle(), "75%");
    EXPECT_NE(badge->button()->currentImage(), nullptr) << "the chevron";
    EXPECT_FALSE(badge->button()->isAccessibilityElement());
    // The title's width depends on the font, so it is measured here and the expected frame is
    // worked out from it.
    const CGFloat t = badge->button()->titleLabel()->sizeThatFits(badge->bounds().size).width;
    // With a title 24 points wide this frame runs from 18 to 31. The title ends at 59 and so
    // starts at 35, which leaves a gap of 4 points whatever the width.
    EXPECT_EQ(badge->rt()->frame(), CGRectMake(42 - t, 7, 13, 13));
    EXPECT_NE(badge->rt()->image(), nullptr);
    // The title ends 5 points from the edge, just right of the icon with a gap.
    badge->layoutIfNeeded();
    // The badge is laid out first, since it places the button, and then the button, which places
    // its title.
    badge->button()->layoutIfNeeded();
    EXPECT_NEAR(CGRectGetMaxX(badge->button()->titleLabel()->frame()), 59, 0.5);

    auto recorder = std::make_shared<Recorder>();
    badge->setDelegate(recorder);
    // Sends the event a finished tap would send, so the whole way from the inner button through
    // the badge to the delegate is covered.
    badge->button()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(recorder->clicks, 1);
}

}  // namespace
