/*
 * Feeds made-up JSON and hand-set values to the models behind the featured slideshow, the release
 * calendar and the genre filters, and checks what comes out. The slideshow tests set a device
 * first and then build, because the same feed gives different lists for a phone and a tablet. The
 * calendar tests depend on the clock: one replaces it to probe the choice of Friday, the other
 * reads it as it stands at the start of the test. The rest cover keyed archiving of a slide and
 * the filter names.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CalendarThumbBuilder.h"
#include "AppSettings.h"
#include "FeaturedBuilder.h"
#include "FilterInformation.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "ModelTestSupport.h"

namespace {

using FeaturedAndCalendar = ModelTest;

// Reads the file in binary mode so its bytes reach the parser unchanged. A file that can't be
// opened gives an empty string without any failure here, so a misspelt name shows only in the
// expectations that follow.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(MB_TEST_DATA_DIR) + "/Feeds/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds one unchanged text for several devices, so any difference between the results comes from
// the device set just before the build.
TEST_F(FeaturedAndCalendar, SlideshowForEachDevice) {
    const std::string file = fixture("featured_items.json");
    setDevice(UIUserInterfaceIdiomPhone, 1);
    auto show = FeaturedBuilder::buildFeatured(file);
    // This has to be an ASSERT: the next line takes element 0, which an empty list doesn't have.
    ASSERT_EQ(show.phone.size(), 1u);
    // The reference points into the present result. Rebuilding `show` below may free the slide, so
    // `slide` must not be read after that.
    const FeaturedThumbnail& slide = *show.phone[0];
    EXPECT_EQ(slide.uid(), "m1");
    EXPECT_EQ(slide.imageWidth(), 320);
    EXPECT_EQ(slide.offset(), -1);
    EXPECT_DOUBLE_EQ(slide.holdDuration(), 4.5);
    EXPECT_EQ(slide.movieTitle(), "One &amp; Two");  // as the feed gives it
    EXPECT_EQ(slide.imageLink()->absoluteString(), AppSettings::contentHostRoot() + "/promo/1.jpg");

    setDevice(UIUserInterfaceIdiomPhone, 2);
    show = FeaturedBuilder::buildFeatured(file);
    // The second phone setting gives two slides where the first gave one, and the leading slide
    // has no image link: such a slide is kept, with a height of 0, and not dropped.
    ASSERT_EQ(show.phone.size(), 2u);
    EXPECT_EQ(show.phone[0]->uid(), "77");
    EXPECT_FALSE(show.phone[0]->imageLink());
    EXPECT_EQ(show.phone[0]->imageWidth(), 640);
    EXPECT_EQ(show.phone[0]->imageHeight(), 0);

    setDevice(UIUserInterfaceIdiomPad, 1);
    show = FeaturedBuilder::buildFeatured(file);
    ASSERT_EQ(show.landscape.size(), 1u);
    EXPECT_EQ(show.landscape[0]->imageWidth(), 512);
    EXPECT_EQ(show.landscape[0]->imageHeight(), 200);
    EXPECT_EQ(show.landscape[0]->offset(), -1);
    EXPECT_TRUE(show.portrait.empty());

    setDevice(UIUserInterfaceIdiomPad, 2);
    show = FeaturedBuilder::buildFeatured(file);
    // The two tablet lists fill independently: the landscape list grows from one slide to two,
    // while the portrait list goes from none to one.
    EXPECT_EQ(show.landscape.size(), 2u);
    EXPECT_EQ(show.portrait.size(), 1u);

    // Text that isn't JSON gives three empty lists, so a caller has no separate error to handle.
    show = FeaturedBuilder::buildFeatured("not json");
    EXPECT_TRUE(show.landscape.empty() && show.portrait.empty() && show.phone.empty());

    setDevice(UIUserInterfaceIdiomTV, 1);
    FeaturedThumbnail tv;
    tv.setHoldDuration(4.5);
    // On a television the duration that was set gives way to a fixed one: 4.5 goes in and 10 comes
    // out. The idiom has to be set before the slide is used.
    EXPECT_DOUBLE_EQ(tv.holdDuration(), 10.0);
}

TEST_F(FeaturedAndCalendar, SlidesArchiveWithoutTheirImage) {
    auto slide = std::make_shared<FeaturedThumbnail>();
    slide->setUid("m1");
    // The numbers all differ from one another, so two fields swapped between writing and reading
    // would be noticed.
    slide->setOrder(3);
    slide->setImageWidth(640);
    slide->setImageHeight(300);
    slide->setOffset(-2);
    slide->setHoldDuration(4.5);
    slide->setTransitionDuration(0.25);
    slide->setMovieTitle("Up");
    slide->setImageLink(NSURL::URLWithString("http://h/1.jpg"));
    // The slide travels as an element of an array, which also exercises the archiving of objects
    // nested in a value.
    const Value back =
        NSKeyedUnarchiver::unarchiveObjectWithData(NSKeyedArchiver::archivedDataWithRootObject(Value::array({Value(slide)})));
    auto read = back.at(0).asObject<FeaturedThumbnail>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->uid(), "m1");
    EXPECT_EQ(read->order(), 3);
    EXPECT_EQ(read->imageWidth(), 640);
    EXPECT_EQ(read->imageHeight(), 300);
    EXPECT_EQ(read->offset(), -2);
    EXPECT_DOUBLE_EQ(read->holdDuration(), 4.5);
    EXPECT_DOUBLE_EQ(read->transitionDuration(), 0.25);
    EXPECT_EQ(read->movieTitle(), "Up");
    EXPECT_FALSE(read->imageLink());
}

TEST_F(FeaturedAndCalendar, FridayAnchor) {
    // Sets the clock to the given moment and answers the anchor, both in seconds since 1970. The
    // clock itself counts from the reference date, hence the conversion through NSDate. Each call
    // replaces the clock of the one before.
    auto at = [](double seconds1970) {
        NSDate::setClock([seconds1970] { return NSDate::dateWithTimeIntervalSince1970(seconds1970).timeIntervalSinceReferenceDate(); });
        return CalendarThumbBuilder::fridayAnchor().timeIntervalSince1970();
    };
    // 2026-06-17 is a Wednesday, 2026-06-19 a Friday, 2026-06-20 a Saturday (Los Angeles).
    EXPECT_EQ(at(midnight(2026, 6, 17) + 3600), midnight(2026, 6, 19));
    // On a Friday the anchor is the present moment, not midnight: 01:00 on the 19th stays 01:00,
    // while 01:00 on Wednesday the 17th gave the 19th at 00:00.
    EXPECT_EQ(at(midnight(2026, 6, 19) + 3600), midnight(2026, 6, 19) + 3600);
    // A weekend has passed its Friday, so the anchor moves on to the next one: six days from
    // Saturday the 20th, five from Sunday the 21st.
    EXPECT_EQ(at(midnight(2026, 6, 20) + 3600), midnight(2026, 6, 26));
    EXPECT_EQ(at(midnight(2026, 6, 21) + 3600), midnight(2026, 6, 26));
}

TEST_F(FeaturedAndCalendar, CalendarGroupsByReleaseDay) {
    // Latest release first, as the feed is written. Now: Monday 15 June 2026; next Friday 19 June, the one after 26 June.
    const std::string feed = R"([
        {"id": "far", "title": "Far", "releasedate": "2030-01-01"},
        {"id": "b", "title": "Zeta", "releasedate": "2026-06-26"},
        {"id": "a", "title": "Alpha", "releasedate": "2026-06-26"},
        {"id": "c", "title": "Next", "releasedate": "2026-06-19"},
        {"id": "old", "title": "Epoch", "releasedate": "1970-01-01"},
        {"id": "none", "title": "Undated"},
        "junk"
    ])";
    const NSDate now = NSDate::date();
    // The same instant for start and end doesn't mean an empty window: the result covers the two
    // coming Fridays. The 2030 and 1970 releases, the undated movie and the bare string all drop
    // out.
    auto groups = CalendarThumbBuilder::buildCalendar_withStartDate_withEndDate(feed, now, now);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].releaseDate.timeIntervalSince1970(), midnight(2026, 6, 19));
    ASSERT_EQ(groups[0].movies.size(), 1u);
    EXPECT_EQ(groups[1].releaseDate.timeIntervalSince1970(), midnight(2026, 6, 26));
    ASSERT_EQ(groups[1].movies.size(), 2u);
    // Zeta stands before Alpha in the feed, yet Alpha comes first in the group.
    EXPECT_EQ(groups[1].movies[0]->title(), "Alpha");

    // An explicit window is used as it is; an end before the start gives nothing.
    groups = CalendarThumbBuilder::buildCalendar_withStartDate_withEndDate(
        feed, NSDate::dateWithTimeIntervalSince1970(midnight(2026, 6, 20)),
        NSDate::dateWithTimeIntervalSince1970(midnight(2030, 1, 1)));
    // The window from 20 June 2026 to 1 January 2030 leaves out the 19th, keeps the 26th and takes
    // in "far", which is released on the end date itself: the end is inclusive.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].movies[0]->uid(), "far");
    EXPECT_TRUE(CalendarThumbBuilder::buildCalendar_withStartDate_withEndDate(
                    feed, NSDate::dateWithTimeIntervalSince1970(midnight(2030, 1, 1)),
                    NSDate::dateWithTimeIntervalSince1970(midnight(2026, 6, 20)))
                    .empty());
    // Valid JSON whose top level is an object instead of an array gives no groups.
    EXPECT_TRUE(CalendarThumbBuilder::buildCalendar_withStartDate_withEndDate("{}", now, now).empty());
}

TEST_F(FeaturedAndCalendar, Filters) {
    FilterInformation filters;
    EXPECT_EQ(filters.topLevelFilters(), (std::vector<std::string>{"All", "Exclusive"}));
    EXPECT_EQ(filters.bottomLevelFilters().size(), 9u);
    EXPECT_EQ(FilterInformation::localizedStringForFilter("Sci-Fi"), "Sci-Fi");
    // Checks just that some text comes back, so the wording for this genre can change without
    // breaking the test.
    EXPECT_FALSE(FilterInformation::localizedStringForFilter("Drama").empty());
}

}  // namespace
