// A phone-size poster grid of 10,000 items (a collection view with a flow layout, three columns of
// cells holding an image view and a label) scrolled through its full length one frame at a time,
// with layout and cell configuration every frame; beside the flow layout answering the same
// rectangles alone, and preparing the 10,000 frames from scratch.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchmarkRuns.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {
// Run once, a few hundred items: still many screens of the grid to scroll.
const int kItems = BenchmarkRuns::workload(10000, 300);
constexpr CGFloat kStep = 20; // points a frame: a brisk scroll (1,200 points a second)
const CGSize kItemSize{115, 200};

std::shared_ptr<UIImage> posterImage(int seed) {
    UIGraphicsBeginImageContextWithOptions({100, 150}, true, 1);
    auto c = UIGraphicsGetCurrentContext();
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_real_distribution<CGFloat> unit(0, 1);
    CGContextSetRGBFillColor(c, unit(random), unit(random), unit(random), 1);
    CGContextFillRect(c, CGRectMake(0, 0, 100, 150));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

class PosterCell : public UICollectionViewCell {
public:
    explicit PosterCell(CGRect frame) : UICollectionViewCell(frame) {
        poster = std::make_shared<UIImageView>(CGRectMake(0, 0, kItemSize.width, 170));
        poster->setContentMode(UIViewContentModeScaleAspectFill);
        poster->setClipsToBounds(true);
        contentView()->addSubview(poster);
        title = std::make_shared<UILabel>(CGRectMake(0, 172, kItemSize.width, 28));
        title->setFont(UIFont::systemFontOfSize(12));
        contentView()->addSubview(title);
    }
    std::shared_ptr<UIImageView> poster;
    std::shared_ptr<UILabel> title;
};

class Posters : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    std::vector<std::shared_ptr<UIImage>> images;
    std::vector<std::string> titles;
    Posters() {
        for (int i = 0; i < 16; ++i) images.push_back(posterImage(i));
        for (int i = 0; i < kItems; ++i) titles.push_back("Movie title " + std::to_string(i + 1));
    }
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override { return kItems; }
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        auto cell = std::static_pointer_cast<PosterCell>(cv->dequeueReusableCellWithReuseIdentifier_forIndexPath("Poster", p));
        cell->poster->setImage(images[size_t(p.row) % images.size()]);
        cell->title->setText(titles[size_t(p.row)]);
        return cell;
    }
};

struct Grid {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Posters> posters = std::make_shared<Posters>();
    UICollectionViewFlowLayoutRef flow = std::make_shared<UICollectionViewFlowLayout>();
    UICollectionViewRef collection;

    Grid() {
        CAMediaClock::setFrozen(true);
        UIScreen::mainScreen()->setScale(2);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
        flow->setItemSize(kItemSize);
        flow->setMinimumInteritemSpacing(5);
        flow->setMinimumLineSpacing(5);
        flow->setSectionInset(UIEdgeInsetsMake(5, 5, 5, 5));
        collection = std::make_shared<UICollectionView>(window->bounds(), flow);
        collection->registerClass_forCellWithReuseIdentifier<PosterCell>("Poster");
        collection->setDataSource(posters);
        collection->setDelegate(posters);
        window->addSubview(collection);
        window->makeKeyAndVisible();
        collection->layoutIfNeeded();
    }
};

Grid& grid() {
    static auto* g = new Grid();
    return *g;
}

// One pass from the top to the bottom of the grid, a frame at a time.
void BM_CollectionView_ScrollPosterGrid(benchmark::State& state) {
    Grid& g = grid();
    const CGFloat end = g.collection->maximumContentOffset().y;
    int64_t frames = 0;
    for (auto _ : state) {
        for (CGFloat y = 0; y <= end; y += kStep, ++frames) {
            g.collection->setContentOffset({0, y});
            g.collection->layoutIfNeeded();
        }
        benchmark::DoNotOptimize(g.collection->visibleCells().size());
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CollectionView_ScrollPosterGrid)->Unit(benchmark::kMillisecond);

// The flow layout answering the same rectangles, with no views.
void BM_FlowLayout_SameRectangles(benchmark::State& state) {
    Grid& g = grid();
    const CGFloat end = g.collection->maximumContentOffset().y;
    const CGSize size = g.collection->bounds().size;
    int64_t frames = 0;
    for (auto _ : state) {
        CGFloat sum = 0;
        for (CGFloat y = 0; y <= end; y += kStep, ++frames) {
            for (const auto& a : g.flow->layoutAttributesForElementsInRect(CGRectMake(0, y, size.width, size.height))) {
                sum += a->frame().origin.y;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlowLayout_SameRectangles)->Unit(benchmark::kMillisecond);

// Preparing all 10,000 frames from scratch (after a reload or a width change).
void BM_FlowLayout_Prepare(benchmark::State& state) {
    Grid& g = grid();
    for (auto _ : state) {
        g.flow->prepareLayout();
        benchmark::DoNotOptimize(g.flow->collectionViewContentSize());
    }
}
BENCHMARK(BM_FlowLayout_Prepare)->Unit(benchmark::kMillisecond);
} // namespace
