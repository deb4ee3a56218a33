// Scrolling the browsing screens' lists: the featured screen's poster grid (with the slideshow as
// its header) filled with the 1,500 movies of the sample content host's genre feed, and the phone's
// chart rows (cells laid out by constraints) with the same movies, each scrolled top to bottom at 20
// points a frame with layout and cell configuration every frame. The posters are in the image
// store's memory beforehand. Beside them, the baseline: the platform's plain poster grid (cells of
// an image view and a label) of the same item size and count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ContentHostServer.h"
#include "FeaturedCollectionView_iPhone.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/ValueObject.h"
#include "Foundation/NSJSONSerialization.h"
#include "MovieSummary.h"
#include "MovieSummaryBuilder.h"
#include "PJImageStore.h"
#include "Posters.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "WebServicesAdaptor.h"

namespace {

constexpr CGFloat kStep = 20;  // points a frame
const CGRect kPhone = CGRectMake(0, 0, 375, 667);

UIImageRef solidImage(CGSize size, CGFloat shade) {
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), shade, 0.3, 1 - shade, 1);
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, size.width, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The genre feed's movies, built as the application builds them, their posters in the store's memory.
const std::vector<std::shared_ptr<MovieSummary>>& movies() {
    static const auto* list = [] {
        static const std::string root =
            (std::filesystem::temp_directory_path() / ("browsing-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(root);
        NSApplicationDirectories::setRoot(root);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
        UIDeviceSettings::setScreenSize(kPhone.size);
        std::string error;
        auto options = ContentHostOptions::parse({"--port", "0", "--catalogue-size", "4000"}, &error);
        auto host = options ? ContentHostServer::create(*options, &error, [](const std::string&) {}) : nullptr;
        if (!host || !host->bind(&error)) {
            std::fprintf(stderr, "content host: %s\n", error.c_str());
            std::abort();
        }
        host->start();
        WebServicesAdaptor::instance()->setRootUrl(host->baseURL());
        const auto response = WebServicesAdaptor::instance()->getThumbnailsGenre();
        auto* built = new std::vector<std::shared_ptr<MovieSummary>>;
        const Value entries = response.text ? NSJSONSerialization::JSONObjectWithData_options_error(*response.text).value_or(Value()) : Value();
        if (const auto* elements = entries.asArray())
            for (const Value& entry : *elements)
                if (auto movie = MovieSummaryBuilder::build(entry)) built->push_back(movie);
        host->stop();
        const auto store = PJImageStore::defaultStore();
        const UIImageRef poster = solidImage({134, 193}, 0.4);
        for (const auto& movie : *built)
            if (movie->posters())
                for (const auto& [size, url] : movie->posters()->posters())
                    if (url) store->addImage_forKey(poster, url->absoluteString());
        std::fprintf(stderr, "genre feed: %zu movies\n", built->size());
        return built;
    }();
    return *list;
}

struct Screen {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UICollectionView> collection;

    void show(std::shared_ptr<UICollectionView> list) {
        CAMediaClock::setFrozen(true);
        UIScreen::mainScreen()->setScale(2);
        window = std::make_shared<UIWindow>(kPhone);
        collection = std::move(list);
        window->addSubview(collection);
        window->makeKeyAndVisible();
        collection->layoutIfNeeded();
    }
};

void scroll(benchmark::State& state, UICollectionView& collection) {
    const CGFloat top = -collection.contentInset().top;
    const CGFloat end = collection.maximumContentOffset().y;
    int64_t frames = 0;
    for (auto _ : state) {
        for (CGFloat y = top; y <= end; y += kStep, ++frames) {
            collection.setContentOffset({0, y});
            collection.layoutIfNeeded();
        }
        benchmark::DoNotOptimize(collection.visibleCells().size());
    }
    if (frames == 0) state.SkipWithError("nothing to scroll");
    // Items on the first line: the lists compared should show as many side by side.
    int64_t perLine = 0;
    const auto first = collection.layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, 0));
    for (int64_t i = 0; first && i < collection.numberOfItemsInSection(0); ++i) {
        const auto item = collection.layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(i, 0));
        if (!item || CGRectGetMinY(item->frame()) >= CGRectGetMaxY(first->frame())) break;
        ++perLine;
    }
    state.counters["per_line"] = double(perLine);
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The featured screen's grid with its slideshow header, as the phone shows it.
Screen& featuredGrid() {
    static auto* screen = [] {
        auto* s = new Screen;
        auto grid = MovieSummaryCollectionView::create<FeaturedCollectionView_iPhone>(kPhone, 135, nullptr);
        grid->setContentInset(UIEdgeInsetsMake(64, 0, 49, 0));
        grid->setMovieSummaries(movies());
        s->show(grid);
        return s;
    }();
    return *screen;
}

// The phone's chart rows.
Screen& chartRows() {
    static auto* screen = [] {
        auto* s = new Screen;
        auto rows = MovieSummaryCollectionView::create(kPhone);
        rows->setStyle(MovieSummaryCollectionViewStyleList);
        rows->setOptions(rows->options() | MovieSummaryCollectionViewOptionOrdinals);
        rows->setSeparatorLeftInset(15);
        rows->setContentInset(UIEdgeInsetsMake(64, 0, 49, 0));
        rows->setMovieSummaries(movies());
        s->show(rows);
        return s;
    }();
    return *screen;
}

// The baseline: a plain poster grid of the featured grid's item size and count.
class PosterCell : public UICollectionViewCell {
public:
    explicit PosterCell(CGRect frame) : UICollectionViewCell(frame) {
        poster = std::make_shared<UIImageView>(CGRectZero);
        poster->setContentMode(UIViewContentModeScaleAspectFill);
        poster->setClipsToBounds(true);
        contentView()->addSubview(poster);
        title = std::make_shared<UILabel>(CGRectZero);
        title->setFont(UIFont::systemFontOfSize(12));
        contentView()->addSubview(title);
    }
    void layoutSubviews() override {
        UICollectionViewCell::layoutSubviews();
        const CGSize size = bounds().size;
        poster->setFrame(CGRectMake(0, 0, size.width, size.height - 30));
        title->setFrame(CGRectMake(0, size.height - 28, size.width, 28));
    }
    std::shared_ptr<UIImageView> poster;
    std::shared_ptr<UILabel> title;
};

class PlainPosters : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    UIImageRef image = solidImage({134, 193}, 0.6);
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override {
        return static_cast<int64_t>(movies().size());
    }
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        auto cell = std::static_pointer_cast<PosterCell>(cv->dequeueReusableCellWithReuseIdentifier_forIndexPath("Poster", p));
        cell->poster->setImage(image);
        cell->title->setText(movies()[size_t(p.row)]->title());
        return cell;
    }
};

Screen& plainGrid() {
    static auto* screen = [] {
        auto* s = new Screen;
        auto& featured = featuredGrid();
        auto* grid = static_cast<MovieSummaryCollectionView*>(featured.collection.get());
        const NSIndexPath first = NSIndexPath::indexPathForItem_inSection(0, 0);
        const CGSize item = grid->collectionView_layout_sizeForItemAtIndexPath(grid, grid->flowLayout().get(), first)
                                .value_or(CGSizeMake(122, 230));
        // The grid answers its spacings and inset through its flow-layout delegate where it has an
        // answer (the inter-item spacing shares out the leftover width): asked the same way, the
        // baseline lays out as many posters a line as the grid.
        auto* gridLayout = grid->flowLayout().get();
        auto flow = std::make_shared<UICollectionViewFlowLayout>();
        flow->setItemSize(item);
        flow->setMinimumInteritemSpacing(grid->collectionView_layout_minimumInteritemSpacingForSectionAtIndex(grid, gridLayout, 0)
                                             .value_or(gridLayout->minimumInteritemSpacing()));
        flow->setMinimumLineSpacing(grid->collectionView_layout_minimumLineSpacingForSectionAtIndex(grid, gridLayout, 0)
                                        .value_or(gridLayout->minimumLineSpacing()));
        flow->setSectionInset(grid->collectionView_layout_insetForSectionAtIndex(grid, gridLayout, 0).value_or(gridLayout->sectionInset()));
        static auto posters = std::make_shared<PlainPosters>();
        auto collection = std::make_shared<UICollectionView>(kPhone, flow);
        collection->registerClass_forCellWithReuseIdentifier<PosterCell>("Poster");
        collection->setDataSource(posters);
        collection->setDelegate(posters);
        collection->setContentInset(UIEdgeInsetsMake(64, 0, 49, 0));
        s->show(collection);
        return s;
    }();
    return *screen;
}

void BM_PlainPosterGrid_Baseline(benchmark::State& state) { scroll(state, *plainGrid().collection); }
BENCHMARK(BM_PlainPosterGrid_Baseline)->Unit(benchmark::kMillisecond);

void BM_FeaturedGrid_Scroll(benchmark::State& state) { scroll(state, *featuredGrid().collection); }
BENCHMARK(BM_FeaturedGrid_Scroll)->Unit(benchmark::kMillisecond);

void BM_PhoneChartRows_Scroll(benchmark::State& state) { scroll(state, *chartRows().collection); }
BENCHMARK(BM_PhoneChartRows_Scroll)->Unit(benchmark::kMillisecond);

}  // namespace
