/*
 * Follows a store link from URL to page, alert or outside application, and then the page's own
 * content. The first fixture reads the outcome from two places: what the root controller presents
 * and which URLs the application was asked to open. Page and alert take turns in the same
 * presented slot, so each test waits until a presentation has settled before it dismisses or goes
 * on. The second fixture points the store at a local content host and checks what a loaded item
 * shows.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "StoreKit/SKError.h"
#include "StoreKit/SKStoreProductViewController.h"
#include "StoreKit/SKStoreSettings.h"
#include "Support/ContentHostFixture.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "StoreProductPageUtil.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDeviceSettings.h"

namespace {

// A window whose root controller the store page and its alerts go over, and an application that
// records the URLs it is handed (web pages and the store's own scheme are accepted).
class StoreProductPage : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::setSharedApplication(app);
        f.window->setRootViewController(root);
        app->setURLOpenerForTesting([](const std::string&) { return true; });
        // The application could open both schemes, so when their URLs are not handed over, the
        // decision was made in StoreProductPageUtil.
        for (const char* scheme : {"brivo", "ftp"})
            app->registerURLSchemeHandler(scheme, [](const std::shared_ptr<NSURL>&) { return true; });
    }
    void TearDown() override {
        UIApplication::setSharedApplication(nullptr);
        // Drops the idiom a test may have set, which would otherwise carry over to the next one.
        UIDeviceSettings::reloadFromEnvironment();
    }

    // Lets the main loop and the animations run until the condition holds.
    static bool settle(const std::function<bool()>& condition) {
        // Animations follow CAMediaClock, so each turn has to advance it; without the step a
        // presentation would not come to an end and the wait would time out.
        return runMainLoopUntil([&] {
            CAMediaClock::step(0.05);
            return condition();
        });
    }
    // Null both when nothing is presented and when an alert is, so it can be polled while one
    // replaces the other.
    std::shared_ptr<SelfDelegatedStoreProductViewController> page() const {
        return std::dynamic_pointer_cast<SelfDelegatedStoreProductViewController>(root->presentedViewController());
    }
    std::shared_ptr<UIAlertController> alert() const {
        return std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    }
    // Opens a page for an item and waits until it shows the item.
    std::shared_ptr<SelfDelegatedStoreProductViewController> openItem() {
        StoreProductPageUtil::openProductUrl(NSURL::URLWithString("http://store.example/movie/id4242"));
        // The last condition waits out the presenting animation, so that callers may dismiss the
        // page at once. EXPECT is used because ASSERT cannot return from a function with a result;
        // callers check for null instead.
        EXPECT_TRUE(settle([&] { return page() && page()->itemIdentifier() && !page()->isBeingPresented(); }));
        return page();
    }

    ViewFixture f{{320, 568}};
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UIApplication> app = std::make_shared<UIApplication>();
};

}  // namespace

TEST_F(StoreProductPage, OpensTheStorePageOnlyForAStoreItem) {
    struct Case {
        const char* url;
        std::optional<int64_t> item;  // the page shown, none for no page
        bool openedBySystem;
    };
    // An item number is taken from the path ("id123456") or from the query ("id=42"), and with one
    // the scheme makes no difference. Without one, the scheme decides whether the system gets the
    // URL.
    const Case cases[] = {
        {"http://store.example/movie/the-long-night/id123456?mt=6", 123456, false},
        {"https://store.example/viewMovie?id=42&mt=6", 42, false},
        {"brivo://store.example/movie/id77", 77, false},
        {"http://store.example/movie/the-long-night", std::nullopt, true},
        // Without an item only a web page leaves the application.
        {"brivo://store.example/movie/the-long-night", std::nullopt, false},
        {"ftp://store.example/movie/the-long-night", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The application's list grows over the whole loop, so each case compares with the count
        // before its own call.
        const size_t opened = app->openedURLs().size();
        StoreProductPageUtil::openProductUrl(NSURL::URLWithString(c.url));
        if (c.item) {
            ASSERT_TRUE(settle([&] { return page() && page()->itemIdentifier() && !page()->isBeingPresented(); }));
            EXPECT_EQ(*page()->itemIdentifier(), *c.item);
            // The page is its own delegate, so no other object has to stay alive to handle its
            // closing.
            EXPECT_EQ(page()->delegate().get(), page().get());
            // Dismissed without animation so that the next case starts with nothing presented.
            root->dismissViewControllerAnimated_completion(false, nullptr);
        } else {
            EXPECT_EQ(root->presentedViewController(), nullptr);
        }
        EXPECT_EQ(app->openedURLs().size(), opened + (c.openedBySystem ? 1 : 0));
    }
    // A null URL is accepted and does nothing.
    StoreProductPageUtil::openProductUrl(nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(StoreProductPage, AFailedLoadTakesThePageAwayAndAlerts) {
    // The store refuses an item that cannot exist.
    StoreProductPageUtil::openProductUrl(NSURL::URLWithString("http://store.example/viewMovie?id=-5"));
    // The page is presented first and the alert takes its slot later, so the wait is for the alert
    // itself.
    ASSERT_TRUE(settle([&] { return alert() != nullptr && !alert()->isBeingPresented(); }));
    EXPECT_EQ(alert()->title(), "");
    EXPECT_FALSE(alert()->message().empty());
    ASSERT_EQ(alert()->actions().size(), 1u);
    EXPECT_EQ(alert()->actions()[0]->title(), "OK");
    EXPECT_EQ(alert()->actions()[0]->style(), UIAlertActionStyleCancel);
    root->dismissViewControllerAnimated_completion(false, nullptr);

    struct Case {
        const char* what;
        std::optional<NSError> error;
        bool fromWorker;
        bool alerts;
    };
    // An error is ignored only if both its domain and its code match: code 0 in the store's domain
    // leaves the page up, but code 0 in another domain raises an alert.
    const Case cases[] = {
        {"no error", std::nullopt, false, false},
        {"the store's code 0", NSError::errorWithDomain(SKErrorDomain, SKErrorUnknown), true, false},
        {"code 0 of another domain", NSError::errorWithDescription("NSURLErrorDomain", 0, "Offline."), false, true},
        {"another store error, from a worker",
         NSError::errorWithDescription(SKErrorDomain, SKErrorStoreProductNotAvailable, "Not available."), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto shown = openItem();
        ASSERT_NE(shown, nullptr);
        // The completion gets a weak pointer, while shown keeps the page alive so that it can
        // still be examined after it was dismissed.
        std::weak_ptr<SKStoreProductViewController> weak = shown;
        // The get() blocks the main thread until the worker returns, which keeps the captured
        // references valid. It also means that productLoadCompleted must not wait for the main
        // thread, or both would hang; it has to queue its work there.
        if (c.fromWorker) std::async(std::launch::async, [&] { StoreProductPageUtil::productLoadCompleted(weak, c.error); }).get();
        else StoreProductPageUtil::productLoadCompleted(weak, c.error);
        if (c.alerts) {
            ASSERT_TRUE(settle([&] { return alert() != nullptr && !alert()->isBeingPresented(); }));
            EXPECT_EQ(alert()->message(), c.error->localizedDescription());
            // The page must be gone from the screen, not merely covered by the alert.
            EXPECT_EQ(shown->presentingViewController(), nullptr);
        } else {
            // Whatever would follow has its turns.
            runMainLoopUntil([] {
                CAMediaClock::step(0.05);
                // A condition that is never met makes the loop run its full 0.3 s, enough for a
                // late alert or dismissal to show up.
                return false;
            }, 0.3);
            EXPECT_EQ(page(), shown);
        }
        // Takes away whichever is left, page or alert, before the next case opens its own.
        root->dismissViewControllerAnimated_completion(false, nullptr);
    }
}

TEST_F(StoreProductPage, DoneLeavesAndAPhoneKeepsThePageUpright) {
    auto shown = openItem();
    ASSERT_NE(shown, nullptr);
    shown->done();
    // The page leaves with an animation, so its end has to be waited for.
    ASSERT_TRUE(settle([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_TRUE(app->openedURLs().empty());

    // The same page is asked twice: its answer must follow the current idiom, not the one it was
    // created under.
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
    EXPECT_EQ(shown->supportedInterfaceOrientations(), UIInterfaceOrientationMaskPortrait);
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    EXPECT_EQ(shown->supportedInterfaceOrientations(), UIInterfaceOrientationMaskAll);
}

namespace {

// The store page against the sample content host as its store host.
class StorePageWithHost : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the code below would go on to use a host that may not have started.
        if (HasFatalFailure()) return;
        UIApplication::setSharedApplication(app);
        app->setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        f.window->setRootViewController(root);
        // The store must point at the host before any page loads. The result is asserted, since
        // with a refused address the test would run against another store.
        ASSERT_TRUE(SKStoreSettings::setStoreHost(host().baseURL()));
    }
    void TearDown() override {
        // The store settings are global, so the host's address is taken out before the base
        // fixture's own teardown.
        SKStoreSettings::reloadFromEnvironment();
        UIApplication::setSharedApplication(nullptr);
        ContentHostTest::TearDown();
    }
    std::shared_ptr<SKStoreProductViewController> load(int64_t identifier) {
        auto page = std::make_shared<SKStoreProductViewController>();
        root->presentViewController_animated_completion(page, false);
        // Loading starts once the page is presented, and no completion block is given, so a test
        // has to poll the page to learn that the details are there.
        page->loadProductWithParameters_completionBlock(
            Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, identifier}}), nullptr);
        return page;
    }

    ViewFixture f{{320, 568}};
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UIApplication> app = std::make_shared<UIApplication>();
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(StorePageWithHost, ShowsTheItemTheLinkNamesFromTheHostsStoreData) {
    const CatalogueMovie* movie = nullptr;
    for (const CatalogueMovie& m : host().catalogue().movies())
        if (m.storeItems.size() > 1 && !movie) movie = &m;
    ASSERT_NE(movie, nullptr);
    const CatalogueStoreItem& second = movie->storeItems[1];
    // The number is joined as text, not added: a uid of "1234" gives 123402, the movie's second
    // item. The uid has to be decimal digits for this.
    const int64_t number = std::stoll(movie->uid + "02");
    auto page = load(number);
    ASSERT_TRUE(runMainLoopUntil([&] { return page->showsProductDetails(true); }));
    EXPECT_EQ(page->itemLabel()->text(), second.title);
    EXPECT_EQ(page->kindLabel()->text(), second.kind);
    // Searching backwards from index 0 can only match there, so this tests that the price begins
    // with a dollar sign.
    EXPECT_EQ(page->priceLabel()->text().rfind('$', 0), 0u);
    ASSERT_NE(page->artworkView()->image(), nullptr);
    // Dark, with light text: nothing pale on white.
    EXPECT_EQ(page->view()->backgroundColor(), UIColor::blackColor());
    // The frames compared below are valid only after a layout pass with the loaded texts and
    // image.
    f.window->layoutIfNeeded();
    EXPECT_GT(CGRectGetMinX(page->itemLabel()->frame()), CGRectGetMaxX(page->artworkView()->frame()));
    EXPECT_LT(CGRectGetMaxY(page->priceLabel()->frame()), page->openInBrowserButton()->frame().origin.y);
    // "View" opens the item's page on the host.
    EXPECT_EQ(page->openInBrowserButton()->currentTitle(), "View");
    EXPECT_TRUE(page->openInBrowser());
    // Comparing the whole list also shows that the page opened nothing before the button's action.
    EXPECT_EQ(opened, std::vector<std::string>{host().baseURL() + "/store/id" + std::to_string(number)});
}
