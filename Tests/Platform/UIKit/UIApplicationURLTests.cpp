#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>
#include <vector>

#include "ApplicationTestSupport.h"
#include "Foundation/NSThread.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/StandInOpener.h"
#include "Support/TemporaryDirectory.h"

namespace {

// A URL and the answer that both canOpenURL and openURL must give for it while no handler is
// registered for its scheme.
struct OpenCase {
    const char* url;
    bool opens;
};

// The upper-case row pins that schemes match whatever their case. The prefs row is refused here,
// but the next test gets the same URL accepted by registering a handler.
const OpenCase kOpenCases[] = {
    {"https://example.com/movies/trailer?id=12&q=a%20b#clip", true},
    {"http://example.com", true},
    {"HTTP://example.com/Upper/Case", true},
    {"mailto:someone@example.com?subject=Hi", true},
    {"sms:?body=See%20this", true},
    {"prefs:root=LOCATION_SERVICES", false},
    {"tel:5551234", false},
    {"ftp://example.com/file.txt", false},
    {"relative/path", false},
};

}  // namespace

TEST_F(ApplicationTest, OpenURLHandsWebMailAndMessageLinksOverExactlyAsGivenAndRefusesOtherSchemes) {
    std::vector<std::string> handed;
    // This opener accepts whatever it is given, so a false from openURL below comes from the
    // application's own choice by scheme.
    app()->setURLOpenerForTesting([&](const std::string& url) {
        handed.push_back(url);
        return true;
    });
    // Grows only with accepted URLs, in table order. The comparison with `handed` therefore also
    // fails if a refused URL reaches the opener, or if canOpenURL hands one over, which would list
    // it twice.
    std::vector<std::string> expected;
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.url);
        auto url = NSURL::URLWithString(c.url);
        // Refused URLs must still parse, so that the refusal is tested on a real object and not on
        // null.
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(app()->canOpenURL(url), c.opens);
        EXPECT_EQ(app()->openURL(url), c.opens);
        if (c.opens) expected.push_back(url->absoluteString());
    }
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(app()->openedURLs(), expected);
    // Both lists hold text that went through NSURL, so only a literal shows that the query, the
    // escapes and the fragment survived parsing.
    EXPECT_EQ(handed.front(), "https://example.com/movies/trailer?id=12&q=a%20b#clip");
    EXPECT_FALSE(app()->openURL(nullptr));
    EXPECT_FALSE(app()->canOpenURL(nullptr));
}

TEST_F(ApplicationTest, OpenURLReportsARefusingOpenerAndUsesRegisteredSchemeHandlers) {
    app()->setURLOpenerForTesting([](const std::string&) { return false; });
    EXPECT_FALSE(app()->openURL(NSURL::URLWithString("https://example.com")));
    // A URL its opener turned down is not listed as opened.
    EXPECT_TRUE(app()->openedURLs().empty());

    std::vector<std::string> handled;
    // The opener that refuses is still installed, so a true for the prefs URL can only come from
    // this handler.
    app()->registerURLSchemeHandler("prefs", [&](const std::shared_ptr<NSURL>& url) {
        handled.push_back(url->absoluteString());
        return true;
    });
    auto settings = NSURL::URLWithString("prefs:root=LOCATION_SERVICES");
    EXPECT_TRUE(app()->canOpenURL(settings));
    EXPECT_TRUE(app()->openURL(settings));
    EXPECT_EQ(handled, std::vector<std::string>{"prefs:root=LOCATION_SERVICES"});
    // Registering null takes the handler away, and the scheme goes back to being refused.
    app()->registerURLSchemeHandler("prefs", nullptr);
    EXPECT_FALSE(app()->canOpenURL(settings));
}

TEST_F(ApplicationTest, TheRecordingSettingKeepsWebLinksFromTheDesktop) {
    setenv("MB_RECORD_OPENED_URLS", "1", 1);
    // The answer is kept in a local so that the variable is set for this one call and gone before
    // the checks run.
    const bool opened = app()->openURL(NSURL::URLWithString("https://example.com/recorded"));
    unsetenv("MB_RECORD_OPENED_URLS");
    EXPECT_TRUE(opened);
    EXPECT_EQ(app()->openedURLs(), std::vector<std::string>{"https://example.com/recorded"});
}

namespace {

// A file that cannot be opened reads as an empty string and not as an error; the completion test
// counts on this when no opener was started to write one.
std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(ApplicationTest, TheDesktopOpenerGetsTheURLAsItsOnlyArgumentWithoutAShell) {
    TemporaryDirectory directory;
    writeStandInOpener(directory.path(), "xdg-open", 0);
    app()->setDesktopOpenerSearchPath(directory.path());

    // Characters a shell would act on must reach the opener untouched.
    auto url = NSURL::URLWithString("https://example.com/a;b=$(touch%20x)&c='d'*");
    ASSERT_NE(url, nullptr);
    const bool opened = app()->openURL(url);
    ASSERT_TRUE(opened);

    const std::string output = directory.pathFor("opened.txt");
    // The opener runs as a program of its own, so its file may appear only after openURL has
    // returned.
    ASSERT_TRUE(runMainLoopUntil([&] { return access(output.c_str(), F_OK) == 0; }));
    // The first line is the argument count. Had a shell split or expanded the text, the count or
    // the URL on the second line would differ.
    EXPECT_EQ(readWhole(output), "1\n" + url->absoluteString() + "\n");
    EXPECT_EQ(app()->openedURLs(), std::vector<std::string>{url->absoluteString()});
    app()->setDesktopOpenerSearchPath({});
}

// Whether a program took the URL is known once the desktop's opener has ended: its exit status
// (xdg-open ends with 3 or 4 when the desktop has no program for the link), or no opener at all
// (xdg-open is tried first, then `gio open`). The answer comes on the main thread, never during the call.
TEST_F(ApplicationTest, TheCompletionHearsWhetherTheDesktopOpenerTookTheURL) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> programs;  // stand-ins in the opener's folder, and how they end
        const char* url;
        bool opened;
        const char* arguments;  // what the opener was given, one per line after their count; empty: never started
    };
    // The first row offers both programs and expects a single argument, which shows that xdg-open
    // was chosen; gio would have recorded two, "open" and the URL.
    const std::vector<Case> cases = {
        {"xdg-open takes it", {{"xdg-open", 0}, {"gio", 0}}, "mailto:?subject=A%20film&body=x", true, "1\nmailto:?subject=A%20film&body=x\n"},
        {"xdg-open finds no program", {{"xdg-open", 3}}, "sms:?body=x", false, "1\nsms:?body=x\n"},
        {"the handler fails", {{"xdg-open", 4}}, "https://example.com/tickets", false, "1\nhttps://example.com/tickets\n"},
        {"only gio", {{"gio", 0}}, "https://example.com/", true, "2\nopen\nhttps://example.com/\n"},
        {"gio finds no program", {{"gio", 1}}, "mailto:a@example.com", false, "2\nopen\nmailto:a@example.com\n"},
        {"no opener", {}, "https://example.com/", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps an earlier case's programs and opened.txt from being
        // found by a later one.
        TemporaryDirectory directory;
        for (const auto& [name, status] : c.programs) writeStandInOpener(directory.path(), name, status);
        app()->setDesktopOpenerSearchPath(directory.path());
        // Empty until the completion runs, which tells "no answer yet" apart from an answer of
        // false.
        std::optional<bool> answer;
        bool onMain = false;
        app()->openURL_completionHandler(NSURL::URLWithString(c.url), [&](bool opened) {
            answer = opened;
            onMain = NSThread::isMainThread();
        });
        EXPECT_FALSE(answer.has_value());
        ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.opened);
        EXPECT_TRUE(onMain);
        const std::string output = directory.pathFor("opened.txt");
        EXPECT_EQ(readWhole(output), c.arguments);
    }
    app()->setDesktopOpenerSearchPath({});

    // A URL nothing takes, or none, answers false in the same way.
    for (const char* text : {"tel:5551234", ""}) {
        SCOPED_TRACE(text);
        std::optional<bool> answer;
        app()->openURL_completionHandler(*text ? NSURL::URLWithString(text) : nullptr, [&](bool opened) { answer = opened; });
        EXPECT_FALSE(answer.has_value());
        ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(*answer);
    }
}

TEST_F(ApplicationTest, StatusBarFrameFollowsScreenOrientationAndVisibility) {
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
    UIDeviceSettings::setScreenSize(CGSize{320, 568});
    auto application = app();
    EXPECT_EQ(application->statusBarOrientation(), UIInterfaceOrientationPortrait);
    EXPECT_TRUE(CGRectEqualToRect(application->statusBarFrame(), CGRectMake(0, 0, 320, 20)));

    std::vector<int64_t> announced;
    // Only the address of this variable matters: it identifies the observer when adding and when
    // removing it.
    int token = 0;
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &token,
        [&](const NSNotification& n) {
            announced.push_back(n.userInfo()[UIApplicationStatusBarOrientationUserInfoKey].integerValue());
        },
        UIApplicationDidChangeStatusBarOrientationNotification, nullptr);
    application->setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    // Setting the same orientation again must not post a second notification.
    application->setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    NSNotificationCenter::defaultCenter()->removeObserver(&token);
    EXPECT_EQ(announced, std::vector<int64_t>{UIInterfaceOrientationPortrait});  // the old orientation, once
    // In landscape the bar takes the screen's long side, 568, as its width and stays 20 high.
    EXPECT_TRUE(CGRectEqualToRect(application->statusBarFrame(), CGRectMake(0, 0, 568, 20)));

    application->setStatusBarHidden(true);
    EXPECT_TRUE(CGRectEqualToRect(application->statusBarFrame(), CGRectZero));
    application->setStatusBarHidden(false);
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomTV);
    // The TV idiom hides the status bar even though it was explicitly shown just before.
    EXPECT_TRUE(application->isStatusBarHidden());
}

TEST_F(ApplicationTest, PlainPropertiesKeepWhatIsSet) {
    auto application = app();
    EXPECT_FALSE(application->isNetworkActivityIndicatorVisible());
    application->setNetworkActivityIndicatorVisible(true);
    // Reads the value by its key, so the string name must lead to the same state as the typed
    // setter.
    EXPECT_TRUE(application->valueForKey("networkActivityIndicatorVisible").boolValue());
    application->setIdleTimerDisabled(true);
    EXPECT_TRUE(application->isIdleTimerDisabled());
    application->setApplicationIconBadgeNumber(5);
    EXPECT_EQ(application->applicationIconBadgeNumber(), 5);
    application->setStatusBarStyle(UIStatusBarStyleLightContent);
    EXPECT_EQ(application->statusBarStyle(), UIStatusBarStyleLightContent);
    EXPECT_EQ(application->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskAllButUpsideDown);
}
