/*
 * Drives the accessibility inspector as its users do, through a headless host's `ax` script
 * commands and `--ax-dump` argument, and checks what comes out against one small screen. The
 * fixture builds that screen in a window and empties the notification queue, so each test starts
 * from the same state. Commands then act on the live views: results are read back from the status
 * label, the scroll offset or a dump file in the test's temporary directory. Failures are checked
 * in two stages, since a script can be refused while it is parsed or fail once it runs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSData.h"
#include "Foundation/NSJSONSerialization.h"
#include "Hosts/AccessibilityInspector.h"
#include "Hosts/HeadlessHost.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/Accessibility/UIAccessibilityElement.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"

namespace {

// A small screen: a "Play" button that says so in the status label, a status label, a price list
// made of two elements, and a scroll view with a page of content below.
struct InspectorFixture : ::testing::Test {
    InspectorFixture() : f({200, 240}, 1) {
        button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(10, 10, 80, 30));
        button->setTitle_forState("Play", UIControlStateNormal);
        button->setAccessibilityHint("Starts the trailer");
        // The action reaches the label through `this` when the button fires, not when it is added,
        // so it can be set up before `status` is created just below.
        button->addAction_forControlEvents([this](UIControl&, UIEvent*) { status->setText("Playing"); },
                                           UIControlEventTouchUpInside);
        status = std::make_shared<UILabel>(CGRectMake(110, 15, 80, 20));
        status->setText("Stopped");
        status->setAccessibilityIdentifier("status");
        auto prices = std::make_shared<UIView>(CGRectMake(10, 50, 180, 40));
        // The second value shifts the frame: 10 + 0 and 10 + 90 put two 90-wide elements side by
        // side, filling the container's span from 10 to 190. The y of 50 repeats the container's
        // own origin, because accessibility frames are in screen coordinates, not the parent's.
        for (auto [text, x] : {std::pair{"Adult $12", 0}, std::pair{"Child $8.50", 90}}) {
            auto price = std::make_shared<UIAccessibilityElement>(prices);
            price->setAccessibilityLabel(text);
            price->setAccessibilityTraits(UIAccessibilityTraitStaticText);
            price->setAccessibilityFrame(CGRectMake(10 + x, 50, 90, 40));
            // The list is read, extended and set back whole, so the elements keep the order of the
            // loop: adult first, then child.
            prices->setAccessibilityElements(
                [&] { auto e = prices->accessibilityElements(); e.push_back(price); return e; }());
        }
        scroll = std::make_shared<UIScrollView>(CGRectMake(0, 100, 200, 140));
        // Content of 280 in a view 140 high leaves 140 to scroll, exactly one page. The label at y
        // 200 starts out of sight and lands at 60 after that page.
        scroll->setContentSize(CGSizeMake(200, 280));
        auto below = std::make_shared<UILabel>(CGRectMake(10, 200, 180, 20));
        below->setText("Showtimes: 7:05 PM");
        scroll->addSubview(below);
        f.window->addSubview(button);
        f.window->addSubview(status);
        f.window->addSubview(prices);
        f.window->addSubview(scroll);
        // The result is dropped on purpose: taking the notifications clears whatever building the
        // screen posted, so a later dump carries only what the test causes.
        UIAccessibilityTakePostedNotifications();
    }

    // Null data becomes an empty string, so an empty result does not tell it from an empty file.
    std::string read(const std::string& path) {
        auto data = NSData::dataWithContentsOfFile(path);
        return data ? std::string(data->begin(), data->end()) : std::string();
    }

    // Members are built in this order and destroyed in reverse, so the window fixture exists
    // before the host and outlives it.
    ViewFixture f;
    TemporaryDirectory directory;
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UILabel> status;
    std::shared_ptr<UIScrollView> scroll;
    HeadlessHost host{HeadlessHost::Options{.settleHorizon = 0.005, .settleTimeout = 2}};
};

}  // namespace

// The text dump of the small screen, against its golden file.
TEST_F(InspectorFixture, TextDumpMatchesTheGoldenFile) {
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, Value("Ready"));
    const std::string path = directory.pathFor("screen.txt");
    HostScriptError error;
    ASSERT_TRUE(host.runScript("ax dump \"" + path + "\"", &error)) << error.description();
    EXPECT_EQ(read(path), read(std::string(MB_TEST_DATA_DIR) + "/accessibility-inspector-screen.txt"));
    EXPECT_TRUE(UIAccessibilityIsVoiceOverRunning());
    // The notifications went with the first dump.
    ASSERT_TRUE(host.runScript("ax dump \"" + path + "\"", &error));
    EXPECT_EQ(read(path).find("notification"), std::string::npos);
}

// A dump to what is no regular file (a pipe nobody reads, a folder) ends at once with the reason,
// and leaves the thing there as it was.
TEST_F(InspectorFixture, ADumpToWhatIsNoRegularFileFailsWithTheReason) {
    // Opening a pipe for writing normally blocks until someone reads it, so the dump has to notice
    // the kind of file first or this test would hang.
    const std::string fifo = directory.pathFor("pipe"), folder = directory.pathFor("folder");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        std::string message;
        EXPECT_NE(host.runArguments({"--ax-dump", path}, &message), 0);
        EXPECT_EQ(message.rfind("cannot write the accessibility dump to " + path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find("regular file"), std::string::npos) << message;
    }
    // These catch a dump that replaces the pipe with a file or leaves a partial one inside the
    // folder.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(InspectorFixture, JsonDumpCarriesEveryField) {
    const std::string path = directory.pathFor("screen.json");
    std::string message;
    ASSERT_EQ(host.runArguments({"--script", "ax scroll up", "--ax-dump", path}, &message), 0) << message;
    auto json = NSJSONSerialization::JSONObjectWithData_options_error(read(path));
    ASSERT_TRUE(json);
    const Value& elements = (*json)["elements"];
    // Play, the status label, two prices and the showtimes label, which counts though it began out
    // of sight; the containers add no entry.
    ASSERT_EQ(elements.count(), 5u);
    const Value& play = elements.at(0);
    EXPECT_EQ(play["label"].stringValue(), "Play");
    EXPECT_EQ(play["hint"].stringValue(), "Starts the trailer");
    EXPECT_EQ(play["traits"].at(0).stringValue(), "button");
    EXPECT_EQ(play["frame"]["width"].doubleValue(), 80);
    EXPECT_EQ(play["depth"].integerValue(), 0);
    EXPECT_EQ(elements.at(1)["identifier"].stringValue(), "status");
    EXPECT_EQ(elements.at(2)["depth"].integerValue(), 1);
    // The swipe up paged the scroll view down to its end, and said so.
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 140));
    EXPECT_EQ((*json)["notifications"].at(0)["name"].stringValue(), "page-scrolled");
}

// What another thread sends to the main queue shows up while `ax wait` turns the main loop; nothing
// turns it before, so the label is not there when the wait starts.
TEST_F(InspectorFixture, AxWaitTurnsTheMainLoopUntilTheLabelIsRead) {
    // The join waits only for the block to be queued. It cannot run before this thread turns the
    // main loop, which makes the check below certain.
    std::thread([this] { dispatch_async(dispatch_get_main_queue(), [this] { status->setText("Synced"); }); }).join();
    EXPECT_FALSE(host.accessibilityInspector().reads("Synced"));
    HostScriptError error;
    ASSERT_TRUE(host.runScript("ax wait Synced 5", &error)) << error.description();
    EXPECT_EQ(status->text(), "Synced");
}

TEST_F(InspectorFixture, ActivateEscapeAndScrollThroughTheScript) {
    HostScriptError error;
    ASSERT_TRUE(host.runScript("ax activate \"Play\"", &error)) << error.description();
    EXPECT_EQ(status->text(), "Playing");

    struct Case {
        const char* script;
        const char* message;
    };
    // These scripts parse but fail when run, and the whole message must match.
    const Case failures[] = {
        {"ax activate \"Pause\"", "no element of the screen reads \"Pause\""},
        {"ax escape", "nothing on the screen answers the escape gesture"},
        {"ax scroll down", "nothing on the screen scrolls that way"},  // already at the top
        {"ax wait \"Pause\" 0.2", "no element of the screen read \"Pause\" within 0.2 s"},
    };
    for (const Case& c : failures) {
        EXPECT_FALSE(host.runScript(c.script, &error)) << c.script;
        EXPECT_EQ(error.message, c.message);
    }
    // These are only parsed, never run, so the screen does not matter. In "ax wait Play 5 more"
    // the 5 is taken as the seconds, which leaves "more" as the unexpected word.
    const Case parseErrors[] = {
        {"ax", "ax needs dump, activate, escape, scroll or wait"},
        {"ax fly", "ax needs dump, activate, escape, scroll or wait"},
        {"ax activate", "expected accessibility label"},
        {"ax wait", "expected accessibility label"},
        {"ax wait Play soon", "ax wait takes seconds between 0 and 3600"},
        {"ax wait Play 5 more", "unexpected \"more\""},
        {"ax scroll sideways", "ax scroll needs a direction"},
        {"ax escape now", "unexpected \"now\""},
    };
    for (const Case& c : parseErrors) {
        EXPECT_FALSE(HostScript::parse(c.script, &error)) << c.script;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}
