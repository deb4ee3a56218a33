/*
 * Exercises the store product page in a window, and the host setting its web links are built from.
 * A test presents a page from the fixture's root controller, starts a load, and turns the main
 * loop until the completion block has reported; only then does it read the label, the button and
 * the URL. Links go to an opener that records them, so no browser starts. The shared application
 * and the store host belong to the whole process, so the fixture puts both back when it ends,
 * while the settings test, which has no fixture, restores the environment itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Foundation/NSURL.h"
#include "StoreKit/SKStoreProductViewController.h"
#include "StoreKit/SKStoreSettings.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UITouchSynthesizer.h"
#include "../UIKit/ViewTestSupport.h"

namespace {

struct Load {
    int calls = 0;
    bool result = false;
    std::optional<NSError> error;
};

// A window with a root controller to present from, a store host of the test's own, and an
// application that records the URLs it opens.
struct StoreFixture {
    // Built first and destroyed last among the members; the constructor body needs its window.
    ViewFixture f{{320, 568}};
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UIApplication> app = std::make_shared<UIApplication>();
    std::vector<std::string> opened;

    StoreFixture() {
        UIApplication::setSharedApplication(app);
        // The opener captures this, so the fixture has to stay where it was built. Returning true
        // reports the link as opened.
        app->setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        f.window->setRootViewController(root);
        // The slash at the end must not survive: the expected URLs have a single slash between the
        // host and "store".
        EXPECT_TRUE(SKStoreSettings::setStoreHost("http://store.test:9/"));
    }
    ~StoreFixture() {
        // Done in the destructor, so that a test left early by a failed ASSERT does not pass its
        // host on to the next one.
        SKStoreSettings::reloadFromEnvironment();
        UIApplication::setSharedApplication(nullptr);
    }

    // The block keeps a reference to `into`, which must therefore live until the completion has
    // run. Calls are counted, not flagged, so that both a call too early and a repeated one can be
    // told apart from a single one.
    void load(const std::shared_ptr<SKStoreProductViewController>& page, const Value& parameters, Load& into) {
        page->loadProductWithParameters_completionBlock(parameters, [&into](bool result, const std::optional<NSError>& error) {
            ++into.calls;
            into.result = result;
            into.error = error;
        });
    }
    // Moves the media clock on by 0.05 s before each look at the condition, so that animated
    // presentations and dismissals progress while the main loop runs what is queued. Callers
    // assert the result, since what they check next depends on the condition having been met.
    bool settle(const std::function<bool()>& condition) {
        return runMainLoopUntil([&] {
            CAMediaClock::step(0.05);
            return condition();
        });
    }
};

// Only notes who called and dismisses nothing, so a page that goes away did so by itself. The raw
// pointers are compared, not followed.
class RecordingStoreDelegate : public SKStoreProductViewControllerDelegate {
public:
    std::vector<SKStoreProductViewController*> finished;
    void productViewControllerDidFinish(SKStoreProductViewController* controller) override { finished.push_back(controller); }
};

// The application's kind of page: its own delegate, leaving when Done is tapped.
class SelfDismissingPage : public SKStoreProductViewController, public SKStoreProductViewControllerDelegate {
public:
    void productViewControllerDidFinish(SKStoreProductViewController*) override { dismissViewControllerAnimated_completion(true); }
};

// Converting to a null view gives window coordinates, which the synthesized tap is given. The view
// must have been laid out first, or the point is taken from an old frame.
CGPoint productPageCenterInWindow(UIView* view) {
    const CGRect r = view->convertRect_toView(view->bounds(), nullptr);
    return {CGRectGetMidX(r), CGRectGetMidY(r)};
}

}  // namespace

TEST(SKStoreProductViewController, LoadsAnItemAndOpensItsWebPageOnTheStoreHost) {
    StoreFixture t;
    auto page = std::make_shared<SKStoreProductViewController>();
    t.root->presentViewController_animated_completion(page, true);
    EXPECT_EQ(page->itemLabel()->text(), "Loading\u2026");
    EXPECT_TRUE(page->openInBrowserButton()->isHidden());
    EXPECT_EQ(page->navigationBar()->topItem()->title(), "Store");

    // The parameters as the URL additions make them: the identifier as a number, the rest as found in
    // the URL's query (already encoded).
    Load load;
    t.load(page,
           Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, 42}, {"mt", "8"}, {"q", "a%20b&c"}}), load);
    EXPECT_EQ(load.calls, 0);  // never before the call returns
    ASSERT_TRUE(t.settle([&] { return load.calls == 1; }));
    EXPECT_TRUE(load.result);
    EXPECT_FALSE(load.error);
    EXPECT_EQ(page->itemIdentifier(), 42);
    EXPECT_EQ(page->itemLabel()->text(), "Store item 42");
    EXPECT_FALSE(page->openInBrowserButton()->isHidden());
    // Encoded text is not encoded twice; what would end a value is.
    ASSERT_TRUE(page->webURL());
    // From a%20b&c the %20 is kept, as escaping its percent sign would give %2520, while the bare
    // & becomes %26, or c would read as a parameter of its own. The identifier goes into the path,
    // not the query.
    EXPECT_EQ(page->webURL()->absoluteString(), "http://store.test:9/store/id42?mt=8&q=a%20b%26c");

    t.f.window->layoutIfNeeded();
    UITouchSynthesizer(t.f.window).tap(productPageCenterInWindow(page->openInBrowserButton()));
    EXPECT_EQ(t.opened, std::vector<std::string>{"http://store.test:9/store/id42?mt=8&q=a%20b%26c"});

    // An identifier given as digits, and a whole real number, are taken too.
    Load digits;
    t.load(page, Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, "77"}}), digits);
    ASSERT_TRUE(t.settle([&] { return digits.calls == 1; }));
    EXPECT_TRUE(digits.result);
    // The mt and q of the first load are gone: a load replaces the parameters of the one before.
    EXPECT_EQ(page->webURL()->absoluteString(), "http://store.test:9/store/id77");
    Load real;
    t.load(page, Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, 12.0}}), real);
    ASSERT_TRUE(t.settle([&] { return real.calls == 1; }));
    EXPECT_EQ(page->itemIdentifier(), 12);
}

// "View" whose page no program on this computer opens (the desktop's opener failing, or none) says so
// over the store page instead of doing nothing; the page stays.
TEST(SKStoreProductViewController, AWebPageNothingOpensIsSaidOnScreen) {
    StoreFixture t;
    // Takes the place of the fixture's opener. It still records, so a link that was refused can be
    // told from one that was never tried.
    t.app->setURLOpenerForTesting([&t](const std::string& url) {
        t.opened.push_back(url);
        return false;
    });
    auto page = std::make_shared<SKStoreProductViewController>();
    t.root->presentViewController_animated_completion(page, true);
    Load load;
    t.load(page, Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, 42}}), load);
    // Waits for both, as the load may finish while the page is still being presented, and the tap
    // is aimed at where the button then stands.
    ASSERT_TRUE(t.settle([&] { return load.calls == 1 && !page->isBeingPresented(); }));
    t.f.window->layoutIfNeeded();
    UITouchSynthesizer(t.f.window).tap(productPageCenterInWindow(page->openInBrowserButton()));
    EXPECT_EQ(t.opened, std::vector<std::string>{"http://store.test:9/store/id42"});
    // The alert is presented by the page, not by the root, so that closing it uncovers the page
    // again.
    ASSERT_TRUE(t.settle([&] { return page->presentedViewController() != nullptr; }));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(page->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "The Link Cannot Be Opened");
    EXPECT_EQ(alert->message(), "No program on this computer opens web links.");
    ASSERT_TRUE(t.settle([&] { return !alert->isBeingPresented(); }));
    EXPECT_TRUE(alert->tapActionWithTitle("OK"));
    ASSERT_TRUE(t.settle([&] { return page->presentedViewController() == nullptr; }));
    EXPECT_EQ(t.root->presentedViewController(), page);
}

TEST(SKStoreProductViewController, ParametersWithoutAPositiveIdentifierFailInTheStoreDomain) {
    StoreFixture t;
    // In turn: no dictionary at all, no identifier in it, then identifiers that are not positive
    // whole numbers. A boolean must not pass as 1, digits must fill the whole string, and the row
    // of nines is more than a signed 64-bit integer holds.
    const Value bad[] = {
        Value(),
        Value("id=42"),
        Value::dictionary({}),
        Value::dictionary({{"mt", "8"}}),
        Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, 0}}),
        Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, -3}}),
        Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, 1.5}}),
        Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, true}}),
        Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, "12a"}}),
        Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, "-5"}}),
        Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, ""}}),
        Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, "99999999999999999999"}}),
    };
    auto page = std::make_shared<SKStoreProductViewController>();
    t.root->presentViewController_animated_completion(page, false);
    for (const Value& parameters : bad) {
        SCOPED_TRACE(parameters.description());
        // A good load first, so that a failure is seen to replace it.
        Load good;
        t.load(page, Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, 5}}), good);
        Load load;
        // Started without waiting for the good load, so the page must end up showing the later
        // request's failure and not item 5.
        t.load(page, parameters, load);
        ASSERT_TRUE(t.settle([&] { return load.calls == 1; }));
        EXPECT_FALSE(load.result);
        ASSERT_TRUE(load.error);
        EXPECT_EQ(load.error->domain, SKErrorDomain);
        EXPECT_EQ(load.error->code, SKErrorStoreProductNotAvailable);
        EXPECT_EQ(page->itemLabel()->text(), load.error->localizedDescription());
        EXPECT_TRUE(page->openInBrowserButton()->isHidden());
        EXPECT_EQ(page->webURL(), nullptr);
        // Without a URL this returns false and must not reach the opener, which the check after
        // the loop confirms for all the cases.
        EXPECT_FALSE(page->openInBrowser());
    }
    EXPECT_TRUE(t.opened.empty());
    // The failed page stays until someone takes it away.
    EXPECT_EQ(t.root->presentedViewController(), page);
}

TEST(SKStoreProductViewController, DoneTellsTheDelegateOrLeavesByItself) {
    StoreFixture t;
    // A delegate of its own: told, and the page stays until it acts.
    auto page = std::make_shared<SKStoreProductViewController>();
    auto delegate = std::make_shared<RecordingStoreDelegate>();
    page->setDelegate(delegate);
    t.root->presentViewController_animated_completion(page, false);
    t.f.window->layoutIfNeeded();
    // The bar item is not a view itself; the bar supplies the view that stands for it, and that is
    // what gets tapped.
    UIView* done = page->navigationBar()->viewForItem(page->doneButtonItem());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->accessibilityLabel(), "Done");
    UITouchSynthesizer(t.f.window).tap(productPageCenterInWindow(done));
    EXPECT_EQ(delegate->finished, std::vector<SKStoreProductViewController*>{page.get()});
    EXPECT_EQ(t.root->presentedViewController(), page);
    // Not animated, so the root can present the next page straight away.
    page->dismissViewControllerAnimated_completion(false);

    // Its own delegate, as the application makes it, dismisses itself.
    auto own = std::make_shared<SelfDismissingPage>();
    own->setDelegate(own);
    t.root->presentViewController_animated_completion(own, false);
    own->doneButtonItem()->sendAction();
    ASSERT_TRUE(t.settle([&] { return t.root->presentedViewController() == nullptr; }));

    // Without a delegate the page still leaves.
    auto bare = std::make_shared<SKStoreProductViewController>();
    t.root->presentViewController_animated_completion(bare, false);
    bare->done();
    ASSERT_TRUE(t.settle([&] { return t.root->presentedViewController() == nullptr; }));
    EXPECT_TRUE(t.opened.empty());
}

// MB_STORE_HOST comes before MB_CONTENT_HOST, and a built-in local address is used when neither is
// set. The variables are followed by a reload after each change, before the host is read. The
// checks are all EXPECT, which carries on after a failure, so the restoring at the end is still
// reached.
TEST(SKStoreSettings, StoreHostComesFromTheEnvironmentOrASetterAndRefusesNonHosts) {
    // The environment as it was, put back at the end.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"MB_STORE_HOST", "MB_CONTENT_HOST"}) {
        const char* v = std::getenv(name);
        // Copied into a string because the pointer from getenv may not outlast a later setenv or
        // unsetenv. An empty optional marks a variable that was not set, which differs from one
        // set to nothing.
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    unsetenv("MB_STORE_HOST");
    unsetenv("MB_CONTENT_HOST");
    SKStoreSettings::reloadFromEnvironment();
    EXPECT_EQ(SKStoreSettings::storeHost(), "http://127.0.0.1:8642");
    setenv("MB_CONTENT_HOST", "content.test:8080", 1);
    SKStoreSettings::reloadFromEnvironment();
    // A host given without a scheme gets http.
    EXPECT_EQ(SKStoreSettings::storeHost(), "http://content.test:8080");
    setenv("MB_STORE_HOST", "HTTPS://store.test/", 1);
    SKStoreSettings::reloadFromEnvironment();
    // The scheme is put in lower case and the closing slash dropped.
    EXPECT_EQ(SKStoreSettings::storeHost(), "https://store.test");
    setenv("MB_STORE_HOST", "ftp://store.test", 1);  // ignored: the content host is next
    SKStoreSettings::reloadFromEnvironment();
    EXPECT_EQ(SKStoreSettings::storeHost(), "http://content.test:8080");

    // Another scheme, a path, a user name, port 0, a query, a missing host, and a port above
    // 65535. A refusal must also leave the host in force as it was.
    for (const char* refused : {"ftp://x.test", "http://x.test/path", "http://user@x.test", "http://x.test:0",
                                "http://x.test?q=1", "http://", "x.test:99999"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(SKStoreSettings::setStoreHost(refused));
        EXPECT_EQ(SKStoreSettings::storeHost(), "http://content.test:8080");
    }
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    EXPECT_TRUE(SKStoreSettings::setStoreHost("[::1]:9000"));
    EXPECT_EQ(SKStoreSettings::storeHost(), "http://[::1]:9000");
    EXPECT_TRUE(SKStoreSettings::setStoreHost(""));
    EXPECT_EQ(SKStoreSettings::storeHost(), "http://127.0.0.1:8642");

    for (const auto& [name, value] : saved) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    SKStoreSettings::reloadFromEnvironment();
}
