/*
 * Checks how the bookshelf background pictures are drawn once, cut into a top-shelf picture and
 * shelf rows, and kept as image files that a later renderer reads instead of drawing. Most tests
 * build a phone shelf over a temporary directory, ask for its image, and then compare pictures,
 * file names and renderCount, which tells a render from a read. The later tests go through the
 * generator, which holds one shelf per variant, and the upgrade task, which fills the files ahead
 * of use. Writes are synchronous except in the memory warning test, so files can be checked as
 * soon as a call returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Bookshelf/QVBookshelfImageGenerator.h"
#include "Bookshelf/QVBookshelfImageGeneratorUpgradeTask.h"
#include "Bookshelf/QVTopShelf.h"
#include "CoreGraphics/CGImage.h"
#include "Foundation/NSNotificationCenter.h"
#include "MobileCoreServices/UTType.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVDeviceSettings.h"

namespace fs = std::filesystem;

namespace {

// The context has scale 1, so w and h are the pixel size of the returned image, which lets tests
// recognise it by its width.
CGImageRef filled(size_t w, size_t h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 0.2, 0.5, 0.8, 1);
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image->CGImage();
}

class QVTopShelfTest : public TemporaryDirectoryTest {
protected:
    // The upgrade task test sets the device idiom through a static setter, so it is put back here
    // before the next test can see it.
    void TearDown() override { QVDeviceSettings::reset(); }

    // The shelf is 320 x 480 points at scale 2 with rows 139 points high, so a row is 640 x 278
    // pixels. A null config selects the default phone artwork, and synchronous writing means the
    // files exist once image() returns.
    std::shared_ptr<QVTopShelf> phoneShelf(const std::string& dir, QVBookshelfImageConfigurationRef config = nullptr,
                                           uint32_t rows = 6, bool synchronous = true) {
        return std::make_shared<QVTopShelf>(CGSizeMake(320, 480), 2, 139, rows, false, true, false, synchronous, dir,
                                            config ? config : QVBookshelfImageConfiguration::defaultConfiguration(false));
    }
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
    static std::vector<std::string> listing(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Landscape and alternate variants are spelled out in the name, while portrait adds nothing. In
// the modern style the row number is replaced by a fixed 02: row 5 and row 1 both give
// "shelf-v0-iphone-02-m-", because those rows share one picture. A scale of 2.5 gets the @2x mark
// and 3 does not, so the mark is not a plain test for 2 or more.
TEST_F(QVTopShelfTest, FileNamesByVariantScaleAndStyle) {
    const struct {
        long row;  // -1: the top shelf
        bool pad, portrait, alternate, modern;
        CGFloat scale;
        const char* type;
        const char* name;
    } cases[] = {
        {-1, false, true, false, false, 1, kUTTypeJPEG, "topShelf-v0-iphone.jpg"},
        {3, false, true, false, false, 1, kUTTypeJPEG, "shelf-v0-iphone-03.jpg"},
        {0, true, false, true, false, 1, kUTTypeJPEG, "shelf-v0-ipad-landscape-alt-00.jpg"},
        {-1, true, true, false, true, 1, kUTTypeJPEG, "topShelf-v0-ipad-02-m.jpg"},
        {5, false, true, false, true, 1, kUTTypeJPEG, "shelf-v0-iphone-02-m-.jpg"},
        {-1, false, false, false, false, 2, kUTTypeJPEG, "topShelf-v0-iphone-landscape@2x.jpg"},
        {12, false, true, false, false, 2, kUTTypeJPEG, "shelf-v0-iphone-12@2x.jpg"},
        {1, false, true, false, true, 2, kUTTypePNG, "shelf-v0-iphone-02-m-@2x.png"},
        {1, false, true, false, false, 3, kUTTypeJPEG, "shelf-v0-iphone-01.jpg"},  // only 2x files are marked
        {1, false, true, false, false, 2.5, kUTTypeJPEG, "shelf-v0-iphone-01@2x.jpg"},
    };
    for (const auto& c : cases) {
        // Scale and type come before alternate and modern in both calls, unlike the column order
        // of the table.
        const std::string name =
            c.row < 0 ? QVTopShelf::fileNameWithBaseName("topShelf-v0", c.pad, c.portrait, c.scale, c.type, c.alternate, c.modern)
                      : QVTopShelf::fileNameAtIndex(c.row, c.pad, c.portrait, c.scale, c.type, c.alternate, c.modern);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(QVTopShelfTest, ReorderingPutsTheLastRowFirst) {
    std::vector<CGImageRef> rows;
    for (int i = 0; i < 4; ++i) rows.push_back(filled(static_cast<size_t>(i + 1), 1));
    // Reordering works in place, so the expected order is built first from the untouched list: {0,
    // 1, 2, 3} becomes {3, 0, 1, 2}. The comparison is by reference, not by pixels.
    auto expected = std::vector<CGImageRef>{rows[3], rows[0], rows[1], rows[2]};
    QVTopShelf::reorderShelves(rows);
    EXPECT_EQ(rows, expected);
    // Lists of one and of no rows must pass through without reading a last element that is not
    // there.
    std::vector<CGImageRef> one{rows[0]}, none;
    QVTopShelf::reorderShelves(one);
    QVTopShelf::reorderShelves(none);
    EXPECT_EQ(one.size(), 1u);
}

// The phone's portrait variant at scale 2: a canvas of 320 x (200 + 480 + 834) points; the top-shelf
// picture is its first 996 pixel rows and each row 278 pixels high; seven files.
TEST_F(QVTopShelfTest, RendersOnceWritesEveryFileAndLaterReadsThem) {
    auto shelf = phoneShelf(temporaryPath());
    UIImageRef top = shelf->image();
    ASSERT_TRUE(top);
    // CGImage sizes are in pixels: 320 points at scale 2 give 640, and the 996 rows are the 498
    // points seen below when the file is read back.
    EXPECT_EQ(CGImageGetWidth(top->CGImage()), 640u);
    EXPECT_EQ(CGImageGetHeight(top->CGImage()), 996u);
    EXPECT_EQ(top->scale(), 2);
    ASSERT_EQ(shelf->shelves().size(), 6u);
    for (const auto& row : shelf->shelves()) {
        ASSERT_TRUE(row);
        EXPECT_EQ(CGImageGetWidth(row), 640u);
        EXPECT_EQ(CGImageGetHeight(row), 278u);
    }
    // The top shelf and all six rows come out of a single render.
    EXPECT_EQ(shelf->renderCount(), 1);
    EXPECT_EQ(listing(temporaryPath()),
              (std::vector<std::string>{"shelf-v0-iphone-00@2x.jpg", "shelf-v0-iphone-01@2x.jpg", "shelf-v0-iphone-02@2x.jpg",
                                        "shelf-v0-iphone-03@2x.jpg", "shelf-v0-iphone-04@2x.jpg", "shelf-v0-iphone-05@2x.jpg",
                                        "topShelf-v0-iphone@2x.jpg"}));
    EXPECT_EQ(shelf->image(), top) << "held, not made again";

    // A new renderer for the same variant finds the files: nothing is drawn.
    auto again = phoneShelf(temporaryPath());
    UIImageRef read = again->image();
    ASSERT_TRUE(read);
    EXPECT_EQ(again->renderCount(), 0);
    EXPECT_EQ(read->size().width, 320);
    EXPECT_EQ(read->size().height, 498);
    // imageArray() wraps the rows as UIImages, whose sizes are in points, so the 278 pixel rows
    // now measure 139.
    auto rows = again->imageArray();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0]->size().height, 139);

    // Released pictures come back from the files.
    shelf->releaseImages();
    EXPECT_TRUE(shelf->shelves().empty());
    EXPECT_EQ(shelf->imageArray().size(), 6u);
    EXPECT_EQ(shelf->renderCount(), 1);
}

// The files of a variant count as one set: with one row gone the shelf draws everything again,
// although the top-shelf file is still there.
TEST_F(QVTopShelfTest, AMissingRowFileRendersAgainAndRewritesIt) {
    phoneShelf(temporaryPath())->image();
    const std::string missing = pathFor("shelf-v0-iphone-04@2x.jpg");
    fs::remove(missing);
    auto shelf = phoneShelf(temporaryPath());
    EXPECT_FALSE(shelf->testImagesExist(false, true, 2, false));
    ASSERT_TRUE(shelf->image());
    // The count belongs to the instance, so the render made by the first, temporary shelf is not
    // in it.
    EXPECT_EQ(shelf->renderCount(), 1);
    EXPECT_TRUE(fs::exists(missing));

    // Without the files the rows of a released renderer are missing: no pictures, not a crash.
    shelf->releaseImages();
    shelf->removeImages(false, true, 2, false);
    EXPECT_TRUE(listing(temporaryPath()).empty());
    EXPECT_TRUE(shelf->imageArray().empty());
}

// A row count of 0 lets the device decide, giving 6 rows on a phone and 8 on a pad. With 14 rows
// the last index is 13, so names, rendering and reading back are all tried with two real digits.
TEST_F(QVTopShelfTest, RowCountsZeroByDeviceAndBeyondTen) {
    EXPECT_EQ(phoneShelf(temporaryPath(), nullptr, 0)->numberOfShelves(), 6u);
    QVTopShelf pad(CGSizeMake(768, 1024), 1, 192, 0, true, true, false, true, temporaryPath(), nullptr);
    EXPECT_EQ(pad.numberOfShelves(), 8u);

    auto many = phoneShelf(temporaryPath(), nullptr, 14);
    ASSERT_TRUE(many->image());
    EXPECT_EQ(many->shelves().size(), 14u);
    EXPECT_TRUE(fs::exists(pathFor("shelf-v0-iphone-13@2x.jpg")));
    EXPECT_EQ(many->imageArray().size(), 14u);
}

// The modern style draws one row picture and uses it for all six shelves, so a single row file is
// enough. It writes no top-shelf file, which is why asking for the top picture after a release has
// to draw again.
TEST_F(QVTopShelfTest, ModernStyleWritesOneRowFileAndNoTopShelf) {
    auto modern = phoneShelf(temporaryPath(), QVBookshelfImageConfiguration::modernConfiguration(false));
    UIImageRef top = modern->image();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->size().width, 320);
    EXPECT_EQ(top->size().height, 341 + 18);
    EXPECT_EQ(listing(temporaryPath()), std::vector<std::string>{"shelf-v0-iphone-02-m-@2x.jpg"});
    ASSERT_EQ(modern->shelves().size(), 6u);
    // Equality here is of references: the first and last entries are one image, not two equal
    // copies.
    EXPECT_EQ(modern->shelves()[0], modern->shelves()[5]) << "every row is the same picture";
    modern->releaseImages();
    modern->image();
    EXPECT_EQ(modern->renderCount(), 2) << "with no top-shelf file the modern style renders at each request";
    modern->releaseImages();
    EXPECT_EQ(modern->imageArray().size(), 6u) << "the rows come back from their one file";
}

TEST_F(QVTopShelfTest, UnreadableDirectoryRendersWithoutFiles) {
    // Neither directory level exists, so the writes have nowhere to go. The pictures must still be
    // made and held in memory, and the missing folders must not be created as a side effect.
    auto shelf = phoneShelf(pathFor("absent/deeper"));
    EXPECT_FALSE(shelf->testImagesExist(false, true, 2, false));
    ASSERT_TRUE(shelf->image());
    EXPECT_EQ(shelf->shelves().size(), 6u);
    EXPECT_FALSE(fs::exists(pathFor("absent")));
}

TEST_F(QVTopShelfTest, WritingRefusesNothingAndDirectoriesAndReplacesFiles) {
    CGImageRef image = filled(4, 4);
    EXPECT_FALSE(QVBookshelfImageGenerator::writeCgImageRef_toPath_type(nullptr, pathFor("a.jpg"), kUTTypeJPEG));
    EXPECT_FALSE(fs::exists(pathFor("a.jpg")));
    // The entry inside makes the directory non-empty, so the check below would notice if writing
    // had cleared the directory to put a file in its place.
    fs::create_directories(pathFor("dir.jpg/inside"));
    EXPECT_FALSE(QVBookshelfImageGenerator::writeCgImageRef_toPath_type(image, pathFor("dir.jpg"), kUTTypeJPEG));
    EXPECT_TRUE(fs::exists(pathFor("dir.jpg/inside")));
    // The old content is not an image, so reading back a picture 4 pixels wide shows that the file
    // was replaced as a whole.
    std::ofstream(pathFor("b.png")) << "old";
    EXPECT_TRUE(QVBookshelfImageGenerator::writeCgImageRef_toPath_type(image, pathFor("b.png"), kUTTypePNG));
    auto read = QVTopShelf::copyImageAtPath(pathFor("b.png"));
    ASSERT_TRUE(read);
    EXPECT_EQ(CGImageGetWidth(read), 4u);
    EXPECT_FALSE(QVTopShelf::copyImageAtPath(pathFor("missing.jpg")));
}

TEST_F(QVTopShelfTest, GeneratorKeepsFirstVariantsAndFallsBackFromAlternates) {
    QVBookshelfImageGenerator g;
    g.setOutputDirectory(temporaryPath());
    g.setShelfHeight(139);
    g.setNumberOfShelves(6);
    g.setUseSynchronousWrites(true);
    // Before any variant has been created the getters answer null or an empty list.
    EXPECT_FALSE(g.portraitTopShelfImage());
    EXPECT_TRUE(g.alternateLandscapeImageArray().empty());
    g.createWithSize_isPad_isPortrait_scale(CGSizeMake(320, 480), false, true, 1);
    // The portrait variant already exists, so this second size is ignored and the width stays 320,
    // not 300.
    g.createWithSize_isPad_isPortrait_scale(CGSizeMake(300, 400), false, true, 1);
    EXPECT_EQ(g.portraitTopShelf()->size().width, 320);
    g.createWithSize_isPad_isPortrait_scale(CGSizeMake(480, 320), false, false, 1);
    // No alternate variant was created, so the alternate getters hand out the normal pictures; for
    // the top shelf it is the very same image.
    EXPECT_EQ(g.alternatePortraitTopShelfImage(), g.portraitTopShelfImage());
    EXPECT_EQ(g.alternateLandscapeImageArray().size(), g.landscapeImageArray().size());
    EXPECT_EQ(g.landscapeImageArray().size(), 6u);
    EXPECT_EQ(g.landscapeImageArray()[0]->size().width, 480);
    EXPECT_TRUE(fs::exists(pathFor("topShelf-v0-iphone-landscape.jpg")));
}

// Pictures may only be dropped on a memory warning once their files are written, since until then
// memory holds the only copy. Synchronous writes are left off here so that the writes go through
// the shared queue.
TEST_F(QVTopShelfTest, MemoryWarningsWaitForQueuedWrites) {
    QVBookshelfImageGenerator g;
    g.setOutputDirectory(temporaryPath());
    g.setShelfHeight(139);
    g.setNumberOfShelves(2);
    g.createWithSize_isPad_isPortrait_scale(CGSizeMake(320, 480), false, true, 1);
    auto queue = QVTopShelf::writeQueue();
    // Suspending the queue holds the writes back for certain, so the first warning does not depend
    // on timing.
    queue->setSuspended(true);
    ASSERT_TRUE(g.portraitTopShelfImage());  // renders; its writes wait in the queue
    EXPECT_GT(queue->operationCount(), 0u);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    EXPECT_FALSE(g.portraitTopShelf()->shelves().empty()) << "kept while writes are pending";
    // The queue must run again before the wait, which would otherwise never end.
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    EXPECT_TRUE(g.portraitTopShelf()->shelves().empty());
    EXPECT_EQ(g.portraitImageArray().size(), 2u) << "read back from the files written";
    EXPECT_EQ(g.portraitTopShelf()->renderCount(), 1);
}

TEST_F(QVTopShelfTest, UpgradeTaskRendersBothOrientationsWithTheDefaultArtwork) {
    // The idiom decides which device's files the task makes, and the names checked below are phone
    // names.
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
    QVBookshelfImageGeneratorUpgradeTask task;
    task.setOutputDirectory(temporaryPath());
    task.startTask();
    const CGFloat scale = UIScreen::mainScreen()->scale();
    EXPECT_TRUE(fs::exists(pathFor(QVTopShelf::fileNameWithBaseName("topShelf-v0", false, true, scale, kUTTypeJPEG, false, false))));
    // Index 5 is the last of the phone's six default rows, here in landscape, so its presence
    // shows that the second orientation was rendered to the end.
    EXPECT_TRUE(fs::exists(pathFor(QVTopShelf::fileNameAtIndex(5, false, false, scale, kUTTypeJPEG, false, false))));
}

}  // namespace
