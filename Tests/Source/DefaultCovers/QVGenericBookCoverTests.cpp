#include <gtest/gtest.h>

#include "DefaultCovers/QVGenericBookCover.h"
#include "UIKit/UIScreen.h"

namespace {

// The 4 bytes of a pixel of the image.
uint32_t coverPixelAt(const UIImageRef& image, size_t x, size_t y) {
    const auto& cg = image->CGImage();
    const uint8_t* p = cg->bytes() + y * cg->bytesPerRow() + x * 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

TEST(QVGenericBookCoverTest, CoversAreTwoByThree) {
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
    EXPECT_EQ(QVGenericBookCoverStyleFromString("LEATHER"), QVGenericBookCoverStyleLeather);
    EXPECT_EQ(QVGenericBookCoverStyleFromString("Paperboard"), QVGenericBookCoverStylePaperboard);
    EXPECT_EQ(QVGenericBookCoverStyleFromString("velvet"), QVGenericBookCoverStyleGeneric);
    EXPECT_EQ(QVGenericBookCoverStyleFromString(std::nullopt), QVGenericBookCoverStyleGeneric);
    EXPECT_EQ(QVGenericBookCoverColorFromString("Green"), QVGenericBookCoverColorGreen);
    EXPECT_EQ(QVGenericBookCoverColorFromString("teal"), QVGenericBookCoverColorRed);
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
    for (const auto& c : ids) EXPECT_EQ(QVGenericBookCoverCreateTemplateWithItemID(std::string(c.id)), c.templateString) << c.id;
    EXPECT_EQ(QVGenericBookCoverCreateTemplateWithItemID(std::string()), std::nullopt);
    EXPECT_EQ(QVGenericBookCoverCreateTemplateWithItemID(std::nullopt), std::nullopt);
    // Only the first 256 bytes count.
    const std::string longID(300, 'x');
    EXPECT_EQ(QVGenericBookCoverCreateTemplateWithItemID(longID), QVGenericBookCoverCreateTemplateWithItemID(longID.substr(0, 256)));

    EXPECT_EQ(QVGenericBookCoverCreateImageWithTemplate("T", "A", {100, 150}, false, "leather"), nullptr);
    auto image = QVGenericBookCoverCreateImageWithTemplate("T", "A", {100, 150}, false, "LEATHER.Green");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size().width * image->scale(), 100);
    EXPECT_EQ(image->size().height * image->scale(), 150);
}

TEST(QVGenericBookCoverTest, TextShrinksToFitAndStopsAtEight) {
    QVGenericBookCover cover("Title", "Author", {200, 300});
    float size = 15;
    const CGSize shortFit = cover.RectForString(std::string("Emma"), "DejaVu Serif-Bold", {65, 51}, &size);
    EXPECT_EQ(size, 15) << "a short title keeps its size";
    EXPECT_GT(shortFit.height, 0);
    EXPECT_LE(shortFit.height, 51);

    size = 15;
    const std::string longTitle = "The Remarkably Long and Winding Chronicle of an Extraordinarily Verbose Expedition "
                                  "Across the Northern Provinces and Back Again";
    const CGSize longFit = cover.RectForString(longTitle, "DejaVu Serif-Bold", {65, 51}, &size);
    EXPECT_EQ(size, 8) << "it shrinks to the least size";
    EXPECT_EQ(longFit.height, 51) << "and is cut at the band's height";
    EXPECT_EQ(longFit.width, 65);

    size = 0;
    EXPECT_EQ(cover.RectForString(std::nullopt, "DejaVu Serif-Bold", {65, 51}, &size).height, 0);
}

TEST(QVGenericBookCoverTest, TheBackgroundCacheIsBoundedAndKeyedByEveryInput) {
    QVGenericBookCoverClearCache();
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
    EXPECT_EQ(QVGenericBookCoverCacheCount(), 2u);
    EXPECT_NE(coverPixelAt(a, 2, 40), coverPixelAt(b, 2, 40));
    EXPECT_EQ(coverPixelAt(b, 2, 40), coverPixelAt(again, 2, 40));
    for (int h = 60; h < 160; ++h) QVGenericBookCover(std::nullopt, std::nullopt, {0, static_cast<CGFloat>(h)}).CreateBookCoverImage();
    EXPECT_LE(QVGenericBookCoverCacheCount(), 64u);
    QVGenericBookCoverClearCache();
    EXPECT_EQ(QVGenericBookCoverCacheCount(), 0u);
    EXPECT_EQ(QVGenericBookCover(std::nullopt, std::nullopt, {0, 0}).CreateBookCoverImage(), nullptr);
}

}  // namespace
