#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "AsynchronousImageView.h"
#include "DeleteFavoriteCollectionView.h"
#include "Movie.h"
#include "MovieSummaryCollectionViewCell.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Posters.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"

namespace {

// A favourites strip of two sample-host movies in a window at scale 2.
class PosterStripRendering : public ContentHostTest {
protected:
    std::shared_ptr<Movie> movieWithPoster(const std::string& uid) {
        auto movie = std::make_shared<Movie>();
        movie->setUid(uid);
        movie->setTitle("Movie " + uid);
        movie->MovieSummary::setDetails(std::make_shared<FullDetails>());
        auto posters = std::make_shared<Posters>();
        posters->setPosterForSize(PosterSizeLarge, NSURL::URLWithString(url("/images/posters/" + uid + "/large.jpg")));
        movie->setPosters(posters);
        return movie;
    }
    TemporaryDirectory directory_;
};

// The placeholder artwork is neutral grey; the sample posters are fields of colour.
bool isGrey(const std::array<int, 4>& argb) { return argb[1] == argb[2] && argb[2] == argb[3]; }

TEST_F(PosterStripRendering, AReloadedStripDrawsItsPostersNotThePlaceholders) {
    ViewFixture fixture({375, 300}, 2);
    fixture.window->setBackgroundColor(UIColor::blackColor());
    auto strip = BaseSwooshView::create<DeleteFavoriteSwooshView>(CGRectMake(0, 20, 375, 10), std::string("Strip"));
    fixture.window->addSubview(strip);
    strip->setMovieSummaries({movieWithPoster("20001"), movieWithPoster("20003")});
    auto list = strip->deleteCollectionView();
    auto cells = [&] {
        fixture.window->layoutIfNeeded();
        std::vector<std::shared_ptr<MovieSummaryCollectionViewCell>> found;
        for (const auto& c : list->visibleCells())
            if (auto cell = std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(c)) found.push_back(cell);
        return found;
    };
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            const auto shown = cells();
            return shown.size() == 2 && shown[0]->image()->loaded() && shown[1]->image()->loaded();
        },
        10));
    // Inside the first poster (the strip's list starts 27 + 5 points down, 15 in), away from its border.
    const int x = 2 * (15 + 30), y = 2 * (20 + 32 + 40);
    EXPECT_FALSE(isGrey(fixture.pixel(x, y)));

    // Toggling editing reloads the list: its rows get their posters again. The store holds them in
    // memory, so the very next picture shows them, with no turn of the main loop in between.
    list->setEditing(true);
    const auto shown = cells();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& cell : shown) {
        EXPECT_TRUE(cell->image()->loaded());
        EXPECT_NE(cell->image()->image(), cell->image()->placeholderImage());
    }
    EXPECT_FALSE(isGrey(fixture.pixel(x, y)));
}

}  // namespace
