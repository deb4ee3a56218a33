#include <gtest/gtest.h>

#include <filesystem>

#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Gallery/UIKitGallery.h"
#include "Hosts/HeadlessHost.h"
#include "QuartzCore/CAMediaClock.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIDeviceSettings.h"

namespace {

class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        NSDate::setClock([] { return kGallerySnapshotDate; });
        CAMediaClock::setFrozen(true);
        UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
        UIDeviceSettings::setScreenSize(std::nullopt);
        UIDeviceSettings::setScreenScale(1);
    }
    void TearDown() override {
        NSDate::setClock(nullptr);
        CAMediaClock::reset();
        CAMediaClock::setFrozen(false);
        UIDeviceSettings::reloadFromEnvironment();
    }
    bool snapshot(const std::string& page, const std::string& directory) {
        HeadlessHost host;
        UIKitGallery gallery;
        std::string error;
        const bool ok = gallery.writeSnapshots(host, directory, "phone", &error, page);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    TemporaryDirectory dir;
};

// Every state of a page gets its file, and two runs write the same bytes (pages with running
// animations and snapshots taken mid-flight included).
TEST_F(GalleryTest, SnapshotsAreNamedByPageStateAndDeviceAndRepeatable) {
    for (const std::string page : {"cardflip", "vitre", "minimonth"}) {
        ASSERT_TRUE(snapshot(page, dir.path() + "/first"));
        ASSERT_TRUE(snapshot(page, dir.path() + "/second"));
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/first")) {
        ++files;
        const auto name = entry.path().filename().string();
        EXPECT_EQ(NSData::dataWithContentsOfFile(entry.path().string()),
                  NSData::dataWithContentsOfFile(dir.path() + "/second/" + name))
            << name;
    }
    EXPECT_EQ(files, 3u + 2u + 2u);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/first/phone-UIKitGallery-cardflip-half.png"));
}

TEST_F(GalleryTest, EveryPageAndStateCanBeShownByName) {
    UIKitGallery gallery;
    for (const auto& page : galleryPages())
        for (const auto& state : page.states) EXPECT_TRUE(gallery.show(page.name, state.name)) << page.name << "/" << state.name;
    EXPECT_FALSE(gallery.show("theme", "nothing"));
}

// A page named without a state opens in its own first state, not in the first page's.
TEST_F(GalleryTest, APageWithoutAStateOpensInItsFirstState) {
    UIKitGallery gallery;
    const auto& pages = galleryPages();
    ASSERT_GT(pages.size(), 1u);
    const size_t last = pages.size() - 1;
    ASSERT_TRUE(gallery.show(pages[last].name, ""));
    EXPECT_EQ(gallery.pageIndex(), last);
    EXPECT_EQ(gallery.stateIndex(), 0u);
    EXPECT_FALSE(gallery.show("nosuchpage", ""));
}

// Pictures of a page that does not exist are an error that names it, and leave nothing behind.
TEST_F(GalleryTest, SnapshotsOfAnUnknownPageFailWithoutWriting) {
    HeadlessHost host;
    UIKitGallery gallery;
    std::string error;
    EXPECT_FALSE(gallery.writeSnapshots(host, dir.path() + "/out", "phone", &error, "nosuchpage"));
    EXPECT_NE(error.find("nosuchpage"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out"));
}

}  // namespace
