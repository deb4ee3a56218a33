// Scrolling the browsing screens' lists: the featured screen's poster grid (with the slideshow as
// its header) filled with the 1,500 movies of the sample content host's genre feed, and the phone's
// chart rows (cells laid out by constraints) with the same movies, each scrolled top to bottom at 20
// points a frame (60 frames a second on the date's clock) with layout, cell configuration and one
// turn of the main run loop every frame (where the store's answers arrive). The posters are in the
// image store beforehand (its memory tier keeps the last few screens' worth, the rest is on disk), so
// the lists ask the store for each poster they show, and the store makes the copy of the cell's size
// on its worker threads, as in the program.
//
// The baseline: the platform's plain poster grid (cells of an image view and a label) of the same item
// size and count, every cell showing one picture already at hand. What it leaves out is the
// application's own work: the store's lookups, reads and resizing, the slideshow header, the cells'
// labels beyond the title, and the chart rows' constraints.
//
// Every benchmark counts the CPU time of the whole process (the store's lookups run on worker threads)
// and runs under the program's allocator settings; a pass ends once the posters on show are drawn and
// the store's writes are done, so the work a pass starts is counted in it. Each list is measured
// twice: its first pass (`_FirstPass`: a new screen over fresh caches each time, what a user's first
// scroll meets, where the store makes each poster's copy of the cell's size), and scrolled again
// (`_Scroll`, after an untimed pass: the copies are on disk). The floor pays the same on both, as it
// keeps nothing. Compare the CPU medians of the same kind.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>
#include <turbojpeg.h>

#include <unistd.h>

#include "AsynchronousImageView.h"
#include "BenchmarkRuns.h"
#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ContentHostServer.h"
#include "DisplayUtil.h"
#include "FeaturedCollectionView_iPhone.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/ValueObject.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "MovieSummary.h"
#include "MovieSummaryBuilder.h"
#include "MovieTypes.h"
#include "PJImageStore.h"
#include "Posters.h"
#include "QuartzCore/CAMediaClock.h"
#include "System/ProcessMemory.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "WebServicesAdaptor.h"
#include "System/TemporaryFolder.h"

namespace {

constexpr CGFloat kStep = 20;  // points a frame
constexpr double kFrameSeconds = 1.0 / 60;
const CGRect kPhone = CGRectMake(0, 0, 375, 667);

UIImageRef solidImage(CGSize size, CGFloat shade) {
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), shade, 0.3, 1 - shade, 1);
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, size.width, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

const std::string& scratch() {
    static const auto* folder = new TemporaryFolder("browsing-bench");
    return folder->path();
}

// The host's posters, at the size it serves each (as a download is stored: scale 1).
const std::map<int32_t, UIImageRef>& posterImages() {
    static const auto* images = new std::map<int32_t, UIImageRef>{
        {PosterSizePoster, solidImage({134, 193}, 0.4)},
        {PosterSizeLarge, solidImage({268, 386}, 0.4)},
        {PosterSizeExtraLarge, solidImage({402, 579}, 0.4)},
        {PosterSizeSource, solidImage({536, 772}, 0.4)},
    };
    return *images;
}

// The names of the store's files once the posters are in it: the downloads, which a first pass
// reads; anything else there a pass made.
std::set<std::string>& downloadedFiles() {
    static auto* names = new std::set<std::string>;
    return *names;
}

// The genre feed's movies, built as the application builds them, their posters in the store's memory.
const std::vector<std::shared_ptr<MovieSummary>>& movies() {
    static const auto* list = [] {
        // As the program does before its first thread.
        ProcessMemory::limitArenas();
        ProcessMemory::giveLargeBlocksTheirOwnPages();
        NSApplicationDirectories::setRoot(scratch());
        UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
        UIDeviceSettings::setScreenSize(kPhone.size);
        std::string error;
        // Run once, a short genre feed still fills several screens to scroll through.
        const std::string catalogue = std::to_string(BenchmarkRuns::workload(4000, 150));
        auto options = ContentHostOptions::parse({"--port", "0", "--catalogue-size", catalogue}, &error);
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
        // Each poster at the size the host serves it (as a download is stored: scale 1), so that the
        // store makes the lists' copies as it does for the program's.
        const auto store = PJImageStore::defaultStore();
        const auto& posters = posterImages();
        for (const auto& movie : *built)
            if (movie->posters())
                for (const auto& [size, url] : movie->posters()->posters())
                    if (auto poster = posters.find(size); url && poster != posters.end())
                        store->addImage_forKey(poster->second, url->absoluteString());
        store->diskCache()->waitForPendingWrites();  // not to be counted in the first list's passes
        for (const auto& entry : std::filesystem::directory_iterator(store->diskCache()->basePath()))
            downloadedFiles().insert(entry.path().filename().string());
        std::fprintf(stderr, "genre feed: %zu movies\n", built->size());
        return built;
    }();
    return *list;
}

// A file of the poster the grid's cells show, encoded as the store encodes it, for the floor to read.
const std::string& posterFile() {
    static const std::string path = [] {
        const int32_t size = DisplayUtil::useLargeThumbs() ? PosterSizeLarge : PosterSizePoster;
        const std::string file = scratch() + "/floor-poster.jpg";
        const auto bytes = QVImageDiskCache::fileData(posterImages().at(size));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        return file;
    }();
    return path;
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

// Image views under a view still waiting for the store's answer (those shown, and those whose
// download began, have had it).
int64_t waitingPosters(const UIView& view) {
    int64_t waiting = 0;
    for (const auto& subview : view.subviews()) {
        if (const auto* poster = dynamic_cast<const AsynchronousImageView*>(subview.get()))
            if (poster->url() && !poster->loaded() && !poster->imageLoading()) ++waiting;
        waiting += waitingPosters(*subview);
    }
    return waiting;
}

// Image views under a view that show no picture of their own (a download began: the store had none).
int64_t unshownPosters(const UIView& view) {
    int64_t unshown = 0;
    for (const auto& subview : view.subviews()) {
        if (const auto* poster = dynamic_cast<const AsynchronousImageView*>(subview.get()))
            if (poster->url() && !poster->loaded()) ++unshown;
        unshown += unshownPosters(*subview);
    }
    return unshown;
}

struct PassCounts {
    int64_t frames = 0;
    int64_t unshown = 0;
};

// One pass over a list from top to bottom, ended once the posters on show are drawn and the store's
// files are written.
PassCounts scrollOnce(UICollectionView& collection) {
    const CGFloat top = -collection.contentInset().top;
    const CGFloat end = collection.maximumContentOffset().y;
    const auto loop = NSRunLoop::mainRunLoop();
    const auto store = PJImageStore::defaultStore();
    // The lists load posters only while the scrolling is slower than a limit, timed by the date: on
    // the date's clock the frames come 60 a second, as on screen (1,200 points a second), so a list
    // asks for each poster as its cell appears, whatever this machine's speed.
    auto frameTime = std::make_shared<std::atomic<double>>(NSDate::date().timeIntervalSinceReferenceDate());
    NSDate::setClock([frameTime] { return frameTime->load(); });
    PassCounts counts;
    for (CGFloat y = top; y <= end; y += kStep, ++counts.frames) {
        frameTime->store(frameTime->load() + kFrameSeconds);
        collection.setContentOffset({0, y});
        collection.layoutIfNeeded();
        loop->runOnceBefore(NSRunLoop::Clock::now());
    }
    const auto limit = NSRunLoop::Clock::now() + std::chrono::seconds(10);
    while (waitingPosters(collection) > 0 && NSRunLoop::Clock::now() < limit)
        loop->runOnceBefore(NSRunLoop::Clock::now() + std::chrono::milliseconds(2));
    store->diskCache()->waitForPendingWrites();
    NSDate::setClock(nullptr);
    counts.unshown = unshownPosters(collection);
    benchmark::DoNotOptimize(collection.visibleCells().size());
    return counts;
}

void reportCounters(benchmark::State& state, UICollectionView& collection, PassCounts counts) {
    if (counts.frames == 0) state.SkipWithError("nothing to scroll");
    // Posters left without a picture at the end of a pass: should be none.
    state.counters["unshown"] = benchmark::Counter(double(counts.unshown), benchmark::Counter::kAvgIterations);
    // Items on the first line: the lists compared should show as many side by side.
    int64_t perLine = 0;
    const auto first = collection.layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, 0));
    for (int64_t i = 0; first && i < collection.numberOfItemsInSection(0); ++i) {
        const auto item = collection.layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(i, 0));
        if (!item || CGRectGetMinY(item->frame()) >= CGRectGetMaxY(first->frame())) break;
        ++perLine;
    }
    state.counters["per_line"] = double(perLine);
    state.counters["frames"] = benchmark::Counter(double(counts.frames), benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] = benchmark::Counter(double(counts.frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Scrolling a list again: an untimed pass first (the store then has each poster's copy of the cell's
// size on disk), then the measured ones.
void rescroll(benchmark::State& state, UICollectionView& collection) {
    static std::vector<const UICollectionView*> warmed;
    if (std::find(warmed.begin(), warmed.end(), &collection) == warmed.end()) {
        scrollOnce(collection);
        warmed.push_back(&collection);
    }
    PassCounts total;
    for (auto _ : state) {
        const PassCounts pass = scrollOnce(collection);
        total.frames += pass.frames;
        total.unshown += pass.unshown;
    }
    reportCounters(state, collection, total);
}

// The featured screen's grid with its slideshow header, as the phone shows it.
std::unique_ptr<Screen> makeFeaturedGrid() {
    auto s = std::make_unique<Screen>();
    auto grid = MovieSummaryCollectionView::create<FeaturedCollectionView_iPhone>(kPhone, 135, nullptr);
    grid->setContentInset(UIEdgeInsetsMake(64, 0, 49, 0));
    grid->setMovieSummaries(movies());
    s->show(grid);
    return s;
}

Screen& featuredGrid() {
    static Screen* screen = makeFeaturedGrid().release();
    return *screen;
}

// The phone's chart rows.
std::unique_ptr<Screen> makeChartRows() {
    auto s = std::make_unique<Screen>();
    auto rows = MovieSummaryCollectionView::create(kPhone);
    rows->setStyle(MovieSummaryCollectionViewStyleList);
    rows->setOptions(rows->options() | MovieSummaryCollectionViewOptionOrdinals);
    rows->setSeparatorLeftInset(15);
    rows->setContentInset(UIEdgeInsetsMake(64, 0, 49, 0));
    rows->setMovieSummaries(movies());
    s->show(rows);
    return s;
}

Screen& chartRows() {
    static Screen* screen = makeChartRows().release();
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

// The floor's poster for a cell: the poster's file read, decoded with libjpeg-turbo and scaled to fit
// the cell's pixels with cairo's filter for shrinking, the work the featured grid's store does for a
// poster it has no copy of yet, with none of the store's code.
UIImageRef decodedPoster(const std::string& path, CGSize points, CGFloat scale) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const auto length = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(decoder, bytes.data(), length, &width, &height, &subsampling, &colorspace) != 0) return nullptr;
    // Left uninitialized: the decoder writes every byte.
    const std::unique_ptr<unsigned char[]> pixels(new unsigned char[size_t(width) * size_t(height) * 4]);
    if (tjDecompress2(decoder, bytes.data(), length, pixels.get(), width, width * 4, height, TJPF_BGRX, 0) != 0)
        return nullptr;
    const double fit = std::min(points.width * scale / width, points.height * scale / height);
    const int w = std::max(1, static_cast<int>(std::lround(width * fit)));
    const int h = std::max(1, static_cast<int>(std::lround(height * fit)));
    std::vector<uint8_t> scaled(size_t(w) * size_t(h) * 4);
    cairo_surface_t* source = cairo_image_surface_create_for_data(pixels.get(), CAIRO_FORMAT_RGB24, width, height, width * 4);
    cairo_surface_t* target = cairo_image_surface_create_for_data(scaled.data(), CAIRO_FORMAT_RGB24, w, h, w * 4);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, double(w) / width, double(h) / height);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    const CGImageRef image = CGImageCreate(size_t(w), size_t(h), 8, 32, size_t(w) * 4, CGColorSpaceCreateDeviceRGB(),
                                           kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little,
                                           CGDataProviderCreateWithBytes(std::move(scaled)), nullptr, true);
    return UIImage::imageWithCGImage_scale_orientation(image, scale, UIImageOrientationUp);
}

class PlainPosters : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    // Either one picture at hand for every cell (the layout alone), or each cell's poster decoded
    // from its file and scaled as it comes in.
    explicit PlainPosters(bool decodes, CGSize posterPoints) : decodes_(decodes), posterPoints_(posterPoints) {}
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override {
        return static_cast<int64_t>(movies().size());
    }
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        auto cell = std::static_pointer_cast<PosterCell>(cv->dequeueReusableCellWithReuseIdentifier_forIndexPath("Poster", p));
        cell->poster->setImage(decodes_ ? decodedPoster(posterFile(), posterPoints_, 2) : image_);
        cell->title->setText(movies()[size_t(p.row)]->title());
        return cell;
    }

private:
    bool decodes_;
    CGSize posterPoints_;
    UIImageRef image_ = solidImage({134, 193}, 0.6);
};

std::unique_ptr<Screen> makePlainGrid(bool decodes) {
    auto s = std::make_unique<Screen>();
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
    posterFile();
    auto posters = std::make_shared<PlainPosters>(decodes, CGSizeMake(item.width, item.height - 30));
    static std::vector<std::shared_ptr<PlainPosters>> kept;  // the collection holds its source weakly
    kept.push_back(posters);
    auto collection = std::make_shared<UICollectionView>(kPhone, flow);
    collection->registerClass_forCellWithReuseIdentifier<PosterCell>("Poster");
    collection->setDataSource(posters);
    collection->setDelegate(posters);
    collection->setContentInset(UIEdgeInsetsMake(64, 0, 49, 0));
    s->show(collection);
    return s;
}

Screen& plainGrid(bool decodes) {
    static Screen* screens[2] = {};
    Screen*& screen = screens[decodes ? 1 : 0];
    if (!screen) screen = makePlainGrid(decodes).release();
    return *screen;
}

// What a user's first scroll over a list meets: none of the store's copies of the cells' size, in
// memory or on disk (the posters themselves are on disk, as downloaded), and the caches a memory
// warning empties (the kept title heights among them) empty. Both sides of a pair start from it.
void forgetScrolling() {
    const auto store = PJImageStore::defaultStore();
    store->diskCache()->waitForPendingWrites();
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    const auto& downloaded = downloadedFiles();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(store->diskCache()->basePath(), error))
        if (!downloaded.contains(entry.path().filename().string())) std::filesystem::remove(entry.path(), error);
}

// The screen's first posters drawn and their files written, before the pass is timed.
void settle(UICollectionView& collection) {
    const auto loop = NSRunLoop::mainRunLoop();
    const auto limit = NSRunLoop::Clock::now() + std::chrono::seconds(10);
    while (waitingPosters(collection) > 0 && NSRunLoop::Clock::now() < limit)
        loop->runOnceBefore(NSRunLoop::Clock::now() + std::chrono::milliseconds(2));
    PJImageStore::defaultStore()->diskCache()->waitForPendingWrites();
}

// A user's first pass over a list: a new screen over fresh caches each time, made and settled
// before the timing starts, one pass timed.
void firstPass(benchmark::State& state, std::unique_ptr<Screen> (*make)()) {
    movies();
    forgetScrolling();
    auto screen = make();
    settle(*screen->collection);
    PassCounts counts;
    for (auto _ : state) counts = scrollOnce(*screen->collection);
    reportCounters(state, *screen->collection, counts);
}

// A first pass takes seconds: a few of them, each on its own.
constexpr int kFirstPasses = 5;

// The floor: each poster decoded and scaled as its cell comes in, on every pass.
void BM_PlainPosterGrid_Baseline(benchmark::State& state) { rescroll(state, *plainGrid(true).collection); }
BENCHMARK(BM_PlainPosterGrid_Baseline)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PlainPosterGrid_Baseline_FirstPass(benchmark::State& state) {
    firstPass(state, [] { return makePlainGrid(true); });
}
BENCHMARK(BM_PlainPosterGrid_Baseline_FirstPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1)->Repetitions(BenchmarkRuns::repetitions(kFirstPasses));

// The layout alone: one picture at hand for every cell.
void BM_PlainPosterGrid_OnePicture(benchmark::State& state) { rescroll(state, *plainGrid(false).collection); }
BENCHMARK(BM_PlainPosterGrid_OnePicture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Scrolled again: each poster's copy of the cell's size is on disk.
void BM_FeaturedGrid_Scroll(benchmark::State& state) { rescroll(state, *featuredGrid().collection); }
BENCHMARK(BM_FeaturedGrid_Scroll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A first pass: the store makes each poster's copy of the cell's size from the downloaded poster.
void BM_FeaturedGrid_FirstPass(benchmark::State& state) { firstPass(state, makeFeaturedGrid); }
BENCHMARK(BM_FeaturedGrid_FirstPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1)->Repetitions(BenchmarkRuns::repetitions(kFirstPasses));

void BM_PhoneChartRows_Scroll(benchmark::State& state) { rescroll(state, *chartRows().collection); }
BENCHMARK(BM_PhoneChartRows_Scroll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PhoneChartRows_FirstPass(benchmark::State& state) { firstPass(state, makeChartRows); }
BENCHMARK(BM_PhoneChartRows_FirstPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1)->Repetitions(BenchmarkRuns::repetitions(kFirstPasses));

}  // namespace
