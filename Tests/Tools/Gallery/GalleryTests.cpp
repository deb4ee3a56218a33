#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Gallery/UIKitGallery.h"
#include "Hosts/HeadlessHost.h"
#include "QuartzCore/CAMediaClock.h"
#include "Support/ChildSanitizerOptions.h"
#include "Support/ShellCommand.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIWindow.h"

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

#ifdef GALLERY_PROGRAM
// Command lines the program refuses (status 2 and the reason) before it opens a window: run with no
// display, a window would never come.
TEST(GalleryProgram, RefusesABadCommandLineBeforeAnyWindow) {
    TemporaryDirectory dir;
    const std::string pictures = "--snapshots '" + dir.path() + "/pictures' --page theme";
    struct Case {
        std::string environment, arguments, message;
    };
    const Case cases[] = {
        {"", "--snapshots '' --page theme", "gallery: --snapshots needs a folder"},
        {"", "--page theme --snapshots", "gallery: --snapshots needs a value"},
        {"", "--snapshots /tmp --page nosuchpage", "gallery: no page named \"nosuchpage\""},
        // A scale no window takes, though the pictures have their own.
        {"MB_SCREEN_SCALE=0", pictures, "gallery: --scale (MB_SCREEN_SCALE) must be a number from 1 to 4, not 0"},
        {"MB_SCREEN_SCALE=nan", pictures, "gallery: --scale (MB_SCREEN_SCALE) must be a number from 1 to 4, not nan"},
    };
    for (const auto& [environment, arguments, message] : cases) {
        SCOPED_TRACE(environment + " " + arguments);
        const auto ran = runShellCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " " + childLeakSuppressions() +
                                         " timeout 30 '" GALLERY_PROGRAM "' " + arguments + " 2>&1");
        EXPECT_EQ(ran.status, 2) << ran.output;
        EXPECT_NE(ran.output.find(message), std::string::npos) << ran.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/pictures"));
}
#endif

// A popover is as tall as what it holds: the subtitles list's popover ends with its last row, with
// no empty band of backdrop under it, on both devices.
TEST_F(GalleryTest, TheSubtitlesPopoverEndsWithItsList) {
    for (const UIUserInterfaceIdiom idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom == UIUserInterfaceIdiomPad ? "tablet" : "phone");
        UIDeviceSettings::setIdiom(idiom);
        UIKitGallery gallery;
        ASSERT_TRUE(gallery.show("playersubtitles", "french"));
        gallery.window()->layoutIfNeeded();
        std::function<UITableView*(UIView&)> findTable = [&](UIView& view) -> UITableView* {
            if (auto* table = dynamic_cast<UITableView*>(&view)) return table;
            for (const auto& child : view.subviews())
                if (UITableView* found = findTable(*child)) return found;
            return nullptr;
        };
        UITableView* table = findTable(*gallery.window());
        ASSERT_TRUE(table);
        ASSERT_EQ(table->numberOfRowsInSection(0), 4);  // Off and the three languages
        UIView* popover = table;
        while (popover && popover->layer()->cornerRadius() != 12) popover = popover->superview();
        ASSERT_TRUE(popover);
        const CGRect list = table->convertRect_toView(table->bounds(), nullptr);
        const CGRect shown = popover->convertRect_toView(popover->bounds(), nullptr);
        EXPECT_EQ(CGRectGetMaxY(list), CGRectGetMaxY(shown));
        EXPECT_EQ(table->bounds().size.height, table->contentSize().height) << "an empty band under the rows";
    }
}

}  // namespace
