#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "BasicDetails.h"
#include "DetailsView.h"
#include "FeaturedSlideshow.h"
#include "Shared/MovieListTestSupport.h"
#include "Shared/MovieViewsTestSupport.h"
#include "MovieSummaryCollectionViewCell.h"
#include "MovieSummaryCollectionViewController.h"
#include "NavigationUtil.h"
#include "PJAccessibilitySupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "RatingImageGenerator.h"
#include "RelatedContentTableViewCell.h"
#include "RelatedContentView.h"
#include "RottenTomatoesButton.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UIImage.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

// The application's categories, installed once for the suite.
class PJBrowsingCategories : public MovieListTest {
protected:
    static void SetUpTestSuite() { PJAccessibilityInstallSafeCategories(); }
    ViewFixture fixture_{{400, 300}};
};

// A list row: the title first, then what the row shows, hidden parts left out, and the runtime in
// hours and minutes rather than the label's short form.
TEST_F(PJBrowsingCategories, AMovieCellIsOneElementSpeakingWhatItShows) {
    SummaryFixture fixture;
    auto summary = fixture.make();
    summary->details()->setRuntimeMinutes(96);
    auto cell = std::make_shared<MovieSummaryCollectionViewCell>(CGRectMake(0, 0, 400, 70));
    cell->setStyle(4);
    cell->setOptions(0x74);
    cell->setTrailer(summary);
    cell->updateLayout(true);
    fixture_.window->addSubview(cell);
    cell->layoutIfNeeded();

    EXPECT_TRUE(cell->isAccessibilityElement());
    const std::string label = cell->accessibilityLabel();
    EXPECT_EQ(label.rfind("Up", 0), 0u) << label;
    EXPECT_NE(label.find("1 hour 36 minutes"), std::string::npos) << label;
    EXPECT_EQ(label.find("1 hr 36 min"), std::string::npos) << label;
    EXPECT_NE(label.find("Rated PG"), std::string::npos) << label;  // the rating glyph
    ASSERT_TRUE(cell->exclusiveLabel()->isHidden());
    EXPECT_EQ(label.find("Exclusive"), std::string::npos) << label;

    // No runtime: nothing spoken for it.
    summary->details()->setRuntimeMinutes(0);
    EXPECT_EQ(cell->accessibilityLabel().find("hour"), std::string::npos);
    // Not in a favourites list being edited: the activation point stays the centre.
    const CGRect frame = cell->accessibilityFrame();
    EXPECT_EQ(cell->accessibilityActivationPoint(), CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
}

// A phone chart row shows its rank in a label of its own: the reader speaks it before the title.
TEST_F(PJBrowsingCategories, AChartRowSpeaksItsRankFirst) {
    SummaryFixture fixture;
    auto cell = std::make_shared<MovieSummaryCollectionViewCell>(CGRectMake(0, 0, 400, 70));
    cell->setStyle(MovieSummaryCollectionViewStyleList);
    cell->setOptions(0x7C);
    cell->setOrdinal(4);
    cell->setTrailer(fixture.make());
    cell->updateLayout(true);
    fixture_.window->addSubview(cell);
    cell->layoutIfNeeded();
    ASSERT_FALSE(cell->ordinalLabel()->isHidden());
    const std::string label = cell->accessibilityLabel();
    EXPECT_EQ(label.rfind(cell->ordinalLabel()->text() + ", Up", 0), 0u) << label;
}

// The critics' score is spoken only for a movie that has one, in every style: a badge made before
// the cell knew there was no score speaks nothing, so no empty "Critics' score" joins the label.
TEST_F(PJBrowsingCategories, ACellSpeaksACriticsScoreOnlyWhenThereIsOne) {
    const MovieSummaryCollectionViewStyle styles[] = {MovieSummaryCollectionViewStyleGrid, MovieSummaryCollectionViewStyleStrip,
                                                      MovieSummaryCollectionViewStyleList};
    for (const MovieSummaryCollectionViewStyle style : styles) {
        for (const int32_t score : {0, 87}) {
            SummaryFixture fixture;
            fixture.criticsScore = score;
            auto cell = std::make_shared<MovieSummaryCollectionViewCell>(CGRectMake(0, 0, 300, 200));
            cell->setStyle(style);
            cell->setOptions(MovieSummaryCollectionViewOptionTitle | MovieSummaryCollectionViewOptionCriticsScore);
            cell->setTrailer(fixture.make());
            cell->updateLayout(true);
            fixture_.window->addSubview(cell);
            cell->layoutIfNeeded();
            const std::string label = cell->accessibilityLabel();
            SCOPED_TRACE(label);
            EXPECT_EQ(label.find("Critics' score") != std::string::npos, score > 0) << style;
            EXPECT_EQ(label.find(", ,"), std::string::npos);
            EXPECT_NE(label.back(), ' ');
            cell->removeFromSuperview();
        }
    }
}

// A poster speaks only what it shows: reading its parts by name makes none that its style leaves
// out, so no runtime or "On Brivo" that no poster shows is spoken, in a strip or a grid.
TEST_F(PJBrowsingCategories, APosterSpeaksOnlyWhatItShows) {
    for (const MovieSummaryCollectionViewStyle style : {MovieSummaryCollectionViewStyleStrip, MovieSummaryCollectionViewStyleGrid}) {
        SummaryFixture fixture;
        auto summary = fixture.make();
        summary->details()->setRuntimeMinutes(96);
        auto cell = std::make_shared<MovieSummaryCollectionViewCell>(CGRectMake(0, 0, 120, 220));
        cell->setStyle(style);
        cell->setOptions(MovieSummaryCollectionViewOptionTitle | MovieSummaryCollectionViewOptionOnBrivo);
        cell->setTrailer(summary);
        cell->updateLayout(true);
        fixture_.window->addSubview(cell);
        cell->layoutIfNeeded();
        const size_t parts = cell->contentView()->subviews().size();
        EXPECT_EQ(cell->accessibilityLabel(), cell->titleLabel()->text()) << style;
        EXPECT_EQ(cell->contentView()->subviews().size(), parts) << style;
        EXPECT_FALSE(cell->hasMadeView("onBrivo"));
        EXPECT_FALSE(cell->hasMadeView("runtime"));
        cell->removeFromSuperview();
    }
}

// A poster of a grid or a row of a list that a tap opens is read as a button, its label unchanged,
// and a double tap opens the movie; in a list that does nothing with a tap it is not a button.
TEST_F(PJBrowsingCategories, AMovieThatATapOpensIsAButton) {
    std::vector<std::string> opened;
    NavigationUtil::setMoviePageFactory([&](const std::string& uid, TrailersViewSection, const std::optional<std::string>&) {
        opened.push_back(uid);
        return std::make_shared<UIViewController>();
    });
    for (const MovieSummaryCollectionViewStyle style : {MovieSummaryCollectionViewStyleGrid, MovieSummaryCollectionViewStyleList}) {
        for (const bool answersTaps : {true, false}) {
            SCOPED_TRACE(std::to_string(style) + (answersTaps ? " answering taps" : " ignoring taps"));
            opened.clear();
            auto screen = std::make_shared<MovieSummaryCollectionViewController>();
            screen->collectionView()->setStyle(style);
            if (!answersTaps) screen->collectionView()->setSelectionDelegate(nullptr);
            fixture_.window->setRootViewController(std::make_shared<UINavigationController>(screen));
            SummaryFixture movie;
            movie.uid = "abc";
            screen->setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>>{movie.make()});
            screen->loadingIndicator()->stopAnimating();
            fixture_.window->layoutIfNeeded();

            std::optional<UIAccessibilityReadElement> poster;
            for (const auto& e : UIAccessibilityReadScreen(fixture_.window.get()))
                if (std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(e.object)) poster = e;
            ASSERT_TRUE(poster);
            auto* cell = static_cast<MovieSummaryCollectionViewCell*>(poster->object.get());
            EXPECT_EQ(poster->label.rfind(cell->titleLabel()->text(), 0), 0u) << poster->label;
            EXPECT_EQ((poster->traits & UIAccessibilityTraitButton) != 0, answersTaps);
            ASSERT_TRUE(UIAccessibilityActivateElement(poster->object));
            CAMediaClock::stepInFrames(0.5);
            EXPECT_EQ(opened, answersTaps ? std::vector<std::string>{"abc"} : std::vector<std::string>{});
            fixture_.window->setRootViewController(nullptr);
        }
    }
    NavigationUtil::setMoviePageFactory(nullptr);
}

TEST_F(PJBrowsingCategories, RatingGlyphsSpeakTheirRatingAndBadgesTheirScore) {
    const struct {
        int64_t rating;
        const char* spoken;
    } cases[] = {{0, "Rated G"}, {2, "Rated PG-13"}, {5, "Not rated"}, {7, ""}};
    for (const auto& c : cases) {
        auto image = RatingImageGenerator::imageForRating(c.rating);
        if (image) {
            EXPECT_EQ(image->accessibilityLabel(), c.spoken) << c.rating;
        }
    }
    // The movie page's recoloured copy speaks as the glyph does.
    auto details = DetailsView::initWithFrame_withMovie(CGRectMake(0, 0, 320, 500), makeMovie());
    EXPECT_EQ(details->ratingGlyph()->accessibilityLabel(), "Rated PG");

    auto badge = std::make_shared<RottenTomatoesButton>(CGPointMake(0, 20), 87);
    EXPECT_TRUE(badge->isAccessibilityElement());
    EXPECT_EQ(badge->accessibilityLabel(), "Critics' score 87%");
    // A tap opens the reviews: a button, but only while there is a score to speak.
    EXPECT_EQ(badge->accessibilityTraits(), UIAccessibilityTraitButton);
    EXPECT_EQ(std::make_shared<RottenTomatoesButton>(CGPointMake(0, 20), 0)->accessibilityTraits(), UIAccessibilityTraitNone);
}

TEST_F(PJBrowsingCategories, RelatedContentIsAnElementWithItsButtonOnlyOutsideATableCell) {
    auto related = std::make_shared<RelatedContentView>(CGRectMake(0, 0, 300, 65));
    related->title()->setText("The Soundtrack");
    related->contentType()->setText("Album");
    fixture_.window->addSubview(related);
    EXPECT_TRUE(related->isAccessibilityElement());
    EXPECT_EQ(related->accessibilityLabel(), "The Soundtrack, Album");
    const auto footers = related->_accessibilitySupplementaryFooterViews();
    ASSERT_EQ(footers.size(), 1u);
    EXPECT_EQ(footers.front().get(), related->viewButton().get());

    auto cell = std::make_shared<RelatedContentTableViewCell>(UITableViewCellStyleDefault, "related");
    fixture_.window->addSubview(cell);
    cell->related()->title()->setText("The Book");
    cell->related()->contentType()->setText("Book");
    EXPECT_FALSE(cell->related()->isAccessibilityElement());
    EXPECT_TRUE(cell->related()->_accessibilitySupplementaryFooterViews().empty());
    EXPECT_EQ(cell->accessibilityLabel(), "The Book, Book");
    // The row is the element, and its View button is read after it.
    EXPECT_TRUE(cell->isAccessibilityElement());
    const auto rowFooters = cell->_accessibilitySupplementaryFooterViews();
    ASSERT_EQ(rowFooters.size(), 1u);
    EXPECT_EQ(rowFooters.front().get(), cell->related()->viewButton().get());
}

// The slideshow reads the slide it shows, not the neighbours peeking in at its sides; a
// three-finger swipe brings the next one, which is then the one read.
TEST_F(PJBrowsingCategories, TheSlideshowReadsOnlyTheSlideShown) {
    auto slideshow = FeaturedSlideshow::create(CGRectMake(40, 0, 320, 135));
    std::vector<std::shared_ptr<FeaturedThumbnail>> items;
    for (const char* title : {"Comet", "Harbor", "Lantern"}) {
        items.push_back(std::make_shared<FeaturedThumbnail>());
        items.back()->setUid(title);
        items.back()->setMovieTitle(title);
    }
    fixture_.window->addSubview(slideshow);
    slideshow->loadSlideshow(items);
    slideshow->setAlpha(1);
    auto read = UIAccessibilityReadScreen(fixture_.window.get());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].label, "Comet");
    EXPECT_EQ(read[0].traits, UIAccessibilityTraitButton);
    // The hint asks for what the slideshow takes: one finger swiping, as the swipe below does.
    EXPECT_EQ(read[0].hint, "Swipe left or right for other movies");
    UITouchSynthesizer(fixture_.window).dragFrom(CGPointMake(300, 60), CGPointMake(120, 60), 8, 0.12);
    CAMediaClock::step(FeaturedSlideshow::animationDuration() + 0.05);
    read = UIAccessibilityReadScreen(fixture_.window.get());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].label, "Harbor") << "a one-finger swipe left shows the next movie";
    ASSERT_TRUE(UIAccessibilityScrollFrom(read[0].object, UIAccessibilityScrollDirectionRight));
    CAMediaClock::step(FeaturedSlideshow::animationDuration() + 0.05);
    read = UIAccessibilityReadScreen(fixture_.window.get());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].label, "Comet");

    ASSERT_TRUE(UIAccessibilityScrollFrom(read[0].object, UIAccessibilityScrollDirectionLeft));
    CAMediaClock::step(FeaturedSlideshow::animationDuration() + 0.05);
    read = UIAccessibilityReadScreen(fixture_.window.get());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].label, "Harbor");
    slideshow->removeFromSuperview();
}

}  // namespace
