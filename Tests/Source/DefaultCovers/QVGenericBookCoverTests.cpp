/*
 * Checks generated book covers from their inputs to their pixels: the 2:3 size, the "style.colour"
 * template chosen from words or an item identifier, the fitting of text, and the drawn image.
 * Backgrounds go into a cache shared by the whole process, so the test that counts its entries
 * clears it first and again at the end. The last tests go the other way and recognise a generated
 * cover by the template text in a JPEG's IPTC data. They build such files byte by byte, then alter
 * single length fields to see that the reader stops at the bounds it was given.
 */
#include <gtest/gtest.h>

#include "DefaultCovers/QVGenericBookCover.h"
#include "ImageIO/CGImageProperties.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"

namespace {

// The 4 bytes of a pixel of the image.
uint32_t coverPixelAt(const UIImageRef& image, size_t x, size_t y) {
    // Expects four bytes per pixel and a position inside the image, as nothing is checked here.
    // Rows are stepped by bytesPerRow because a row may be padded beyond width * 4. Positions are
    // in pixels, not points.
    const auto& cg = image->CGImage();
    const uint8_t* p = cg->bytes() + y * cg->bytesPerRow() + x * 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

TEST(QVGenericBookCoverTest, CoversAreTwoByThree) {
    // The largest 2:3 box inside the given one: 300x300 is bound by its height and gives 200 wide,
    // 100x300 by its width and gives 150 high. 101x100 would be 66.67 wide and comes back as the
    // whole number 67.
    const struct {
        CGSize in, out;
    } cases[] = {{{300, 300}, {200, 300}}, {{100, 300}, {100, 150}}, {{200, 300}, {200, 300}}, {{101, 100}, {67, 100}}};
    for (const auto& c : cases) {
        const CGSize s = QVGenericBookCover::SizeThatFits(c.in);
        EXPECT_EQ(s.width, c.out.width) << c.in.width << "x" << c.in.height;
        EXPECT_EQ(s.height, c.out.height) << c.in.width << "x" << c.in.height;
    }
}

TEST(QVGenericBookCoverTest, TemplatesFromWordsAndItemIdentifiers) {
    // Words match in any case. An unknown or absent style falls back to generic and an unknown
    // colour to red, so a bad word never leaves a cover without a template.
    EXPECT_EQ(QVGenericBookCoverStyleFromString("LEATHER"), QVGenericBookCoverStyleLeather);
    EXPECT_EQ(QVGenericBookCoverStyleFromString("Paperboard"), QVGenericBookCoverStylePaperboard);
    EXPECT_EQ(QVGenericBookCoverStyleFromString("velvet"), QVGenericBookCoverStyleGeneric);
    EXPECT_EQ(QVGenericBookCoverStyleFromString(std::nullopt), QVGenericBookCoverStyleGeneric);
    EXPECT_EQ(QVGenericBookCoverColorFromString("Green"), QVGenericBookCoverColorGreen);
    EXPECT_EQ(QVGenericBookCoverColorFromString("teal"), QVGenericBookCoverColorRed);
    // The generic style has no template of its own and is written as leather. A colour value cast
    // from 12 is written as red.
    EXPECT_EQ(QVGenericBookCoverCreateTemplateWithStyleAndColor(QVGenericBookCoverStyleGeneric, QVGenericBookCoverColorGray),
              "leather.gray");
    EXPECT_EQ(QVGenericBookCoverCreateTemplateWithStyleAndColor(QVGenericBookCoverStylePaperboard,
                                                                static_cast<QVGenericBookCoverColor>(12)),
              "paperboard.red");
    // Identifiers whose digests start with the bytes 7, 8, 0 and 23.
    const struct {
        const char* id;
        const char* templateString;
    } ids[] = {{"book-853", "leather.gray"}, {"book-981", "paperboard.red"}, {"book-118", "leather.red"}, {"book-8", "paperboard.gray"}};
    // The identifier alone decides the template, so an item keeps the same cover each time. The
    // neighbouring bytes 7 and 8 give leather.gray and paperboard.red, which puts a case on each
    // side of a change in both style and colour.
    for (const auto& c : ids) EXPECT_EQ(QVGenericBookCoverCreateTemplateWithItemID(std::string(c.id)), c.templateString) << c.id;
    // An empty identifier counts as none: both give no template, and the caller has to choose one
    // itself.
    EXPECT_EQ(QVGenericBookCoverCreateTemplateWithItemID(std::string()), std::nullopt);
    EXPECT_EQ(QVGenericBookCoverCreateTemplateWithItemID(std::nullopt), std::nullopt);
    // Only the first 256 bytes count.
    const std::string longID(300, 'x');
    EXPECT_EQ(QVGenericBookCoverCreateTemplateWithItemID(longID), QVGenericBookCoverCreateTemplateWithItemID(longID.substr(0, 256)));

    // A template needs both parts: a style without a colour draws nothing and returns null,
    // whereas capitals in either part are accepted.
    EXPECT_EQ(QVGenericBookCoverCreateImageWithTemplate("T", "A", {100, 150}, false, "leather"), nullptr);
    auto image = QVGenericBookCoverCreateImageWithTemplate("T", "A", {100, 150}, false, "LEATHER.Green");
    ASSERT_NE(image, nullptr);
    // The requested size is in pixels while an image's size is in points, so the product with the
    // scale is compared. It holds on a screen of any scale.
    EXPECT_EQ(image->size().width * image->scale(), 100);
    EXPECT_EQ(image->size().height * image->scale(), 150);
}

TEST(QVGenericBookCoverTest, TextShrinksToFitAndStopsAtEight) {
    QVGenericBookCover cover("Title", "Author", {200, 300});
    // The size goes in as the largest font size to try and comes out as the one used, so it has to
    // be set again before each call.
    float size = 15;
    const CGSize shortFit = cover.RectForString(std::string("Emma"), "DejaVu Serif-Bold", {65, 51}, &size);
    EXPECT_EQ(size, 15) << "a short title keeps its size";
    EXPECT_GT(shortFit.height, 0);
    EXPECT_LE(shortFit.height, 51);

    size = 15;
    const std::string longTitle = "The Remarkably Long and Winding Chronicle of an Extraordinarily Verbose Expedition "
                                  "Across the Northern Provinces and Back Again";
    // Even at 8 this title needs more than the 51 allowed. The font goes no lower, and the
    // returned box is held to 65x51 so the text cannot run out of its band.
    const CGSize longFit = cover.RectForString(longTitle, "DejaVu Serif-Bold", {65, 51}, &size);
    EXPECT_EQ(size, 8) << "it shrinks to the least size";
    EXPECT_EQ(longFit.height, 51) << "and is cut at the band's height";
    EXPECT_EQ(longFit.width, 65);

    size = 0;
    EXPECT_EQ(cover.RectForString(std::nullopt, "DejaVu Serif-Bold", {65, 51}, &size).height, 0);
}

TEST(QVGenericBookCoverTest, TheBackgroundCacheIsBoundedAndKeyedByEveryInput) {
    // The cache outlives any single test, and covers drawn earlier would upset the exact counts
    // below.
    QVGenericBookCoverClearCache();
    // Without title or author the two books differ in their binding alone, so differing keys and
    // pixels can come from nothing else.
    QVGenericBookCover plain(std::nullopt, std::nullopt, {60, 90});
    QVGenericBookCover bound(std::nullopt, std::nullopt, {60, 90});
    bound.setBinding(true);
    EXPECT_NE(plain.BackgroundCacheKey(), bound.BackgroundCacheKey());
    auto a = plain.CreateBookCoverImage();
    auto b = bound.CreateBookCoverImage();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(QVGenericBookCoverCacheCount(), 2u);
    // The binding strip shows on the bound book only, cached or not.
    auto again = bound.CreateBookCoverImage();
    // Still two entries: the repeated bound cover was found under its key and not stored a second
    // time.
    EXPECT_EQ(QVGenericBookCoverCacheCount(), 2u);
    EXPECT_NE(coverPixelAt(a, 2, 40), coverPixelAt(b, 2, 40));
    EXPECT_EQ(coverPixelAt(b, 2, 40), coverPixelAt(again, 2, 40));
    // A hundred heights, 60 to 159, ask for more backgrounds than the 64 the cache may hold.
    for (int h = 60; h < 160; ++h) QVGenericBookCover(std::nullopt, std::nullopt, {0, static_cast<CGFloat>(h)}).CreateBookCoverImage();
    EXPECT_LE(QVGenericBookCoverCacheCount(), 64u);
    QVGenericBookCoverClearCache();
    EXPECT_EQ(QVGenericBookCoverCacheCount(), 0u);
    EXPECT_EQ(QVGenericBookCover(std::nullopt, std::nullopt, {0, 0}).CreateBookCoverImage(), nullptr);
}

// A small JPEG with a Photoshop segment holding an IPTC block with these data sets of the
// application record, each given as (data set, text).
std::vector<uint8_t> jpegWithIPTC(const std::vector<std::pair<uint8_t, std::string>>& datasets) {
    // A blank 4x4 image at scale 1 is enough, as only the metadata matters. The image must be
    // taken before the context ends.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 4), true, 1);
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto jpeg = ImageIOEncodeJPEG(image->CGImage(), 0.8);
    std::vector<uint8_t> iptc;
    for (const auto& [dataset, text] : datasets) {
        // A data set is the marker 0x1C, the record, the data set number and a two-byte length,
        // high byte first, followed by the text. "paperboard.green" has 16 bytes, giving 0x00
        // 0x10. Texts must stay below 32768 bytes, because the length's top bit marks the extended
        // form.
        iptc.insert(iptc.end(), {0x1C, 2, dataset, static_cast<uint8_t>(text.size() >> 8), static_cast<uint8_t>(text.size())});
        iptc.insert(iptc.end(), text.begin(), text.end());
    }
    // The segment's signature with its closing zero, then one resource: "8BIM", the id 0x0404 for
    // IPTC and an empty name padded to two bytes. These 22 bytes are followed by the resource's
    // four-byte size.
    std::vector<uint8_t> payload{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, '8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    const auto n = static_cast<uint32_t>(iptc.size());
    payload.insert(payload.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                                   static_cast<uint8_t>(n)});
    payload.insert(payload.end(), iptc.begin(), iptc.end());
    // Resource data is padded to an even length, but the pad byte is not counted in n, which was
    // written before it. The header is 26 bytes long, so the payload is odd exactly when the IPTC
    // block is.
    if (payload.size() % 2) payload.push_back(0);
    // A JPEG segment's length counts its own two bytes but not the marker before them. It has to
    // fit in 16 bits.
    const size_t segment = payload.size() + 2;
    std::vector<uint8_t> bytes{0xFF, 0xD8, 0xFF, 0xED, static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.insert(bytes.end(), jpeg->begin() + 2, jpeg->end());  // the encoder's segments after its SOI
    return bytes;
}

TEST(QVGenericBookCoverTest, GeneratedCoversAreKnownByTheirIPTCFixtureIdentifier) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, std::string>> datasets;
        bool generic;
    };
    // A cover is known by data set 22 holding a binding style, a dot and a colour. Capitals and
    // further parts do not matter. The last case still carries the Photoshop segment, with an IPTC
    // block of zero bytes.
    const Case cases[] = {
        {"paperboard and a colour", {{22, "paperboard.green"}}, true},
        {"leather in capitals, more parts", {{5, "Cover"}, {22, "LEATHER.red.large"}}, true},
        {"an unknown style word", {{22, "velvet.red"}}, false},
        {"the plain style is not a binding", {{22, "generic.red"}}, false},
        {"a style word alone", {{22, "leather"}}, false},
        {"the identifier in another data set", {{5, "leather.red"}}, false},
        {"no IPTC data", {}, false},
    };
    for (const auto& c : cases) {
        auto source = CGImageSourceCreateWithData(jpegWithIPTC(c.datasets));
        ASSERT_TRUE(source) << c.name;
        // The inserted segment must not keep the file from decoding; otherwise a false below could
        // come from a broken JPEG and not from its identifier.
        EXPECT_TRUE(CGImageSourceCreateImageAtIndex(source, 0)) << c.name << ": still an image";
        EXPECT_EQ(QVGenericBookCoverIsGenericBookCoverImageSource(source), c.generic) << c.name;
    }
    const Value properties = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(jpegWithIPTC({{5, "Cover"}, {22, "leather.red"}})), 0);
    EXPECT_EQ(properties[kCGImagePropertyIPTCDictionary][kCGImagePropertyIPTCObjectName].stringValue(), "Cover");
    EXPECT_FALSE(QVGenericBookCoverIsGenericBookCoverImageSource(nullptr));
}

TEST(QVGenericBookCoverTest, TheIPTCReaderStaysInsideTheImage) {
    const auto good = jpegWithIPTC({{22, "leather.red"}});
    // Where the lengths sit: the segment's at 4, the resource's size at 28, the data set's at 35.
    const auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        // Changes a copy, so each case differs from the good file in one field only. The offsets
        // follow from jpegWithIPTC: the payload starts at 6, the size comes 22 bytes later at 28,
        // the data sets start at 32 and the first length is at 35. A change to that layout moves
        // them.
        auto b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    ASSERT_EQ(ImageIOReadIPTC(good.data(), good.size())[kCGImagePropertyIPTCFixtureIdentifier].stringValue(), "leather.red");
    // Each length is wrong in its own way. A segment length of 1 is less than the two bytes it
    // includes, so subtracting them would wrap around. The file cut at 30 ends halfway through the
    // resource size at 28 to 31.
    const std::vector<uint8_t> hostile[] = {
        patched(4, {0xFF, 0xFF}),              // a segment longer than the file
        patched(4, {0x00, 0x01}),              // a segment shorter than its own length field
        patched(28, {0x7F, 0xFF, 0xFF, 0xFF}), // a resource larger than its segment
        patched(35, {0x7F, 0xFF}),             // a data set longer than its resource
        patched(35, {0x80, 0x04}),             // the extended length form
        std::vector<uint8_t>(good.begin(), good.begin() + 30),  // cut inside the resource
        {0xFF, 0xD8, 0xFF},
        {},
    };
    for (const auto& bytes : hostile) {
        const Value iptc = ImageIOReadIPTC(bytes.data(), bytes.size());
        // Unreadable data gives an empty dictionary, not null, so callers can look up a key
        // without asking first.
        ASSERT_TRUE(iptc.isDictionary());
        EXPECT_TRUE(iptc[kCGImagePropertyIPTCFixtureIdentifier].isNull());
    }
    // A Latin-1 text (not valid UTF-8) is read as Latin-1.
    const auto latin = jpegWithIPTC({{80, "Jos\xE9"}});
    EXPECT_EQ(ImageIOReadIPTC(latin.data(), latin.size())[kCGImagePropertyIPTCByline].stringValue(), "Jos\u00e9");
}

}  // namespace
