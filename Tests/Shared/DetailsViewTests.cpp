/*
 * Checks how the details page of a movie lays itself out and what it reports to its delegate. Each
 * test prepares a Movie first and then calls make, which builds the view, puts it in a window and
 * forces layout, so the frames read afterwards are final. Free helpers pick strips, hairlines and
 * information rows out of the view tree, and most positions are checked relative to the element
 * above. A recording delegate notes the calls that the view makes to its owner.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "DetailsView.h"
#include "Dispatch/WorkerPool.h"
#include "GallerySwooshView.h"
#include "ModelTestSupport.h"
#include "MovieViewsTestSupport.h"
#include "PJLabelValueView.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "RottenTomatoesButton.h"
#include "Support/TemporaryDirectory.h"
#include "TrailerSwooshView.h"
#include "UIColor+PJTheme.h"
#include "Utilities/QVGeometry.h"

namespace {

// Stores the calls it receives, so a test can check which index was passed and also that nothing
// was called at all.
class RecordingDetailsDelegate : public DetailsViewDelegate {
public:
    void openGalleryAtIndex(int index) override { galleries.push_back(index); }
    void openRottenTomatoes() override { ++reviews; }
    std::vector<int> galleries;
    int reviews = 0;
};

std::shared_ptr<RottenTomatoes> score(int32_t percentage) {
    auto tomatoes = std::make_shared<RottenTomatoes>();
    tomatoes->setPercentage(percentage);
    return tomatoes;
}

// Direct subviews of a type, in order.
template <class T>
std::vector<T*> subviewsOf(const UIView& view) {
    // The dynamic_cast also accepts derived types, so asking for BaseSwooshView finds the trailer
    // strip and the gallery strip in one list.
    std::vector<T*> found;
    for (const auto& v : view.subviews())
        if (auto* t = dynamic_cast<T*>(v.get())) found.push_back(t);
    return found;
}

// The hairlines among the direct subviews.
std::vector<UIView*> separators(const UIView& view) {
    // A hairline has no type of its own. It is recognised as a plain UIView, compared by exact
    // type so that labels and other subclasses are left out, whose height is half a point rounded
    // to the screen's pixels.
    std::vector<UIView*> found;
    for (const auto& v : view.subviews())
        if (const UIView& subview = *v; typeid(subview) == typeid(UIView) && subview.frame().size.height == QVRoundToPixel(0.5))
            found.push_back(v.get());
    return found;
}

// The information rows: heading text to value text ("(button)" for the website's button).
std::vector<std::pair<std::string, std::string>> rows(const DetailsView& details) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto& cells = details.informationTable()->subviews();
    // Cells alternate between heading and value. Testing i + 1 skips an unpaired last cell and
    // also copes with an empty table, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < cells.size(); i += 2) {
        auto* heading = dynamic_cast<UILabel*>(cells[i].get());
        auto* value = dynamic_cast<UILabel*>(cells[i + 1].get());
        out.emplace_back(heading ? heading->text() : "?", value ? value->text() : "(button)");
    }
    return out;
}

class DetailsViewTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Set after the base SetUp. The members below, including the window, were already
        // constructed by the time this runs.
        UIDeviceSettings::setScreenSize(CGSizeMake(320, 568));
    }
    void TearDown() override {
        // A gallery strip's thumbnails finish loading before the temporary folder goes.
        EXPECT_TRUE(WorkerPool::shared().waitUntilIdle(std::chrono::seconds(10)));
        ModelTest::TearDown();
    }
    std::shared_ptr<DetailsView> make(const std::shared_ptr<Movie>& movie, CGFloat width = 320) {
        auto view = DetailsView::initWithFrame_withMovie(CGRectMake(0, 0, width, 500), movie);
        view->setDelegate(delegate_);
        // The view stays in the window until it is removed, so a test that calls this more than
        // once has several views there together.
        fixture_.window->addSubview(view);
        view->layoutIfNeeded();
        return view;
    }
    std::shared_ptr<RecordingDetailsDelegate> delegate_ = std::make_shared<RecordingDetailsDelegate>();
    TemporaryDirectory directory_;  // the image store the gallery strip asks
    ViewFixture fixture_{{320, 568}};
};

TEST_F(DetailsViewTest, TitleGlyphAndBadgeShareTheFirstLine) {
    // A score of 0 gives no badge, just like a movie without reviews. The title's length decides
    // which limit is tested: the long one must fill the budget and the short one must stay well
    // inside it.
    const struct {
        const char* what;
        std::string title;
        std::shared_ptr<RottenTomatoes> tomatoes;
        bool badge;
    } cases[] = {
        {"short title, with a score", "Up", score(87), true},
        {"short title, a score of 0", "Up", score(0), false},
        {"short title, no reviews", "Up", nullptr, false},
        {"long title, with a score", "The Extraordinarily Long Title Of A Film That Cannot Possibly Fit", score(40), true},
        {"long title, no reviews", "The Extraordinarily Long Title Of A Film That Cannot Possibly Fit", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto movie = makeMovie(c.title);
        movie->setTomatoes(c.tomatoes);
        auto view = make(movie);
        const CGRect title = view->titleLabel()->frame();
        const CGRect glyph = view->ratingGlyph()->frame();
        // The line is 290 points wide, from 15 to 305. The badge starts at 320 - 79 = 241, and
        // taking off 74 ends the title and glyph area at 231, ten points before it. The last 10
        // covers the 9-point gap before the glyph and one spare point.
        const CGFloat budget = (c.badge ? 290 - 74 : 290) - glyph.size.width - 10;
        EXPECT_EQ(title.origin, CGPointMake(15, 10));
        EXPECT_EQ(title.size.height, 22);
        EXPECT_LE(title.size.width, budget);
        if (c.title.size() > 20) {
            EXPECT_EQ(title.size.width, budget) << "truncated at the budget";
        }
        else EXPECT_LT(title.size.width, 40) << "a short title keeps its own width";
        // The glyph follows the title 9 points after its end, its bottom 3 points above the title's.
        EXPECT_EQ(glyph.origin.x, CGRectGetMaxX(title) + 9);
        EXPECT_EQ(CGRectGetMaxY(glyph), CGRectGetMaxY(title) - 3);
        EXPECT_EQ(view->criticsButton() != nullptr, c.badge);
        if (c.badge) {
            EXPECT_EQ(view->criticsButton()->frame(), CGRectMake(320 - 79, 8, 64, 28));
        }
        // Takes this case's view out of the window before the next one is added.
        view->removeFromSuperview();
    }
}

TEST_F(DetailsViewTest, StripsSeparatorsAndRowsFollowWhatTheMovieHas) {
    auto bare = makeMovie();
    // static_pointer_cast checks nothing at run time, so this depends on makeMovie attaching
    // FullDetails.
    auto details = std::static_pointer_cast<FullDetails>(bare->details());
    details->setCast(std::nullopt);
    details->setRuntimeString(std::nullopt);
    details->setGenres(std::nullopt);
    details->setWebsiteLink(NSURL::URLWithString(""));
    auto full = makeMovie();
    full->setTrailers({makeTrailer("Trailer 1"), makeTrailer("Trailer 2")});
    auto gallery = std::make_shared<Gallery>();
    for (int i = 0; i < 3; ++i) gallery->addImage(NSURL::URLWithString("gallery:thumb" + std::to_string(i)), NSURL::URLWithString("gallery:image"));
    full->setGallery(gallery);

    // No strips: one separator, after the synopsis, before the information header.
    auto plain = make(bare);
    EXPECT_TRUE(subviewsOf<BaseSwooshView>(*plain).empty());
    ASSERT_EQ(separators(*plain).size(), 1u);
    EXPECT_EQ(separators(*plain)[0]->frame().origin.y, CGRectGetMaxY(plain->synopsisLabel()->frame()) + 15);
    // The y is taken from the separator itself because the line above has already checked it. What
    // counts here is that the line starts at 15 and runs to the right edge, 15 + 305 = 320.
    EXPECT_EQ(separators(*plain)[0]->frame(), CGRectMake(15, separators(*plain)[0]->frame().origin.y, 305, QVRoundToPixel(0.5)));
    // No cast, no run time: those rows are left out; the rest stay, empty when missing; an empty
    // website shows "Not Available".
    const std::vector<std::pair<std::string, std::string>> plainRows = {
        {"Rated", "PG"}, {"In Theaters", "Coming Soon"}, {"Genre", ""}, {"Director", "Pete Docter"}, {"Website", "Not Available"}};
    EXPECT_EQ(rows(*plain), plainRows);
    EXPECT_EQ(plain->websiteButton(), nullptr);
    // The view is as tall as its content.
    EXPECT_EQ(plain->frame().size.height, CGRectGetMaxY(plain->informationTable()->frame()) + 30);

    // Both strips, each after its own separator, then the information's separator.
    auto rich = make(full);
    const auto strips = subviewsOf<BaseSwooshView>(*rich);
    // The counts are asserted before indexing, since a missing strip or line would otherwise be
    // read out of bounds.
    ASSERT_EQ(strips.size(), 2u);
    ASSERT_NE(dynamic_cast<TrailerSwooshView*>(strips[0]), nullptr);
    ASSERT_NE(dynamic_cast<GallerySwooshView*>(strips[1]), nullptr);
    const auto lines = separators(*rich);
    ASSERT_EQ(lines.size(), 3u);
    // The gap under the synopsis is 13 points when the trailer strip comes next, against 15 in the
    // plain view. The gap above the trailer strip is 10, while the gallery strip has 15.
    EXPECT_EQ(lines[0]->frame().origin.y, CGRectGetMaxY(rich->synopsisLabel()->frame()) + 13);
    EXPECT_EQ(strips[0]->frame(), CGRectMake(0, CGRectGetMaxY(lines[0]->frame()) + 10, 305,
                                             TrailerSwooshView::heightForTrailers(full->trailers())));
    EXPECT_EQ(lines[1]->frame().origin.y, CGRectGetMaxY(strips[0]->frame()) + 15);
    EXPECT_EQ(strips[1]->frame(), CGRectMake(0, CGRectGetMaxY(lines[1]->frame()) + 15, 305, 130));
    EXPECT_EQ(lines[2]->frame().origin.y, CGRectGetMaxY(strips[1]->frame()) + 15);
    const std::vector<std::pair<std::string, std::string>> richRows = {
        {"Rated", "PG"}, {"In Theaters", "Coming Soon"}, {"Genre", "Family"}, {"Director", "Pete Docter"},
        {"Cast", "Ed Asner, Jordan Nagai"}, {"Run Time", "1 hr 36 min"}, {"Website", "(button)"}};
    EXPECT_EQ(rows(*rich), richRows);
    ASSERT_NE(rich->websiteButton(), nullptr);
    EXPECT_EQ(rich->websiteButton()->currentTitle(), "www.example.com");
    EXPECT_EQ(rich->websiteButton()->currentTitleColor(), UIColor_PJTheme::appTintColor());

    // The owner hears of a chosen thumbnail and of the critics badge.
    auto* strip = dynamic_cast<GallerySwooshView*>(strips[1]);
    // The strip's callback is called directly in place of a tap. Index 2 is the last of the three
    // images and must reach the delegate unchanged.
    strip->callback()(2);
    EXPECT_EQ(delegate_->galleries, std::vector<int>{2});
    rich->rottenTomatoButtonClicked();
    EXPECT_EQ(delegate_->reviews, 1);
}

TEST_F(DetailsViewTest, ExpandingTheSynopsisMovesOnlyWhatIsBelowIt) {
    auto movie = makeMovie();
    std::static_pointer_cast<FullDetails>(movie->details())
        ->setSynopsis([] {
            std::string s;
            for (int i = 0; i < 30; ++i) s += "Carl ties balloons to his house and floats away to the falls. ";
            return s;
        }());
    movie->setTomatoes(score(90));
    movie->setTrailers({makeTrailer("Trailer 1")});
    auto view = make(movie);
    ASSERT_FALSE(view->synopsisLabel()->isExpanded());
    const CGFloat collapsed = view->descriptionHeight();
    EXPECT_EQ(view->synopsisLabel()->frame().size.height, collapsed);
    // Frames are stored by view address, so the subviews must survive the expansion. For a
    // replaced view, before[] would insert an empty rectangle and the comparison below would fail.
    std::map<UIView*, CGRect> before;
    for (const auto& v : view->subviews()) before[v.get()] = v->frame();
    const CGFloat height = view->frame().size.height;

    view->synopsisLabel()->moreButtonTapped();
    // The change in description height is the one distance by which everything else has to move.
    // Requiring more than 50 points ensures the text was really cut short, as a delta of zero
    // would satisfy the later checks without any movement.
    const CGFloat delta = view->descriptionHeight() - collapsed;
    EXPECT_GT(delta, 50);
    EXPECT_EQ(view->frame().size.height, height + delta);
    EXPECT_EQ(view->synopsisLabel()->frame().size.height, view->descriptionHeight());
    // The synopsis's old top divides the page: a view that started at or below it must shift by
    // delta, and one above it must not move. The synopsis is skipped because it grows in place.
    const CGFloat top = before[view->synopsisLabel().get()].origin.y;
    for (const auto& v : view->subviews()) {
        if (v == view->synopsisLabel()) continue;
        const CGRect was = before[v.get()];
        const UIView& subview = *v;
        EXPECT_EQ(subview.frame(), was.origin.y >= top ? CGRectOffset(was, 0, delta) : was) << typeid(subview).name();
    }
}

TEST_F(DetailsViewTest, ATabletShowsTheWholeSynopsisWithoutTellingAnyone) {
    // The idiom is set before the view is built, because the synopsis is expected to be expanded
    // from the start, without a tap on its button.
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    auto movie = makeMovie();
    std::static_pointer_cast<FullDetails>(movie->details())->setSynopsis([] {
        std::string s;
        for (int i = 0; i < 20; ++i) s += "Carl ties balloons to his house and floats away to the falls. ";
        return s;
    }());
    auto view = make(movie, 768);
    EXPECT_TRUE(view->synopsisLabel()->isExpanded());
    // 738 is the 768-point width less a 15-point margin on each side.
    EXPECT_EQ(view->descriptionHeight(), view->synopsisLabel()->heightForWidth(738));
    EXPECT_EQ(delegate_->galleries.size() + static_cast<size_t>(delegate_->reviews), 0u);
}

}  // namespace
