// The map's grid of placed rectangles answers as a scan of every rectangle would, wherever the
// rectangles lie (inside the view, across its edges, far past it) and whatever limit is asked.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "MapKit/MKLabelGrid.h"

namespace {

std::optional<size_t> scannedFirstHit(const std::vector<CGRect>& rects, CGRect room, size_t below) {
    for (size_t i = 0; i < rects.size() && i < below; ++i)
        if (CGRectIntersectsRect(rects[i], room)) return i;
    return std::nullopt;
}

}  // namespace

TEST(MKLabelGrid, AnswersAsAScanOfEveryRectangle) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(-80, 400), y(-60, 290), side(0, 90);
    const CGRect bounds = CGRectMake(0, 0, 320, 223);
    MKLabelGrid grid;
    for (int round = 0; round < 3; ++round) {
        grid.reset(bounds);  // a reset grid forgets the last frame's rectangles
        std::vector<CGRect> rects;
        for (int i = 0; i < 200; ++i) {
            const CGRect r = CGRectMake(std::round(x(random)), std::round(y(random)), std::round(side(random)), std::round(side(random)));
            EXPECT_EQ(grid.insert(r), rects.size());
            rects.push_back(r);
        }
        for (int i = 0; i < 500; ++i) {
            const CGRect room = CGRectMake(x(random), y(random), side(random), side(random));
            const size_t below = static_cast<size_t>(random() % 220);
            ASSERT_EQ(grid.firstHit(room, below), scannedFirstHit(rects, room, below)) << "round " << round << " query " << i;
            ASSERT_EQ(grid.anyHit(room), scannedFirstHit(rects, room, rects.size()).has_value());
            // Both answers of one look: the first below the limit, and any at or past it.
            const MKLabelGrid::Hits hits = grid.hits(room, below);
            bool anyFrom = false;
            for (size_t k = below; k < rects.size(); ++k) anyFrom = anyFrom || CGRectIntersectsRect(rects[k], room);
            ASSERT_EQ(hits.firstBelow, scannedFirstHit(rects, room, below)) << "round " << round << " query " << i;
            ASSERT_EQ(hits.anyFrom, anyFrom) << "round " << round << " query " << i;
        }
    }
}

TEST(MKLabelGrid, EdgesAndDegenerateRectangles) {
    MKLabelGrid grid;
    grid.reset(CGRectMake(0, 0, 100, 50));
    const size_t farLeft = grid.insert(CGRectMake(-500, 10, 20, 10));    // filed in the edge cells
    const size_t touching = grid.insert(CGRectMake(200, 60, 10, 10));   // below and right of the view
    const size_t empty = grid.insert(CGRectMake(40, 20, 0, 10));         // intersects nothing
    EXPECT_EQ(grid.firstHit(CGRectMake(-490, 12, 5, 5), 10), farLeft);
    EXPECT_EQ(grid.firstHit(CGRectMake(205, 65, 1, 1), 10), touching);
    EXPECT_FALSE(grid.firstHit(CGRectMake(205, 65, 1, 1), touching)) << "only numbers below the limit";
    EXPECT_FALSE(grid.anyHit(CGRectMake(30, 15, 20, 20))) << "number " << empty << " is empty";
    EXPECT_FALSE(grid.anyHit(CGRectMake(-470, 12, 5, 5))) << "beside, not over, the far rectangle";
    EXPECT_FALSE(grid.anyHit(CGRectNull));
    EXPECT_FALSE(grid.hits(CGRectNull, 10).firstBelow);
    EXPECT_TRUE(grid.hits(CGRectMake(-490, 12, 5, 5), farLeft).anyFrom) << "the limit itself counts as past it";
    EXPECT_EQ(grid.size(), 3u);
}
