/*
 * Checks picture helpers by what they produce: the slices and drawing of a capped image, the
 * frames and reflection of an image control, thumbnail sizes, and edge insets to and from strings.
 * The pictures are plain colours made on the spot, so sizes and bytes can be worked out by hand.
 * Two tests change shared state, the system version and the main screen's scale, and set it again
 * before they end.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "Source/Views/UIKitTestImages.h"
#include "UIKit/UIDeviceSettings.h"
#include "Views/QVEdgeInsets.h"
#include "Views/QVImage.h"
#include "Views/QVImageControl.h"
#include "Views/QVThumbnailUtilities.h"

namespace {

TEST(QVImageTest, SlicesAndCapInsets) {
    auto base = solidImage({30, 10}, UIColor::redColor(), 2);
    // The cap is given in points and cut in pixels: 5 points at scale 2 make 10 pixels, and the
    // 60-pixel image leaves 60 - 10 - 10 = 40 for the middle.
    QVImage capped(base->CGImage(), 5, 2, UIImageOrientationUp);
    EXPECT_EQ(capped.capWidth(), 10);
    ASSERT_TRUE(capped.left() && capped.middle() && capped.right());
    EXPECT_EQ(CGImageGetWidth(capped.left()->CGImage()), 10u);
    EXPECT_EQ(CGImageGetWidth(capped.middle()->CGImage()), 40u);
    QVImage whole(base->CGImage(), 0, 2, UIImageOrientationUp);
    EXPECT_EQ(whole.left(), nullptr);
    EXPECT_EQ(whole.right(), nullptr);
    EXPECT_EQ(CGImageGetWidth(whole.middle()->CGImage()), 60u);
    // 40 points would be 80 pixels, more than the image has. Two caps of 30 use up the width, so
    // there is no middle slice.
    QVImage tooWide(base->CGImage(), 40, 2, UIImageOrientationUp);
    EXPECT_EQ(tooWide.capWidth(), 30) << "clamped to half the image";
    EXPECT_EQ(CGImageGetWidth(tooWide.left()->CGImage()), 30u);
    EXPECT_EQ(tooWide.middle(), nullptr);
    // Opposite sides get equal insets, in points: right follows left and bottom follows top.
    auto stretched = capped.stretchableImageWithLeftCapWidth_topCapHeight(5, 5);
    EXPECT_EQ(stretched->capInsets().left, 5);
    EXPECT_EQ(stretched->capInsets().top, 5);
    EXPECT_EQ(stretched->capInsets().bottom, 5);
    EXPECT_EQ(stretched->capInsets().right, 5);
}

TEST(QVImageTest, OlderReleasesTileTheMiddleBetweenTheCaps) {
    // The version is shared by the whole process. It has to be in place when drawInRect runs, and
    // is reloaded straight after the drawing.
    UIDeviceSettings::setSystemVersion("4.3");
    // Red caps of 2 points around a blue middle of 2.
    UIGraphicsBeginImageContextWithOptions({6, 4}, false, 1);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 6, 4));
    UIColor::blueColor()->setFill();
    UIRectFill(CGRectMake(2, 0, 2, 4));
    auto base = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    QVImage image(base->CGImage(), 2, 1, UIImageOrientationUp);
    UIGraphicsBeginImageContextWithOptions({20, 4}, false, 1);
    // The caps keep their 2 points at either end, so the blue middle has to cover columns 2 to 17;
    // red there would mean a cap was stretched.
    image.drawInRect(CGRectMake(0, 0, 20, 4));
    auto drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    UIDeviceSettings::reloadFromEnvironment();
    const auto bytes = CGDataProviderCopyData(drawn->CGImage()->dataProvider());
    // Looks at the first row only: four bytes a pixel, with red in the third.
    auto pixelRed = [&](int x) { return bytes[static_cast<size_t>(x) * 4 + 2]; };
    EXPECT_EQ(pixelRed(0), 255);
    EXPECT_EQ(pixelRed(19), 255);
    for (int x = 2; x < 18; ++x) EXPECT_EQ(pixelRed(x), 0) << x;
}

TEST(QVImageControlTest, ValuesLinesAndReflection) {
    ViewFixture f({200, 300});
    QVImageControl control;
    auto view = control.view();
    view->setFrame(CGRectMake(0, 0, 100, 100));
    f.window->addSubview(view);
    control.setValue(Value("not a picture"));
    EXPECT_EQ(control.image(), nullptr);
    EXPECT_TRUE(control.value().isNull());

    control.setShowStroke(true);
    control.setShowsReflection(true);
    auto picture = solidImage({200, 100}, UIColor::greenColor());
    control.setValue(Value(picture));
    EXPECT_EQ(control.image(), picture);
    // 200 by 100 is halved to fit the width, giving 100 by 50, and centred at y = (100 - 50) / 2 =
    // 25.
    expectFrameNear(control.pictureRect(), CGRectMake(0, 25, 100, 50), "landscape picture");
    // The left line is 49 high, not 50, because the bottom line takes the last row at y = 74 and
    // the two do not overlap in the corner.
    expectFrameNear(control.leftStroke()->frame(), CGRectMake(0, 25, 1, 49), "left line");
    expectFrameNear(control.bottomStroke()->frame(), CGRectMake(0, 74, 100, 1), "bottom line");
    expectFrameNear(control.reflection()->frame(), CGRectMake(0, 75, 100, 100), "reflection under the picture");
    ASSERT_NE(control.reflection()->image(), nullptr);

    // The reflection fades: opaque where it meets the picture, clear at its far end.
    const auto bytes = CGDataProviderCopyData(control.reflection()->image()->CGImage()->dataProvider());
    const size_t row = control.reflection()->image()->CGImage()->bytesPerRow();
    // Reads the alpha of column 50, the fourth byte of its pixel. Rows are found through
    // bytesPerRow, since a row may be longer than its pixels need.
    EXPECT_GT(bytes[row * 1 + 50 * 4 + 3], 200);
    EXPECT_LT(bytes[row * 99 + 50 * 4 + 3], 10);

    // Image data is decoded; the same object twice does the work once.
    const auto png = UIImagePNGRepresentation(solidImage({10, 20}, UIColor::blueColor()));
    const Value data = Value::data(png->data(), png->size());
    control.setValue(data);
    ASSERT_NE(control.image(), nullptr);
    EXPECT_EQ(control.image()->size().height, 20);
    const auto shown = control.image();
    control.setValue(data);
    EXPECT_EQ(control.image(), shown);
}

TEST(QVThumbnailUtilitiesTest, ProportionalSizes) {
    const struct {
        CGSize source, destination;
        QVThumbnailOptions options;
        CGFloat scale;
        CGSize expected;
    } cases[] = {
        {{300, 450}, {100, 100}, 2, 1, {67, 100}},
        {{300, 400}, {100, 100}, 2, 1, {75, 100}},
        {{300, 450}, {100, 100}, 0, 1, {67, 100}},
        {{300, 470}, {100, 100}, 2, 2, {66, 100}},
        {{670, 1000}, {100, 100}, 0, 2, {68, 100}},
        {{300, 470}, {100, 100}, 0, 2, {64, 100}},
        {{0, 100}, {100, 100}, 0, 1, {0, 0}},
        {{100, 0}, {100, 100}, 2, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        // The scale is not an argument, so it has to be set on the main screen before the call.
        // 300x450 at scale 1 works out at 66.7 and is rounded to 67, while 670x1000 at scale 2
        // works out at exactly 67 and still becomes 68. A source with a zero side gives an empty
        // size.
        UIScreen::mainScreen()->setScale(c.scale);
        const CGSize s = QVThumbnailUtilities::proportionalScaleSize_toDestinationSize_options(c.source, c.destination, c.options);
        EXPECT_EQ(s.width, c.expected.width) << c.source.width << "x" << c.source.height << " options " << c.options;
        EXPECT_EQ(s.height, c.expected.height) << c.source.width << "x" << c.source.height;
    }
    UIScreen::mainScreen()->setScale(1);
    auto image = solidImage({100, 100}, UIColor::redColor());
    // When the size already matches, options 0 hands back the very object passed in, while options
    // 2 draws a new one.
    EXPECT_EQ(QVThumbnailUtilities::scaleImage_toSize_options(image, {100, 100}, 0), image);
    auto redrawn = QVThumbnailUtilities::scaleImage_toSize_options(image, {100, 100}, 2);
    ASSERT_NE(redrawn, nullptr);
    EXPECT_NE(redrawn, image);
    EXPECT_EQ(QVThumbnailUtilities::scaleImage_toSize_options(nullptr, {10, 10}, 0), nullptr);
    UIScreen::mainScreen()->setScale(2);
}

TEST(QVEdgeInsetsTest, InsetsEqualityAndStrings) {
    const QVEdgeInsets insets = QVEdgeInsetsMake(5, 10, 5, 10);
    const CGRect r = QVEdgeInsetsInsetRect(CGRectMake(0, 0, 100, 50), insets);
    EXPECT_EQ(r.origin.x, 10);
    EXPECT_EQ(r.origin.y, 5);
    EXPECT_EQ(r.size.width, 80);
    EXPECT_EQ(r.size.height, 40);
    EXPECT_TRUE(QVEdgeInsetsEqualToEdgeInsets(QVEdgeInsetsZero(), {}));
    EXPECT_FALSE(QVEdgeInsetsEqualToEdgeInsets(insets, QVEdgeInsetsZero()));
    EXPECT_EQ(NSStringFromQVEdgeInsets({1.5f, 2, 3, 4}), "{1.5, 2, 3, 4}");
    // Numbers keep their positions: a part that is missing or is not a number becomes 0, so {a, 7,
    // b, 9} gives 0, 7, 0, 9.
    const std::pair<const char*, QVEdgeInsets> parsed[] = {
        {"{1.5, 2, 3, 4}", {1.5f, 2, 3, 4}}, {"{1,2}", {1, 2, 0, 0}}, {"junk", {}}, {"{a, 7, b, 9}", {0, 7, 0, 9}}};
    for (const auto& [text, expected] : parsed)
        EXPECT_TRUE(QVEdgeInsetsEqualToEdgeInsets(QVEdgeInsetsFromString(text), expected)) << text;
}

}  // namespace
