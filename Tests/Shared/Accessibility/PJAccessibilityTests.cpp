#include <gtest/gtest.h>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "AppDelegate_iPhone.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"
#include "ObjC/Methods.h"
#include "PJAXRuntimeDescription.h"
#include "PJAccessibilitySupport.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UIButton.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UICollectionViewFlowLayout.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITextView.h"
#include "UIKit/UIWindow.h"

namespace {

// The application's categories go in once for the whole suite, through the delegate's own
// scheduling, as at launch; every test then checks one class's rules.
class PJPlatformAccessibility : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        NSLocale::setCurrentLocaleIdentifier("en_US");
        // The categories go in once per process: another suite of this program may have put them in.
        const bool installedBefore = PJAccessibilitySafeCategoriesInstalled();
        std::make_shared<AppDelegate_iPhone>()->accessibilityInitialize();
        if (!installedBefore) {  // scheduled, not run yet
            EXPECT_FALSE(PJAccessibilitySafeCategoriesInstalled());
        }
        EXPECT_TRUE(runMainLoopUntil([] { return PJAccessibilitySafeCategoriesInstalled(); }));
    }

    template <class V>
    static std::shared_ptr<V> tagged(const std::string& identification) {
        std::shared_ptr<V> view;
        if constexpr (std::is_constructible_v<V, CGRect>) view = std::make_shared<V>(CGRectMake(0, 0, 100, 40));
        else view = std::make_shared<V>();
        qvaxSetIdentification(view.get(), identification);
        return view;
    }
};

}  // namespace

TEST_F(PJPlatformAccessibility, InstallsOnceInItsOrder) {
    const auto before = objc::methodList(OBJC_CLASS(UIView)).size();
    PJAccessibilityInstallSafeCategories();
    EXPECT_EQ(objc::methodList(OBJC_CLASS(UIView)).size(), before);
    // The label category went in after the view category: of the three members it replaces, the one
    // the view category had replaced already is kept in its holder, so its super call passes there.
    const auto kept = objc::methodList(NSClassFromString("PJUILabelAccessibility_super"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first, "accessibilityLabel");
}

TEST_F(PJPlatformAccessibility, ViewsAndLabels) {
    // Untagged views of every class answer as before.
    auto plain = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
    plain->setText("Plain");
    EXPECT_EQ(plain->accessibilityLabel(), "Plain");
    EXPECT_EQ(plain->accessibilityTraits(), UIAccessibilityTraitStaticText);
    EXPECT_FALSE(std::make_shared<UIView>()->isAccessibilityElement());

    auto date = tagged<UIView>("DateContainer");
    for (const char* text : {"Friday", "", "June 12"}) {
        auto l = std::make_shared<UILabel>();
        l->setText(text);
        date->addSubview(l);
    }
    date->addSubview(std::make_shared<UIButton>());
    EXPECT_TRUE(date->isAccessibilityElement());
    EXPECT_EQ(date->accessibilityLabel(), "Friday, June 12");

    EXPECT_TRUE(tagged<UIView>("RelatedContent")->_accessibilityServesAsContainingParentForOrdering());
    EXPECT_TRUE(tagged<UIScrollView>("TheaterScroll")->_accessibilityServesAsContainingParentForOrdering());
    EXPECT_FALSE(std::make_shared<UIScrollView>()->_accessibilityServesAsContainingParentForOrdering());

    auto chooser = tagged<UILabel>("DropDownLabel");
    chooser->setText("Gravity");
    EXPECT_EQ(chooser->accessibilityLabel(), "Choose a movie");
    EXPECT_EQ(chooser->accessibilityValue(), "Gravity");
    EXPECT_EQ(chooser->accessibilityTraits(), UIAccessibilityTraitButton);
    // A table text written as a format is spoken without its placeholder.
    auto score = tagged<UILabel>("RottenTomatoeLabel");
    EXPECT_EQ(score->accessibilityLabel(), "Critics' score");

    auto synopsis = tagged<UITextView>("synopisText");
    EXPECT_EQ(synopsis->accessibilityTraits(), UIAccessibilityTraitNone);
}

TEST_F(PJPlatformAccessibility, Buttons) {
    const std::pair<const char*, const char*> names[] = {
        {"ShareMovie", "Share"},
        {"Favorites", "Favorites"},
        {"FavoriteTheaters", "Favorite theaters"},  // not "Favorites": the prefix differs
        {"WatchAgain2", "Watch again"},
        {"PlayLatestTrailer", "Play the latest trailer"},
    };
    for (const auto& [identification, spoken] : names)
        EXPECT_EQ(tagged<UIButton>(identification)->accessibilityLabel(), spoken) << identification;

    auto one = std::make_shared<UIButton>(CGRectMake(0, 0, 100, 40));
    auto inner = std::make_shared<UILabel>();
    inner->setText("Inner");
    one->addSubview(inner);
    EXPECT_EQ(one->accessibilityLabel(), "Inner");
    one->setAccessibilityLabel("Own");
    one->addSubview(std::make_shared<UILabel>());
    EXPECT_EQ(one->accessibilityLabel(), "Own");  // two subviews: the button's own answer

    auto when = tagged<UIButton>("WhenButton");
    auto whenLabel = std::make_shared<UILabel>();
    whenLabel->setText("Today");
    qvaxSetIdentification(whenLabel.get(), "WhenLabel");
    when->addSubview(whenLabel);
    when->setAccessibilityLabel("Showtimes");
    EXPECT_EQ(when->accessibilityLabel(), "Today, Showtimes");
    EXPECT_EQ(when->accessibilityHint(), "Double tap to change the day");

    auto where = tagged<UIButton>("WhereButton");
    for (auto [tag, text] : {std::pair{"WhereLabel", "Near"}, std::pair{"WhereLabelValue", "95402"}}) {
        auto l = std::make_shared<UILabel>();
        l->setText(text);
        qvaxSetIdentification(l.get(), tag);
        where->addSubview(l);
    }
    EXPECT_EQ(where->accessibilityLabel(), "Near, 95402");
    EXPECT_EQ(where->accessibilityHint(), "Double tap to change the place");

    EXPECT_EQ(tagged<UIButton>("WebsiteLinkButton")->accessibilityTraits(), UIAccessibilityTraitLink);
    EXPECT_EQ(tagged<UIButton>("TabBarButtonSelected")->accessibilityTraits(),
              UIAccessibilityTraitButton | UIAccessibilityTraitSelected);
    EXPECT_EQ(std::make_shared<UIButton>()->accessibilityTraits(), UIAccessibilityTraitButton);
}

TEST_F(PJPlatformAccessibility, CellsAndCollections) {
    auto trailer = tagged<UITableViewCell>("MovieTrailerBottomCell");
    trailer->textLabel()->setText("Trailer");
    EXPECT_EQ(trailer->_accessibilityRetrieveTableViewCellText(), std::nullopt);
    EXPECT_TRUE(trailer->_accessibilityIgnoreInternalLabels());
    EXPECT_EQ(trailer->_accessibilityAllowedGeometryOverlap(), 5);
    auto showtimes = tagged<UITableViewCell>("ShowtimesCell");
    showtimes->textLabel()->setText("7:05 PM");
    EXPECT_EQ(showtimes->_accessibilityAllowedGeometryOverlap(), 5);
    EXPECT_EQ(showtimes->accessibilityLabel(), "7:05 PM");  // the platform's label rules stay
    EXPECT_EQ(std::make_shared<UITableViewCell>()->_accessibilityAllowedGeometryOverlap(), 0);
    // The trailer cell is read without its internal labels; other cells with them.
    auto play = std::make_shared<UIButton>(CGRectMake(200, 0, 40, 40));
    play->setAccessibilityLabel("Play trailer");
    trailer->contentView()->addSubview(play);
    for (const auto& cell : {trailer, showtimes}) {
        cell->setFrame(CGRectMake(0, 0, 320, 44));
        cell->layoutIfNeeded();
    }
    EXPECT_EQ(UIAccessibilitySortElementsWithin(*trailer), (std::vector<std::shared_ptr<NSObject>>{play}));
    EXPECT_EQ(UIAccessibilitySortElementsWithin(*showtimes),
              (std::vector<std::shared_ptr<NSObject>>{showtimes->textLabel()}));
    // Labels inside a view the trailer cell carries (the details' Information rows) are read.
    auto carried = std::make_shared<UIView>(CGRectMake(0, 0, 150, 40));
    auto director = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
    director->setText("Director");
    carried->addSubview(director);
    trailer->contentView()->addSubview(carried);
    EXPECT_EQ(UIAccessibilitySortElementsWithin(*trailer), (std::vector<std::shared_ptr<NSObject>>{director, play}));
    carried->removeFromSuperview();

    // A view in the trailer cell scrolls its scroll view to 30 points below its own bounds; one under
    // a collection view first never reaches that rule.
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 200));
    scroll->setContentSize(CGSizeMake(320, 1000));
    trailer->setFrame(CGRectMake(0, 400, 320, 100));
    scroll->addSubview(trailer);
    auto inside = std::make_shared<UIView>(CGRectMake(0, 10, 100, 40));
    trailer->contentView()->addSubview(inside);
    EXPECT_TRUE(inside->_accessibilityScrollToVisible());
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 480 - 200));
    EXPECT_FALSE(inside->_accessibilityScrollToVisible());  // already there: nothing moved

    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    auto gallery = std::make_shared<UICollectionView>(CGRectMake(0, 0, 320, 100), layout);
    qvaxSetIdentification(gallery.get(), "GallerySwoosh");
    auto photo = std::make_shared<UIButton>(CGRectMake(0, 0, 80, 80));
    photo->setAccessibilityLabel("Photo");
    gallery->addSubview(photo);
    EXPECT_TRUE(gallery->accessibilityCollectionViewBehavesLikeUIViewAccessibility());
    ASSERT_EQ(gallery->accessibilityElementCount(), 1);
    EXPECT_EQ(gallery->accessibilityElementAtIndex(0), photo);
}

TEST(PJAccessibilitySupport, TablesDatesAndRuntimes) {
    NSLocale::setCurrentLocaleIdentifier("en_US");
    EXPECT_EQ(PJAXLocString("movie.chooser"), "Choose a movie");
    EXPECT_EQ(PJAXLocString("no.such.key"), std::nullopt);
    EXPECT_EQ(PJAXPlainLocString("no.such.key"), "");

    const std::pair<int64_t, const char*> runtimes[] = {
        {1, "1 minute"}, {59, "59 minutes"}, {60, "1 hour 0 minutes"}, {61, "1 hour 1 minute"}, {121, "2 hours 1 minute"},
    };
    for (const auto& [minutes, spoken] : runtimes) EXPECT_EQ(PJAXRuntimeDescription(minutes), spoken) << minutes;

    // Trailer lengths are written as clocks; a reader would speak them as times of day.
    const std::pair<const char*, const char*> clocks[] = {
        {"1:39", "1 minute 39 seconds"}, {"0:45", "45 seconds"},   {"2:00", "2 minutes"},
        {"1:02:03", "1 hour 2 minutes 3 seconds"},                  {"12:05", "12 minutes 5 seconds"},
        {"1:60", "1:60"},                {"1:5", "1:5"},            {"", ""},
        {"7:05 PM", "7:05 PM"},          {"1:39:", "1:39:"},        {":39", ":39"},
        {"1:2:3:4", "1:2:3:4"},          {"99999:00", "99999:00"},
    };
    for (const auto& [clock, spoken] : clocks) EXPECT_EQ(PJAXClockDurationDescription(clock), spoken) << clock;

    NSTimeZone::setDefaultTimeZone(NSTimeZone::timeZoneWithName("UTC"));
    const NSDate date = NSDate::dateWithTimeIntervalSince1970(1402574400);  // 12 June 2014, noon
    EXPECT_EQ(PJAXDateString(date, "EEEEMMMMdd"), "Thursday, June 12");
    // One formatter per template, kept: counted after the first use, since other tests of this
    // process may have asked for the same template already.
    const size_t made = PJAXDateFormatterCount();
    PJAXDateString(date, "EEEEMMMMdd");
    EXPECT_EQ(PJAXDateFormatterCount(), made);
    PJAXDateString(date, "GGGGyQQQQ");  // a template nothing else asks for
    EXPECT_EQ(PJAXDateFormatterCount(), made + 1);

    auto object = std::make_shared<NSObject>();
    EXPECT_EQ(PJAXArrayWithObjects({nullptr, object, nullptr}).size(), 1u);
}
