/*
 * Checks that highlight images are shared exactly when their inputs match, that the store stays
 * under its byte limit, and that a label benefits from it. Requests go through the static
 * functions of AEHighlightImageCache, and their pixels are compared with those
 * AEHighlightRenderingController draws directly. Whether an image was reused is judged by pointer,
 * whether it is right by its bytes. The cache is shared by the whole process, so the fixture
 * empties it around each test, and the exact counts depend on that.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Annotations/AEHighlightImageCache.h"
#include "Annotations/AEHighlightRenderingController.h"
#include "Annotations/AEHighlightedTextLabel.h"
#include "CoreGraphics/CGImage.h"
#include "Foundation/NSNotificationCenter.h"
#include "Source/Annotations/AnnotationTestSupport.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIGraphics.h"

using annotation_tests::AnnotationStoreTest;
using Cache = AEHighlightImageCache;

namespace {

// A null image gives an empty vector instead of a crash. Two null images would therefore compare
// equal, so a test should first assert that its reference image exists.
std::vector<uint8_t> pixelBytesOf(const UIImageRef& image) {
    return image ? CGDataProviderCopyData(CGImageGetDataProvider(image->CGImage())) : std::vector<uint8_t>{};
}

// Emptying the cache on both sides of a test makes counts start from zero and keeps images from
// reaching whichever test runs next.
class AEHighlightImageCacheTest : public AnnotationStoreTest {
protected:
    void SetUp() override {
        AnnotationStoreTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so the failure has to
        // be looked for here before going on.
        if (HasFatalFailure()) return;
        Cache::removeAllImages();
    }
    void TearDown() override {
        Cache::removeAllImages();
        AnnotationStoreTest::TearDown();
    }

    // Builds a one-line highlight whose geometry is the same on each call, while its annotation
    // gets a new uuid (u0, u1 and so on). Two results of the same style and flag thus differ in
    // identity but not in anything that is drawn. The underline position 57 is the bottom of the
    // current rectangle, 37 + 20.
    AEHighlightRef highlight(int64_t style, bool underline = false) {
        auto a = insert("book", "u" + std::to_string(next_++));
        a->setAnnotationStyle(style);
        a->setAnnotationIsUnderline(underline);
        auto line = AEHighlightLine::line();
        line->setFullLineRect(CGRectMake(0, 40, 300, 18));
        line->setCurrentLineRect(CGRectMake(60, 37, 120, 20));
        line->setUnderlinePosition(57);
        return AEHighlight::highlightWithAnnotation_lines(a, {line});
    }

    int next_ = 0;
};

// Two lines that would draw the same pixels share one image, and that image is the one the renderer
// makes; anything the image depends on, changed alone, gives an image of its own.
TEST_F(AEHighlightImageCacheTest, SharesOnlyImagesOfTheSameInputs) {
    const AEHighlightRef base = highlight(3);
    const AEHighlightLine& line = *base->lines()[0];
    const UIImageRef first = Cache::imageForLine_ofHighlight_invertedContent_useSinglePass(line, *base, false, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(pixelBytesOf(first),
              pixelBytesOf(AEHighlightRenderingController::imageForLine_ofHighlight_invertedContent_isVertical_useSinglePass(line, *base, false,
                                                                                                                          false, true)));
    // A different annotation and a different line object with equal values must find the first
    // image, which shows that neither the uuid nor the address is part of the match.
    const AEHighlightRef same = highlight(3);
    EXPECT_EQ(Cache::imageForLine_ofHighlight_invertedContent_useSinglePass(*same->lines()[0], *same, false, true), first);
    EXPECT_EQ(Cache::imageCount(), 1u);

    struct Case {
        const char* what;
        // The flags are passed by reference so that a row can alter the highlight, its line or
        // either argument of the request through one signature.
        std::function<void(AEHighlight&, AEHighlightLine&, bool& inverted, bool& singlePass)> change;
    } cases[] = {
        {"current rect moved", [](AEHighlight&, AEHighlightLine& l, bool&, bool&) { l.setCurrentLineRect(CGRectMake(61, 37, 120, 20)); }},
        {"current rect wider", [](AEHighlight&, AEHighlightLine& l, bool&, bool&) { l.setCurrentLineRect(CGRectMake(60, 37, 150, 20)); }},
        {"full rect moved", [](AEHighlight&, AEHighlightLine& l, bool&, bool&) { l.setFullLineRect(CGRectMake(10, 40, 300, 18)); }},
        {"cap space", [](AEHighlight&, AEHighlightLine& l, bool&, bool&) { l.setIncludesCapSpace(true); }},
        {"single word", [](AEHighlight&, AEHighlightLine& l, bool&, bool&) { l.setIsSingleWord(true); }},
        {"direction", [](AEHighlight&, AEHighlightLine& l, bool&, bool&) { l.setUnderlineDirection(1); }},
        {"vertical", [](AEHighlight& h, AEHighlightLine&, bool&, bool&) { h.setIsVertical(true); }},
        {"night", [](AEHighlight&, AEHighlightLine&, bool& inverted, bool&) { inverted = true; }},
        {"two passes", [](AEHighlight&, AEHighlightLine&, bool&, bool& singlePass) { singlePass = false; }},
    };
    for (const auto& c : cases) {
        // A fresh highlight for each row keeps changes from piling up, so a difference can come
        // only from the input that row names.
        const AEHighlightRef h = highlight(3);
        bool inverted = false, singlePass = true;
        c.change(*h, *h->lines()[0], inverted, singlePass);
        const UIImageRef image = Cache::imageForLine_ofHighlight_invertedContent_useSinglePass(*h->lines()[0], *h, inverted, singlePass);
        EXPECT_NE(image, first) << c.what;
        // Being a different image is not enough: it must also equal what the renderer draws for
        // the changed inputs. The cache call has no vertical argument, so the renderer is given
        // the highlight's own value.
        EXPECT_EQ(pixelBytesOf(image), pixelBytesOf(AEHighlightRenderingController::imageForLine_ofHighlight_invertedContent_isVertical_useSinglePass(
                                      *h->lines()[0], *h, inverted, h->vertical(), singlePass)))
            << c.what;
    }
    // Another colour, an underline, and a line with its own text image (never kept).
    for (const AEHighlightRef& h : {highlight(4), highlight(0, true)})
        EXPECT_NE(Cache::imageForLine_ofHighlight_invertedContent_useSinglePass(*h->lines()[0], *h, false, true), first);
    const AEHighlightRef withText = highlight(3);
    // The image set here is just a convenient one. What matters is that the line now has a text
    // image, after which the count must stay as it was.
    withText->lines()[0]->setMultiplyImage(first->CGImage());
    const size_t kept = Cache::imageCount();
    EXPECT_NE(Cache::imageForLine_ofHighlight_invertedContent_useSinglePass(*withText->lines()[0], *withText, false, true), first);
    EXPECT_EQ(Cache::imageCount(), kept);
}

// The cache keeps at most its byte limit, dropping the least recently used image first.
TEST_F(AEHighlightImageCacheTest, StaysWithinItsLimitDroppingTheOldestFirst) {
    const AEHighlightRef kept = highlight(2);
    const UIImageRef keptImage = Cache::imageForLine_ofHighlight_invertedContent_useSinglePass(*kept->lines()[0], *kept, false, true);
    // Each i moves the rectangle down by one point, which is enough to need a new image. The size
    // stays the same, and the 400 point width helps fill the limit in fewer rounds.
    auto wide = [&](int i) {
        const AEHighlightRef h = highlight(1);
        h->lines()[0]->setCurrentLineRect(CGRectMake(20, 37 + i, 400, 20));
        return Cache::imageForLine_ofHighlight_invertedContent_useSinglePass(*h->lines()[0], *h, false, true);
    };
    const UIImageRef oldest = wide(0);
    size_t bytes = 0;
    // Going on until twice the limit has been produced forces images out. Only y differs between
    // the wide images, so the height of the first one serves for all of them in the sum.
    for (int i = 1; bytes <= 2 * Cache::kByteLimit; ++i) {
        bytes += CGImageGetBytesPerRow(wide(i)->CGImage()) * CGImageGetHeight(oldest->CGImage());
        // Used again and again, so never the oldest.
        ASSERT_EQ(Cache::imageForLine_ofHighlight_invertedContent_useSinglePass(*kept->lines()[0], *kept, false, true), keptImage);
        ASSERT_LE(Cache::byteCount(), Cache::kByteLimit);
    }
    // The first wide image was dropped long ago: asking again makes it anew (the same pixels).
    const UIImageRef again = wide(0);
    EXPECT_NE(again, oldest);
    EXPECT_EQ(pixelBytesOf(again), pixelBytesOf(oldest));
}

// A label drawn again shows the same highlight pixels, from the image it made the first time, until a
// memory warning empties the cache.
TEST_F(AEHighlightImageCacheTest, LabelDrawnTwiceReusesItsHighlightImage) {
    auto a = insert("book", "label");
    a->setAnnotationStyle(1);
    a->setAnnotationRepresentativeText("The lamp had not gone out in forty years.");
    a->setAnnotationSelectedText("forty years");
    auto label = std::make_shared<AEHighlightedTextLabel>(CGRectMake(0, 0, 280, 40));
    label->setAnnotation(a);
    // Draws the label into an offscreen context at scale 2 and returns the contents of its first
    // highlight layer, or null if drawing made no layers. Each begin must be matched by an end, or
    // the context would stay on the stack for later drawing.
    auto contentsAfterDrawing = [&] {
        UIGraphicsBeginImageContextWithOptions({280, 40}, false, 2);
        label->drawLabelInRect(label->bounds());
        UIGraphicsEndImageContext();
        const auto layers = label->renderingController()->highlightLayers();
        return layers.empty() ? CGImageRef() : layers[0]->contents();
    };
    const CGImageRef first = contentsAfterDrawing();
    ASSERT_TRUE(first);
    EXPECT_EQ(Cache::imageCount(), 1u);
    EXPECT_EQ(contentsAfterDrawing(), first);
    EXPECT_EQ(Cache::imageCount(), 1u);

    // A memory warning empties the cache; the label then makes its image again.
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    EXPECT_EQ(Cache::imageCount(), 0u);
    EXPECT_EQ(Cache::byteCount(), 0u);
    EXPECT_NE(contentsAfterDrawing(), first);
    EXPECT_EQ(Cache::imageCount(), 1u);
}

}  // namespace
