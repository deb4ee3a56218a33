/*
 * Draws one orange image and encodes it as JPEG, then has eight threads use both for 40 rounds
 * each, every thread with its own font size. The workers report through one atomic count of
 * failures, which is checked once they have all been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ImageIO/CGImageSource.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

// Worker threads resize one shared image, decode, and lay out text at the same time: each has its
// own context stack and Pango context, and the shared image's pixels are prepared once.
TEST(GraphicsStress, DrawingDecodingAndTextOnManyThreads) {
    UIGraphicsBeginImageContextWithOptions({64, 96}, false, 1);
    UIColor::orangeColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 64, 96));
    auto shared = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const auto jpeg = *UIImageJPEGRepresentation(shared, 0.8);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            NSAttributes attributes;
            attributes.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(10 + t)));
            for (int i = 0; i < 40; ++i) {
                UIGraphicsBeginImageContextWithOptions({32, 48}, false, 2);
                shared->drawInRect(CGRectMake(0, 0, 32, 48));
                NSStringDrawing::drawInRect_withAttributes("Showtimes near you", CGRectMake(0, 0, 32, 48), attributes);
                auto small = UIGraphicsGetImageFromCurrentImageContext();
                UIGraphicsEndImageContext();
                // The context is 32 points wide at scale 2, so its image must be 64 pixels wide.
                if (!small || small->CGImage()->width() != 64) ++failures;
                auto decoded = ImageIODecode(jpeg.data(), jpeg.size(), 32);
                // The limit of 32 applies to the longer side: 64 by 96 comes down to a height of
                // 32.
                if (!decoded || decoded->height() != 32) ++failures;
                if (NSStringDrawing::sizeWithAttributes("Now playing", attributes).width <= 0) ++failures;
            }
            // Each begin was matched by an end, so this thread's context stack must be empty
            // again.
            if (UIGraphicsGetCurrentContext()) ++failures;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}
