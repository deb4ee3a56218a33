#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AsynchronousImageView.h"
#include "Dispatch/MonotonicClock.h"
#include "PJActivityIndicatorUtil.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "UIKit/UIGraphics.h"

namespace {

// The grey card a poster view shows until its image arrives.
UIImageRef placeholderImage(CGSize size) {
    UIGraphicsBeginImageContextWithOptions(size, true, 0);
    UIColor::colorWithWhite_alpha(0.25, 1)->setFill();
    UIRectFill(CGRectMake(0, 0, size.width, size.height));
    UIColor::colorWithWhite_alpha(0.35, 1)->setFill();
    UIRectFill(CGRectMake(size.width / 4, size.height / 3, size.width / 2, size.height / 3));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Two poster views on the sample content host: one still loading (its placeholder and, after the
// delay, its spinner), one showing the poster it downloaded in place of the same placeholder.
class ImageViewRendering : public ContentHostTest {
protected:
    TemporaryDirectory directory_;
};

TEST_F(ImageViewRendering, APosterReplacesItsPlaceholderAndALoadingViewShowsItsSpinner) {
    static constexpr CGSize kPoster{134, 193};
    ViewFixture fixture({320, 233}, 2);
    fixture.window->setBackgroundColor(UIColor::blackColor());
    TestHTTPServer stalled;  // holds its answer until it stops
    stalled.get("/poster.jpg", [&stalled](const httplib::Request&, httplib::Response& response) {
        stalled.gate().wait();
        response.status = 404;
    });

    const UIImageRef placeholder = placeholderImage(kPoster);
    auto makeView = [&](CGFloat x, const std::string& address) {
        auto view = std::make_shared<AsynchronousImageView>(CGRectMake(x, 20, kPoster.width, kPoster.height));
        view->setPlaceholderImage(placeholder);
        view->setLoader(PJActivityIndicatorUtil::centeredActivityIndicatorForSize(kPoster));
        view->addSubview(view->loader());
        fixture.window->addSubview(view);
        view->setUrl(NSURL::URLWithString(address));
        return view;
    };
    auto loading = makeView(20, stalled.url("/poster.jpg"));
    auto poster = makeView(166, url("/images/posters/20001/large.jpg"));
    EXPECT_EQ(poster->image(), placeholder);
    ASSERT_TRUE(runMainLoopUntil([&] { return poster->loaded(); }, 10));
    ASSERT_TRUE(runMainLoopUntil([&] { return stalled.requestCount() == 1; }));
    MonotonicClock::advanceSeconds(PJActivityIndicatorView::kStartDelaySeconds);
    ASSERT_TRUE(runMainLoopUntil([&] { return loading->loader()->isAnimating(); }));
    EXPECT_FALSE(poster->loader()->willOrIsAnimating());
    EXPECT_EQ(poster->image()->size(), kPoster);  // the store's variant for the view's size

    const auto image = fixture.window->renderToImage();
    const auto png = UIImagePNGRepresentation(image);
    ASSERT_TRUE(png);
    std::ofstream(directory_.pathFor("image-views.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    if (const char* keep = std::getenv("MB_RENDER_DIR")) {
        std::filesystem::create_directories(keep);
        std::filesystem::copy_file(directory_.pathFor("image-views.png"), std::string(keep) + "/image-views.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Window pixels at scale 2: the loading view shows the placeholder's grey, the poster view does not.
    const auto placeholderGrey = fixture.pixel(2 * 30, 2 * 30);
    EXPECT_EQ(placeholderGrey[1], placeholderGrey[2]);
    EXPECT_NEAR(placeholderGrey[1], 64, 2);
    const auto posterCorner = fixture.pixel(2 * 176, 2 * 30);
    EXPECT_NE(posterCorner, placeholderGrey);
    EXPECT_NE(posterCorner, fixture.pixel(2, 2));  // nor the window's black
    // The spinner's spokes darken the middle of the loading view.
    bool spokes = false;
    for (int dy = -16; dy <= 16 && !spokes; ++dy) {
        for (int dx = -16; dx <= 16 && !spokes; ++dx) {
            const auto p = fixture.pixel(2 * (20 + 67) + dx, 2 * (20 + 96) + dy);
            spokes = p[1] < 60;
        }
    }
    EXPECT_TRUE(spokes);
}

}  // namespace
