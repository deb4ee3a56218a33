#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "ApplicationTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"

namespace {

struct OpenCase {
    const char* url;
    bool opens;
};

const OpenCase kOpenCases[] = {
    {"https://example.com/movies/trailer?id=12&q=a%20b#clip", true},
    {"http://example.com", true},
    {"HTTP://example.com/Upper/Case", true},
    {"prefs:root=LOCATION_SERVICES", false},
    {"mailto:someone@example.com", false},
    {"ftp://example.com/file.txt", false},
    {"relative/path", false},
};

}  // namespace

TEST_F(ApplicationTest, OpenURLHandsWebLinksOverExactlyAsGivenAndRefusesOtherSchemes) {
    std::vector<std::string> handed;
    app()->setURLOpenerForTesting([&](const std::string& url) {
        handed.push_back(url);
        return true;
    });
    std::vector<std::string> expected;
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.url);
        auto url = NSURL::URLWithString(c.url);
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(app()->canOpenURL(url), c.opens);
        EXPECT_EQ(app()->openURL(url), c.opens);
        if (c.opens) expected.push_back(url->absoluteString());
    }
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(app()->openedURLs(), expected);
    EXPECT_EQ(handed.front(), "https://example.com/movies/trailer?id=12&q=a%20b#clip");
    EXPECT_FALSE(app()->openURL(nullptr));
    EXPECT_FALSE(app()->canOpenURL(nullptr));
}

TEST_F(ApplicationTest, OpenURLReportsARefusingOpenerAndUsesRegisteredSchemeHandlers) {
    app()->setURLOpenerForTesting([](const std::string&) { return false; });
    EXPECT_FALSE(app()->openURL(NSURL::URLWithString("https://example.com")));
    EXPECT_TRUE(app()->openedURLs().empty());

    std::vector<std::string> handled;
    app()->registerURLSchemeHandler("prefs", [&](const std::shared_ptr<NSURL>& url) {
        handled.push_back(url->absoluteString());
        return true;
    });
    auto settings = NSURL::URLWithString("prefs:root=LOCATION_SERVICES");
    EXPECT_TRUE(app()->canOpenURL(settings));
    EXPECT_TRUE(app()->openURL(settings));
    EXPECT_EQ(handled, std::vector<std::string>{"prefs:root=LOCATION_SERVICES"});
    app()->registerURLSchemeHandler("prefs", nullptr);
    EXPECT_FALSE(app()->canOpenURL(settings));
}

TEST_F(ApplicationTest, TheRecordingSettingKeepsWebLinksFromTheDesktop) {
    setenv("MB_RECORD_OPENED_URLS", "1", 1);
    const bool opened = app()->openURL(NSURL::URLWithString("https://example.com/recorded"));
    unsetenv("MB_RECORD_OPENED_URLS");
    EXPECT_TRUE(opened);
    EXPECT_EQ(app()->openedURLs(), std::vector<std::string>{"https://example.com/recorded"});
}

TEST_F(ApplicationTest, TheDesktopOpenerGetsTheURLAsItsOnlyArgumentWithoutAShell) {
    TemporaryDirectory directory;
    const std::string output = directory.pathFor("opened.txt");
    const std::string script = directory.pathFor("xdg-open");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << output << ".part'\nmv '" << output << ".part' '"
            << output << "'\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (directory.path() + ":" + savedPath).c_str(), 1);

    // Characters a shell would act on must reach the opener untouched.
    auto url = NSURL::URLWithString("https://example.com/a;b=$(touch%20x)&c='d'*");
    ASSERT_NE(url, nullptr);
    const bool opened = app()->openURL(url);
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(opened);

    std::string contents;
    ASSERT_TRUE(runMainLoopUntil([&] {
        std::ifstream in(output);
        if (!in) return false;
        std::stringstream text;
        text << in.rdbuf();
        contents = text.str();
        return true;
    }));
    EXPECT_EQ(contents, "1\n" + url->absoluteString() + "\n");
    EXPECT_EQ(app()->openedURLs(), std::vector<std::string>{url->absoluteString()});
}

TEST_F(ApplicationTest, StatusBarFrameFollowsScreenOrientationAndVisibility) {
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
    UIDeviceSettings::setScreenSize(CGSize{320, 568});
    auto application = app();
    EXPECT_EQ(application->statusBarOrientation(), UIInterfaceOrientationPortrait);
    EXPECT_TRUE(CGRectEqualToRect(application->statusBarFrame(), CGRectMake(0, 0, 320, 20)));

    std::vector<int64_t> announced;
    int token = 0;
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &token,
        [&](const NSNotification& n) {
            announced.push_back(n.userInfo()[UIApplicationStatusBarOrientationUserInfoKey].integerValue());
        },
        UIApplicationDidChangeStatusBarOrientationNotification, nullptr);
    application->setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    application->setStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    NSNotificationCenter::defaultCenter()->removeObserver(&token);
    EXPECT_EQ(announced, std::vector<int64_t>{UIInterfaceOrientationPortrait});  // the old orientation, once
    EXPECT_TRUE(CGRectEqualToRect(application->statusBarFrame(), CGRectMake(0, 0, 568, 20)));

    application->setStatusBarHidden(true);
    EXPECT_TRUE(CGRectEqualToRect(application->statusBarFrame(), CGRectZero));
    application->setStatusBarHidden(false);
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomTV);
    EXPECT_TRUE(application->isStatusBarHidden());
}

TEST_F(ApplicationTest, PlainPropertiesKeepWhatIsSet) {
    auto application = app();
    EXPECT_FALSE(application->isNetworkActivityIndicatorVisible());
    application->setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(application->valueForKey("networkActivityIndicatorVisible").boolValue());
    application->setIdleTimerDisabled(true);
    EXPECT_TRUE(application->isIdleTimerDisabled());
    application->setApplicationIconBadgeNumber(5);
    EXPECT_EQ(application->applicationIconBadgeNumber(), 5);
    application->setStatusBarStyle(UIStatusBarStyleLightContent);
    EXPECT_EQ(application->statusBarStyle(), UIStatusBarStyleLightContent);
    EXPECT_EQ(application->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskAllButUpsideDown);
}
