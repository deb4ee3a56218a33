/*
 * Checks which drawing is chosen for a content rating or a critics' score, and that the image
 * files behind the names exist at both scales. Tables of inputs and resource names are run through
 * the generators, and each answer is compared with the image looked up by name. That comparison is
 * of pointers, so it relies on repeated lookups of one name giving the same object. The screen
 * scale is shared state that decides which file is read, so the fixture sets it before a test and
 * restores it afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSBundle.h"
#include "MovieSummary.h"
#include "RatingImageGenerator.h"
#include "RottenTomatoUtil.h"
#include "RottenTomatoes.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"

namespace {

class Glyphs : public ::testing::Test {
protected:
    void SetUp() override { UIDeviceSettings::setScreenScale(2); }
    // Drops whatever scale was set, including those a test sets itself in a loop, so the next test
    // does not inherit them.
    void TearDown() override { UIDeviceSettings::reloadFromEnvironment(); }

    static std::shared_ptr<RottenTomatoes> tomatoes(int32_t percentage, bool certified) {
        auto t = std::make_shared<RottenTomatoes>();
        t->setPercentage(percentage);
        t->setIsCertifiedFresh(certified);
        return t;
    }
    // Carries the same two values as the helper above in the other type, so one table row can
    // drive both lookups.
    static std::shared_ptr<MovieSummary> summary(int32_t rating, bool certified) {
        auto s = std::make_shared<MovieSummary>();
        s->setRottenTomatoesRating(rating);
        s->setCertifiedFresh(certified);
        return s;
    }
    // The named image, or an empty name for none, as the answers are compared.
    static std::shared_ptr<UIImage> image(const std::string& name) {
        // A row with "" thus expects null. A misspelt name gives null as well, which is why the
        // tests check separately that named images exist.
        return name.empty() ? nullptr : UIImage::imageNamed(name);
    }
};

}  // namespace

TEST_F(Glyphs, ContentRatingsGiveTheirTextAndGlyph) {
    // The rating is a plain integer so that values outside the named ratings fit: 6 and -1 have no
    // text but still get the "nr_dark" glyph.
    const struct {
        int64_t rating;
        const char* text;
        const char* glyph;
    } cases[] = {
        {MovieRatingG, "G", "g_dark"},
        {MovieRatingPG, "PG", "pg_dark"},
        {MovieRatingPG13, "PG-13", "pg13_dark"},
        {MovieRatingR, "R", "r_dark"},
        // X keeps its text but has no glyph of its own.
        {MovieRatingX, "X", "nr_dark"},
        {MovieRatingNotYetRated, "Not Yet Rated", "nr_dark"},
        {6, "", "nr_dark"},
        {-1, "", "nr_dark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rating);
        EXPECT_EQ(RatingImageGenerator::textForRating(c.rating), c.text);
        auto glyph = RatingImageGenerator::imageForRating(c.rating);
        // Asserted first: two nulls would pass the comparison below, and the size call needs an
        // image.
        ASSERT_TRUE(glyph) << "missing resource " << c.glyph;
        EXPECT_EQ(glyph, UIImage::imageNamed(c.glyph));
        // A tag one text line high.
        EXPECT_EQ(glyph->size().height, 13);
    }
}

TEST_F(Glyphs, CriticsScoresPickFreshRottenOrNoIcon) {
    // The rows sit on the boundaries: 60 is the lowest fresh score and 59 the highest rotten one,
    // 1 is still rotten, and 0 or less has no icon.
    const struct {
        int32_t percentage;
        bool certified;
        const char* icon;   // for a score alone, a review summary and a movie
        const char* giant;  // the large form for the review summary
    } cases[] = {
        {100, false, "rottenTomatoesFresh", "rottenTomatoesFreshGiant"},
        {60, false, "rottenTomatoesFresh", "rottenTomatoesFreshGiant"},
        {59, false, "rottenTomatoesRotten", "rottenTomatoesRottenGiant"},
        {1, false, "rottenTomatoesRotten", "rottenTomatoesRottenGiant"},
        {0, false, "", ""},
        {-4, false, "", ""},
        // Certified fresh wins whatever the score, even none.
        {0, true, "rottenTomatoesCertified", "rottenTomatoesCertifiedGiant"},
        {40, true, "rottenTomatoesCertified", "rottenTomatoesCertifiedGiant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.percentage) + (c.certified ? " certified" : ""));
        // This lookup sees the score alone, so certified rows cannot hold for it: 0 by itself
        // gives no icon, while the certified row for 0 expects one.
        if (!c.certified) {
            EXPECT_EQ(RottenTomatoUtil::imageForRating(c.percentage), image(c.icon));
        }
        EXPECT_EQ(RottenTomatoUtil::imageForRottenTomatoes(tomatoes(c.percentage, c.certified)), image(c.icon));
        EXPECT_EQ(RottenTomatoUtil::imageForMovieSummary(summary(c.percentage, c.certified)), image(c.icon));
        EXPECT_EQ(RottenTomatoUtil::giantImageForRottenTomatoes(tomatoes(c.percentage, c.certified)), image(c.giant));
        // Without this a missing file would go unnoticed, since the answer and the expected image
        // would both be null.
        if (*c.icon) {
            EXPECT_TRUE(image(c.icon)) << "missing resource " << c.icon;
        }
        if (*c.giant) {
            EXPECT_TRUE(image(c.giant)) << "missing resource " << c.giant;
        }
    }
    EXPECT_EQ(RottenTomatoUtil::imageForRottenTomatoes(nullptr), nullptr);
    EXPECT_EQ(RottenTomatoUtil::imageForMovieSummary(nullptr), nullptr);
    EXPECT_EQ(RottenTomatoUtil::giantImageForRottenTomatoes(nullptr), nullptr);
}

TEST_F(Glyphs, ImageViewsTakeTheirImagesSizeOrStayEmpty) {
    auto fresh = RottenTomatoUtil::imageViewForRating(87);
    EXPECT_EQ(fresh->image(), UIImage::imageNamed("rottenTomatoesFresh"));
    EXPECT_EQ(fresh->frame().size, fresh->image()->size());
    // A score without an icon still yields a view, with no image and no size, so callers get an
    // object either way.
    auto none = RottenTomatoUtil::imageViewForRating(0);
    EXPECT_EQ(none->image(), nullptr);
    EXPECT_EQ(none->frame().size, CGSizeZero);
    // A score of 10 alone would be rotten; the certified flag wins on the way through the view as
    // well.
    EXPECT_EQ(RottenTomatoUtil::imageViewForMovieSummary(summary(10, true))->image(),
              UIImage::imageNamed("rottenTomatoesCertified"));
    EXPECT_EQ(RottenTomatoUtil::imageViewForRottenTomatoes(tomatoes(59, false))->image(),
              UIImage::imageNamed("rottenTomatoesRotten"));

    EXPECT_EQ(RottenTomatoUtil::percentStringForRating(87), "87%");
    // Zero has no icon, yet its text is still written out.
    EXPECT_EQ(RottenTomatoUtil::percentStringForRating(0), "0%");
}

TEST_F(Glyphs, AReviewsIconIsTheLargeDrawingAtHalfItsPointSize) {
    // Measured at the fixture's scale of 2, before the loop changes it, and used as the yardstick
    // for every scale below.
    const CGSize normal = UIImage::imageNamed("rottenTomatoesFresh")->size();
    for (double scale : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        UIDeviceSettings::setScreenScale(scale);
        for (bool fresh : {true, false}) {
            auto icon = RottenTomatoUtil::imageForIsFresh(fresh);
            ASSERT_TRUE(icon);
            // Twice the screen's scale, which halves the size in points: 2, 4 and 6 for the three
            // screens.
            EXPECT_EQ(icon->scale(), scale * 2);
            // The retina screens read the large file, the others the normal drawing's double-size
            // file; both come out at the normal icon's size or finer, never blurred up.
            const double pixels = static_cast<double>(CGImageGetWidth(icon->CGImage()));
            EXPECT_EQ(pixels, scale > 1 ? normal.width * 4 : normal.width * 2);
            // With a normal width of w points, scale 1 gives 2w / 2 = w, scale 2 gives 4w / 4 = w,
            // and scale 3 gives 4w / 6, two thirds of w. On that last screen it still covers 2w
            // pixels, so the check below holds.
            EXPECT_EQ(icon->size().width, pixels / (scale * 2));
            EXPECT_GE(icon->size().width * scale, normal.width) << "fewer pixels than the screen shows";
        }
    }
}

TEST_F(Glyphs, EveryGlyphHasBothScales) {
    // Kept by hand: a new glyph is covered once its name is added here.
    const char* names[] = {"g_dark", "pg_dark", "pg13_dark", "r_dark", "nr_dark",
                           "rottenTomatoesFresh", "rottenTomatoesRotten", "rottenTomatoesCertified",
                           "rottenTomatoesFreshGiant", "rottenTomatoesRottenGiant", "rottenTomatoesCertifiedGiant"};
    for (const char* name : names)
        for (const std::string suffix : {"", "@2x"}) {
            SCOPED_TRACE(name + suffix);
            // The suffix is part of the name asked for, so the exact file must exist; a lookup by
            // plain name could be met by either scale.
            const auto path = NSBundle::mainBundle()->pathForResource_ofType(name + suffix, "png");
            ASSERT_TRUE(path);
            auto file = UIImage::imageWithContentsOfFile(*path);
            ASSERT_TRUE(file);
            // The double-size file is the same drawing in twice the pixels.
            EXPECT_EQ(file->scale(), suffix.empty() ? 1 : 2);
            // Sizes are in points, so both files must agree: a rating tag 13 points high is 13
            // pixels in the plain file and 26 in the "@2x" one.
            EXPECT_EQ(file->size(), UIImage::imageNamed(name)->size());
        }
}
