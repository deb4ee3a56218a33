#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AsynchronousImageView.h"
#include "CoreGraphics/CGContext.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSThread.h"
#include "ImageIO/CGImageSource.h"
#include "ImageUtil.h"
#include "PJActivityIndicatorUtil.h"
#include "PJImageStore.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"

namespace {

UIImageRef solidImage(size_t width, size_t height, CGFloat red, CGFloat green, CGFloat blue) {
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextSetRGBFillColor(context, red, green, blue, 1);
    CGContextFillRect(context, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(context));
}

std::string pngBody(size_t width, size_t height, CGFloat red, CGFloat green, CGFloat blue) {
    const auto png = ImageIOEncodePNG(solidImage(width, height, red, green, blue)->CGImage());
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// Records what a view tells its delegate.
class ImageRecordingDelegate : public AsynchronousImageViewDelegate {
public:
    void animationDidCompleteForView(const std::shared_ptr<AsynchronousImageView>&) override { ++completed; }
    void performAnimationForView(const std::shared_ptr<AsynchronousImageView>& view) override {
        ++performed;
        alphaDuringAnimation = view->alpha();
    }
    void imageLoaded(const UIImageRef& image) override { loadedImages.push_back(image); }

    int completed = 0;
    int performed = 0;
    CGFloat alphaDuringAnimation = -1;
    std::vector<UIImageRef> loadedImages;
};

// Counts "Asynch Image Loaded" for one view.
class LoadedNotifications {
public:
    explicit LoadedNotifications(const std::shared_ptr<NSObject>& view) {
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this, [this](const NSNotification&) { ++count; }, kAsynchImageLoadedNotification, view.get());
    }
    ~LoadedNotifications() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
    int count = 0;
};

// Image views against a test server on 127.0.0.1, with the application's image store in a temporary
// directory. Images: /poster.png (40 x 60, red), /other.png (30 x 30, blue), /slow.png and
// /late.png (green, each held back until its latch opens).
class ImageLoading : public TemporaryDirectoryTest {
protected:
    static constexpr CGSize kPosterSize{40, 60};

    void SetUp() override {
        server_.serve("/poster.png", 200, poster_, "image/png");
        server_.serve("/other.png", 200, pngBody(30, 30, 0, 0, 1), "image/png");
        server_.serve("/missing.png", 404, poster_, "image/png");
        server_.serve("/text", 200, "no picture here", "text/plain");
        server_.serve("/huge.png", 200, std::string(ImageUtil::kMaximumDownloadBytes + 1, 'x'), "image/png");
        for (const auto& held : {std::pair{"/slow.png", &slow_}, std::pair{"/late.png", &late_}}) {
            TestHTTPServer::Gate* latch = held.second;  // (clang 14 cannot capture a structured binding)
            server_.get(held.first, [latch](const httplib::Request&, httplib::Response& response) {
                latch->wait();
                response.set_content(pngBody(10, 10, 0, 1, 0), "image/png");
            });
        }
    }
    void TearDown() override {
        slow_.open();
        late_.open();
    }

    std::shared_ptr<NSURL> url(const std::string& path) const { return NSURL::URLWithString(server_.url(path)); }
    static std::shared_ptr<PJImageStore> store() { return PJImageStore::defaultStore(); }
    // Runs the main loop (the store answers there) until the server has had n requests.
    bool requestsArrived(size_t n) const {
        return runMainLoopUntil([&] { return server_.requestCount() >= n; });
    }

    // A download holds its view until it has handed it back to the main thread: once the test's own
    // reference is the only one left, every download the view started has ended.
    static bool downloadsEnded(const std::shared_ptr<AsynchronousImageView>& view) {
        return runMainLoopUntil([&] { return view.use_count() == 1; });
    }

    std::string poster_ = pngBody(40, 60, 1, 0, 0);
    UIImageRef placeholder_ = solidImage(8, 8, 0.5, 0.5, 0.5);
    TestHTTPServer::Gate slow_, late_;
    TestHTTPServer server_;  // last: stopped before the latches its handlers wait on
};

TEST_F(ImageLoading, TheApplicationsStoreIsNamedDefaultInTheCachesDirectory) {
    const auto shared = store();
    EXPECT_EQ(shared, store());
    EXPECT_EQ(PJImageStore::defaultBasePath(), pathFor("cache/moviebrowser"));
    EXPECT_EQ(shared->name(), "Default");
    shared->addImage_forKey(solidImage(4, 4, 1, 0, 0), "k");
    EXPECT_TRUE(std::filesystem::is_directory(pathFor("cache/moviebrowser/QVImageStore-Default")));
    {
        // Directories moved elsewhere: a store over the new caches directory, without the old images.
        TemporaryDirectory elsewhere;
        EXPECT_NE(store(), shared);
        EXPECT_EQ(PJImageStore::defaultBasePath(), elsewhere.pathFor("cache/moviebrowser"));
        EXPECT_FALSE(store()->hasItemForKey("k"));
    }
}

TEST_F(ImageLoading, TheSameURLObjectLoadsOnceAndAnEqualOneClearsAndReloadsFromTheStore) {
    auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, 20, 30));
    const auto poster = url("/poster.png");
    view->setUrl(poster);
    EXPECT_EQ(view->key(), poster->absoluteString());
    EXPECT_TRUE(view->description().ends_with(" (" + poster->absoluteString() + ")"));
    view->setUrl(poster);  // again while the first load runs
    ASSERT_TRUE(runMainLoopUntil([&] { return view->loaded(); }));
    EXPECT_TRUE(view->imageLoading());  // stays on after a download
    EXPECT_FALSE(view->loadFailed());
    // Shown as the store's variant for the view's size. Memory keeps only that; the full image is
    // kept on disk, where a view of another size finds it.
    const UIImageRef downloaded = view->image();
    ASSERT_NE(downloaded, nullptr);
    EXPECT_EQ(downloaded->size(), CGSizeMake(20, 30));
    EXPECT_EQ(store()->imageInMemoryForKey_size(poster->absoluteString(), {20, 30}), downloaded);
    EXPECT_EQ(store()->imageInMemoryForKey(poster->absoluteString()), nullptr);
    store()->diskCache()->waitForPendingWrites();
    ASSERT_NE(store()->diskCache()->imageForKey(poster->absoluteString()), nullptr);
    EXPECT_EQ(store()->diskCache()->imageForKey(poster->absoluteString())->size(), kPosterSize);
    EXPECT_EQ(store()->imageInMemoryForKey(poster->absoluteString()), nullptr);

    view->setUrl(poster);
    EXPECT_EQ(view->image(), downloaded);
    ASSERT_TRUE(downloadsEnded(view));
    EXPECT_EQ(server_.requestCount(), 1u);

    view->setUrl(NSURL::URLWithString(poster->absoluteString()));
    // From the store's memory at once: the variant drawn before, with no new request.
    EXPECT_TRUE(view->loaded());
    EXPECT_EQ(view->image(), downloaded);
    EXPECT_FALSE(view->imageLoading());
    ASSERT_TRUE(downloadsEnded(view));
    EXPECT_EQ(server_.requestCount(), 1u);

    // A view of another size makes its variant from the file; the full image stays out of memory.
    auto wide = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, 10, 30));
    wide->setUrl(NSURL::URLWithString(poster->absoluteString()));
    ASSERT_TRUE(runMainLoopUntil([&] { return wide->loaded(); }));
    ASSERT_NE(wide->image(), nullptr);
    EXPECT_EQ(wide->image()->size(), CGSizeMake(10, 15));
    EXPECT_EQ(store()->imageInMemoryForKey(poster->absoluteString()), nullptr);
    ASSERT_TRUE(downloadsEnded(wide));
    EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(ImageLoading, ADownloadedPictureIsInTheStoreOnceItsViewShowsItEvenBeforeItsFileIsWritten) {
    // The store's disk writes held in the middle (the free-space probe runs on its write queue):
    // the full-size picture has left the memory tier for the view's smaller copy, and its file is not
    // there yet, yet the store must answer for it (a share sheet or an image group asks next).
    auto disk = store()->diskCache();
    struct Hold {
        std::promise<void> entered, proceed;
        std::shared_future<void> proceeding = proceed.get_future().share();
        std::atomic<bool> first{true};
    };
    auto hold = std::make_shared<Hold>();  // the write queue may outlive a failed expectation
    disk->setFreeSpaceProvider([hold](const std::string&) -> std::optional<uint64_t> {
        if (hold->first.exchange(false)) {
            hold->entered.set_value();
            hold->proceeding.wait();
        }
        return std::nullopt;
    });
    auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, 20, 30));
    const auto poster = url("/poster.png");
    view->setUrl(poster);
    ASSERT_TRUE(runMainLoopUntil([&] { return view->loaded(); }));
    hold->entered.get_future().wait();
    const std::string key = poster->absoluteString();
    EXPECT_EQ(store()->imageInMemoryForKey(key), nullptr);
    EXPECT_TRUE(disk->isProcessingKey(key));
    EXPECT_TRUE(store()->hasItemForKey(key));
    const auto answered = store()->imageForKey(key);
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(answered->size(), kPosterSize);
    hold->proceed.set_value();
    disk->waitForPendingWrites();
    disk->setFreeSpaceProvider(nullptr);
    ASSERT_TRUE(downloadsEnded(view));
}

TEST_F(ImageLoading, ADownloadWhoseViewMovedOnIsNeitherStoredNorShown) {
    struct Case {
        const char* name;
        bool toAnotherURL;
    };
    for (const Case& c : {Case{"another URL", true}, Case{"no URL", false}}) {
        SCOPED_TRACE(c.name);
        const auto held = url(c.toAnotherURL ? "/slow.png" : "/late.png");
        TestHTTPServer::Gate& latch = c.toAnotherURL ? slow_ : late_;
        const size_t before = server_.requestCount();
        auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, 40, 60));
        view->setUrl(held);
        ASSERT_TRUE(requestsArrived(before + 1));  // the download is under way

        if (c.toAnotherURL) {
            view->setUrl(url("/other.png"));
            ASSERT_TRUE(runMainLoopUntil([&] { return view->loaded(); }));
        } else {
            view->setUrl(nullptr);
            EXPECT_FALSE(view->imageLoading());
        }
        const UIImageRef shown = view->image();
        latch.open();
        ASSERT_TRUE(downloadsEnded(view));
        EXPECT_FALSE(store()->hasItemForKey(held->absoluteString()));
        EXPECT_EQ(view->image(), shown);
        if (!c.toAnotherURL) {
            EXPECT_EQ(view->image(), nullptr);
        }
    }
}

// A download that fails late speaks for the URL it was started for only: the view set again to an
// equal URL in the meantime is still loading it, and is not said to have failed.
TEST_F(ImageLoading, ALateFailureOfAnEarlierLoadOfTheSameAddressIsNotTheViewsFailure) {
    std::atomic<int> asked{0};
    server_.get("/flaky.png", [this, &asked](const httplib::Request&, httplib::Response& response) {
        if (asked++ == 0) {
            slow_.wait();
            response.status = 404;
            return;
        }
        late_.wait();
        response.set_content(pngBody(10, 10, 0, 1, 0), "image/png");
    });
    auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, 40, 60));
    const size_t before = server_.requestCount();
    view->setUrl(url("/flaky.png"));
    ASSERT_TRUE(requestsArrived(before + 1));
    view->setUrl(url("/other.png"));
    ASSERT_TRUE(runMainLoopUntil([&] { return view->loaded(); }));
    view->setUrl(url("/flaky.png"));  // an equal URL in another object: loaded again
    ASSERT_TRUE(requestsArrived(before + 3));
    ASSERT_TRUE(runMainLoopUntil([&] { return view.use_count() == 3; }));  // the two flaky downloads hold it

    slow_.open();  // the first download ends with a 404 and hands the view back
    ASSERT_TRUE(runMainLoopUntil([&] { return view.use_count() == 2; }));
    EXPECT_FALSE(view->loadFailed());
    EXPECT_FALSE(view->loaded());

    late_.open();
    ASSERT_TRUE(runMainLoopUntil([&] { return view->loaded(); }));
    EXPECT_FALSE(view->loadFailed());
    ASSERT_TRUE(downloadsEnded(view));
}

TEST_F(ImageLoading, AFailedOrRefusedURLStaysFailedShowingThePlaceholder) {
    // A port nobody listens on: a server that has stopped.
    std::string closedPort;
    {
        TestHTTPServer gone;
        closedPort = gone.url("/poster.png");
    }
    const auto file = pathFor("poster.png");
    std::ofstream(file, std::ios::binary) << poster_;
    struct Case {
        std::string url;
        bool web;            // looked up and downloaded, with the spinner scheduled
        bool reachesServer;
    };
    const std::vector<Case> cases = {
        {server_.url("/missing.png"), true, true},  // an error status, even with an image body
        {server_.url("/text"), true, true},         // not an image
        {server_.url("/huge.png"), true, true},     // over the size cap
        {closedPort, true, false},                  // no connection
        {"file://" + file, false, false},           // a readable image, but not on the web
        {"ftp://127.0.0.1:" + std::to_string(server_.port()) + "/poster.png", false, false},
        {"data:image/png;base64,iVBORw0KGgo=", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const size_t before = server_.requestCount();
        auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, 40, 60));
        view->setPlaceholderImage(placeholder_);
        view->setLoader(PJActivityIndicatorUtil::centeredActivityIndicatorForSize(CGSizeMake(40, 60)));
        view->loader()->stopAnimating();
        view->addSubview(view->loader());
        const auto address = NSURL::URLWithString(c.url);
        ASSERT_NE(address, nullptr);
        view->setUrl(address);
        EXPECT_EQ(view->image(), placeholder_);
        if (c.reachesServer) {
            ASSERT_TRUE(requestsArrived(before + 1));
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return view->imageLoading(); }));
        ASSERT_TRUE(downloadsEnded(view));
        // Said as failed once the load has ended, unlike a load still under way.
        EXPECT_TRUE(runMainLoopUntil([&] { return view->loadFailed(); }));

        EXPECT_FALSE(view->loaded());
        EXPECT_EQ(view->image(), placeholder_);
        EXPECT_EQ(view->loader()->willOrIsAnimating(), c.web);  // a failure leaves the spinner as it was
        EXPECT_FALSE(store()->hasItemForKey(address->absoluteString()));
        EXPECT_EQ(server_.requestCount(), before + (c.reachesServer ? 1 : 0));
        // Failed for good: asking again does nothing.
        view->loadImage(true);
        ASSERT_TRUE(downloadsEnded(view));
        EXPECT_EQ(server_.requestCount(), before + (c.reachesServer ? 1 : 0));
    }
}

TEST_F(ImageLoading, TheLoadingFrameViewShowsItsSpinnerAfterTheDelayAndTheImageUnscaled) {
    auto view = AsynchronousImageView::initWithURL_withLoadingFrameSize(url("/slow.png"), CGSizeMake(100, 150));
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 100, 150));
    EXPECT_TRUE(view->skipScaling());
    const auto loader = view->loader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->superview(), view.get());
    EXPECT_EQ(loader->frame(), CGRectMake(40, 65, 20, 20));
    ASSERT_TRUE(requestsArrived(1));
    ASSERT_TRUE(runMainLoopUntil([&] { return view->imageLoading(); }));
    EXPECT_TRUE(loader->willOrIsAnimating());
    EXPECT_FALSE(loader->isAnimating());

    MonotonicClock::advanceSeconds(PJActivityIndicatorView::kStartDelaySeconds);
    ASSERT_TRUE(runMainLoopUntil([&] { return loader->isAnimating(); }));
    EXPECT_FALSE(loader->isHidden());

    slow_.open();
    ASSERT_TRUE(runMainLoopUntil([&] { return view->loaded(); }));
    EXPECT_FALSE(loader->isAnimating());
    EXPECT_FALSE(loader->willOrIsAnimating());
    EXPECT_TRUE(loader->isHidden());
    EXPECT_EQ(view->image()->size(), CGSizeMake(10, 10));  // as downloaded, not fitted to 100 x 150
    // Decoded off the main thread into the renderer's own layout.
    EXPECT_EQ(CGImageGetBitmapInfo(view->image()->CGImage()), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    ASSERT_TRUE(downloadsEnded(view));
}

TEST_F(ImageLoading, AStoredImageFadesInAndTellsTheDelegateAndObservers) {
    struct Case {
        const char* name;
        float fadeInTime;
        bool animated;
        bool globalNotifications;
        int notifications;
    };
    const std::vector<Case> cases = {
        {"immediate, when a URL is set", 0, false, false, 1},
        {"faded in", 0.5f, true, false, 1},
        {"with global notifications too", 0.5f, true, true, 2},
    };
    const auto poster = url("/poster.png");
    store()->addImage_forKey(solidImage(40, 60, 1, 0, 0), poster->absoluteString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture fixture({100, 100});
        auto delegate = std::make_shared<ImageRecordingDelegate>();
        auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, 40, 60));
        fixture.window->addSubview(view);
        LoadedNotifications notifications(view);
        view->setDelegate(delegate);
        view->setFadeInTime(c.fadeInTime);
        view->setUseGlobalNotifications(c.globalNotifications);
        view->setShouldAutoLoad(!c.animated);
        view->setUrl(poster);
        if (c.animated) view->loadImage(true);
        ASSERT_TRUE(runMainLoopUntil([&] { return view->loaded(); }));

        EXPECT_EQ(view->image()->size(), kPosterSize);
        EXPECT_EQ(delegate->performed, 1);
        EXPECT_EQ(delegate->alphaDuringAnimation, 0);  // called inside the animation, before the fade
        EXPECT_EQ(delegate->loadedImages, std::vector<UIImageRef>{view->image()});
        EXPECT_EQ(notifications.count, c.notifications);
        EXPECT_EQ(view->alpha(), 1);
        if (c.animated) {
            CAMediaClock::step(c.fadeInTime / 2);
            EXPECT_GT(view->layer()->presentationProperties().opacity, 0);
            EXPECT_LT(view->layer()->presentationProperties().opacity, 1);
            EXPECT_EQ(delegate->completed, 0);
        }
        CAMediaClock::step(c.fadeInTime);
        EXPECT_EQ(delegate->completed, 1);
        EXPECT_EQ(server_.requestCount(), 0u);
    }
}

TEST_F(ImageLoading, AViewOutOfTheWindowLetsGoOfWhatTheTierKeepsAndTakesItBackQuietly) {
    ViewFixture fixture({100, 100});
    auto delegate = std::make_shared<ImageRecordingDelegate>();
    auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, 20, 30));
    view->setPlaceholderImage(placeholder_);
    view->setDelegate(delegate);
    LoadedNotifications notifications(view);
    fixture.window->addSubview(view);
    const auto poster = url("/poster.png");
    view->setUrl(poster);
    ASSERT_TRUE(runMainLoopUntil([&] { return view->loaded() && view->image() != placeholder_; }));
    const UIImageRef shown = view->image();
    const std::string key = poster->absoluteString();
    ASSERT_EQ(store()->imageInMemoryForKey_size(key, {20, 30}), shown);
    ASSERT_EQ(delegate->loadedImages.size(), 1u);
    const int announced = notifications.count, animations = delegate->performed;

    // Away, the tier holds the picture for it; back, the view shows that very picture at once.
    view->removeFromSuperview();
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_TRUE(view->loaded());
    fixture.window->addSubview(view);
    EXPECT_EQ(view->image(), shown);

    // The tier made room meanwhile: the placeholder, then the picture read back from its file.
    store()->diskCache()->waitForPendingWrites();
    view->removeFromSuperview();
    store()->memoryCache()->removeAllObjects();
    fixture.window->addSubview(view);
    EXPECT_EQ(view->image(), placeholder_);
    ASSERT_TRUE(runMainLoopUntil([&] { return view->image() != placeholder_; }));
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->size(), CGSizeMake(20, 30));

    // Neither took another request, nor told anyone of a load.
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(delegate->loadedImages.size(), 1u);
    EXPECT_EQ(delegate->performed, animations);
    EXPECT_EQ(notifications.count, announced);

    // Files gone too (the caches emptied): loaded again from its URL.
    view->removeFromSuperview();
    store()->clearCache();
    fixture.window->addSubview(view);
    ASSERT_TRUE(runMainLoopUntil([&] { return server_.requestCount() == 2 && view->loaded() && view->image() != placeholder_; }));
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->size(), CGSizeMake(20, 30));
    view->removeFromSuperview();
    ASSERT_TRUE(downloadsEnded(view));
}

TEST_F(ImageLoading, AViewOutOfTheWindowKeepsWhatOnlyItHolds) {
    const auto poster = url("/poster.png");
    const std::string key = poster->absoluteString();
    store()->addImage_forKey(solidImage(40, 60, 1, 0, 0), key);
    struct Case {
        const char* name;
        // Done while the view shows its picture in the window.
        std::function<void(AsynchronousImageView&)> meanwhile;
    };
    const std::vector<Case> cases = {
        {"the tier let go of it", [](AsynchronousImageView&) { store()->memoryCache()->removeAllObjects(); }},
        {"its owner showed another picture", [this](AsynchronousImageView& view) { view.setImage(placeholder_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture fixture({100, 100});
        auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, 40, 60));
        fixture.window->addSubview(view);
        view->setUrl(NSURL::URLWithString(key));
        ASSERT_TRUE(runMainLoopUntil([&] { return view->loaded(); }));
        c.meanwhile(*view);
        const UIImageRef held = view->image();
        ASSERT_NE(held, nullptr);
        view->removeFromSuperview();
        EXPECT_EQ(view->image(), held);
        fixture.window->addSubview(view);
        EXPECT_EQ(view->image(), held);
        store()->addImage_forKey(solidImage(40, 60, 1, 0, 0), key);
    }
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(ImageLoading, DownloadsAreBoundedInSchemeStatusSizeAndTime) {
    const uint64_t cap = ImageUtil::kMaximumDownloadBytes;
    // The same bodies without a length announced, so the cap is counted as they arrive.
    for (uint64_t size : {cap, cap + 1}) {
        server_.get("/chunked-" + std::to_string(size), [size](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [size](size_t offset, httplib::DataSink& sink) {
                const std::string chunk(std::min<uint64_t>(64 * 1024, size - offset), 'x');
                if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return false;
                if (offset + chunk.size() >= size) sink.done();
                return true;
            });
        });
    }
    server_.serve("/exact", 200, std::string(cap, 'x'));
    server_.serve("/empty", 200, "");
    struct Case {
        std::string path;
        std::optional<uint64_t> bytes;
    };
    const std::vector<Case> cases = {
        {"/poster.png", poster_.size()}, {"/exact", cap},           {"/huge.png", std::nullopt},
        {"/chunked-" + std::to_string(cap), cap},                    {"/chunked-" + std::to_string(cap + 1), std::nullopt},
        {"/missing.png", std::nullopt},  {"/nowhere", std::nullopt}, {"/empty", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto data = ImageUtil::downloadImageData(url(c.path), ImageUtil::kDownloadTimeoutSeconds);
        ASSERT_EQ(data.has_value(), c.bytes.has_value());
        if (data) {
            EXPECT_EQ(data->size(), *c.bytes);
        }
    }
    EXPECT_FALSE(ImageUtil::downloadImageData(nullptr, 1));
    EXPECT_TRUE(ImageUtil::isDownloadableURL(*NSURL::URLWithString("HTTPS://example.com/a.jpg")));
    EXPECT_FALSE(ImageUtil::isDownloadableURL(*NSURL::URLWithString("http:/a.jpg")));  // no host

    // A server that answers only once its latch opens (after 10 s at the latest), and one that
    // answers a byte at a time without end: both end at the time-out, with nothing. A download that
    // outlived it would get the held picture, or never end (the trickle is ended here only to stop a
    // hang).
    // Shared with the handler: the server's thread may still be waiting on it when the test ends.
    auto trickleEnd = std::make_shared<TestHTTPServer::Gate>();
    server_.get("/trickle", [trickleEnd](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("image/png", [trickleEnd](size_t, httplib::DataSink& sink) {
            if (!sink.write("x", 1)) return false;
            return !trickleEnd->wait(std::chrono::milliseconds(100));
        });
    });
    for (const char* path : {"/slow.png", "/trickle"}) {
        SCOPED_TRACE(path);
        auto download = std::async(std::launch::async, [&] { return ImageUtil::downloadImageData(url(path), 1); });
        if (download.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << "the download outlived its time-out";
            trickleEnd->open();
        }
        EXPECT_FALSE(download.get());
    }
    trickleEnd->open();
}

TEST_F(ImageLoading, AnImageGroupReportsAfterEachURLUntilCancelled) {
    struct Report {
        size_t count;
        bool onMainThread;
    };
    std::mutex mutex;
    std::vector<Report> reports;
    // The callback's copy goes when the group's work ends.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> workAlive = token;
    auto record = [&mutex, &reports, token](const std::vector<UIImageRef>& images) {
        std::lock_guard lock(mutex);
        reports.push_back({images.size(), NSThread::isMainThread()});
    };
    auto recorded = [&] {
        std::lock_guard lock(mutex);
        return reports;
    };

    auto group = ImageUtil::loadImageGroup_withCallback({url("/poster.png"), url("/missing.png"), url("/other.png")},
                                                        std::move(record));
    token.reset();
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return workAlive.expired(); }, 10));
    const auto all = recorded();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].count, 1u);
    EXPECT_EQ(all[1].count, 1u);
    EXPECT_EQ(all[2].count, 2u);
    for (const auto& report : all) EXPECT_FALSE(report.onMainThread);
    EXPECT_TRUE(store()->hasItemForKey(url("/poster.png")->absoluteString()));
    EXPECT_TRUE(store()->hasItemForKey(url("/other.png")->absoluteString()));
    EXPECT_FALSE(store()->hasItemForKey(url("/missing.png")->absoluteString()));
    // The group's owner holds the full-size pictures: the store keeps them on disk, not in memory.
    EXPECT_EQ(store()->imageInMemoryForKey(url("/poster.png")->absoluteString()), nullptr);
    EXPECT_EQ(store()->imageInMemoryForKey(url("/other.png")->absoluteString()), nullptr);

    // Cancelled after the first report: the URL under way ends without a report, the rest never load.
    reports.clear();
    const size_t requestsBefore = server_.requestCount();
    token = std::make_shared<int>(0);
    workAlive = token;
    auto cancelling = ImageUtil::loadImageGroup_withCallback(
        {url("/poster.png"), url("/slow.png"), url("/other.png")},
        [&mutex, &reports, token](const std::vector<UIImageRef>& images) {
            std::lock_guard lock(mutex);
            reports.push_back({images.size(), NSThread::isMainThread()});
        });
    token.reset();
    ASSERT_TRUE(server_.waitForRequests(requestsBefore + 1));  // the poster came from the store: only /slow.png
    ASSERT_TRUE(runMainLoopUntil([&] { return recorded().size() == 1; }));
    cancelling->cancel();
    slow_.open();
    ASSERT_TRUE(runMainLoopUntil([&] { return workAlive.expired(); }, 10));
    EXPECT_EQ(recorded().size(), 1u);
    EXPECT_EQ(server_.requestCount(), requestsBefore + 1);
    const auto requests = server_.requests();
    EXPECT_EQ(requests.back().path, "/slow.png");
}

}  // namespace
