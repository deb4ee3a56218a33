#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSError.h"
#include "Foundation/Value.h"
#include "StoreKit/SKError.h"
#include "StoreKit/SKStoreProductParameters.h"
#include "UIKit/UIViewController.h"

class NSURL;
class SKStoreProductViewController;
class UIBarButtonItem;
class UIButton;
class UILabel;
class UINavigationBar;

class SKStoreProductViewControllerDelegate {
public:
    virtual ~SKStoreProductViewControllerDelegate() = default;
    // The user tapped Done; the delegate takes the page away.
    virtual void productViewControllerDidFinish(SKStoreProductViewController* /*controller*/) {}
};

// The store's product page, shown inside the application by presenting it. There is no store here:
// the page is a stand-in with a navigation bar (title "Store", a Done button on the right), a label
// naming the item ("Loading…" until a load succeeds, then "Store item <identifier>", or the error's
// description after a failed load) and an "Open in Browser" button, shown once an item is loaded,
// that hands the item's web page (webURL) to UIApplication::openURL.
//
// Done tells the delegate (held weakly; a page that is its own delegate sets itself once made, with
// setDelegate); without a delegate the page dismisses itself, so it can always be left. Main thread
// only.
class SKStoreProductViewController : public UIViewController {
public:
    using CompletionBlock = std::function<void(bool result, const std::optional<NSError>& error)>;

    SKStoreProductViewController();
    ~SKStoreProductViewController() override;

    std::shared_ptr<SKStoreProductViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SKStoreProductViewControllerDelegate>& d) { delegate_ = d; }

    // Loads the item named under SKStoreProductParameterBrivoItemIdentifier; the other parameters go
    // along to the item's web page as its query. The completion runs on the main queue in a later
    // turn: (true, no error), or, when the parameters are not a dictionary with a positive
    // identifier, (false, an SKErrorDomain error with code SKErrorStoreProductNotAvailable). A later
    // load replaces what an earlier one showed.
    void loadProductWithParameters_completionBlock(const Value& parameters, CompletionBlock completion);

    // The loaded item, if any.
    std::optional<int64_t> itemIdentifier() const { return identifier_; }
    // The loaded item's page: <store host>/store/id<identifier>, with the other parameters as query
    // (sorted by name; each name and value percent-encoded); nullptr before a load succeeds.
    std::shared_ptr<NSURL> webURL() const;

    // As a tap on Done and on "Open in Browser" do.
    void done();
    // False when no item is loaded or the URL was not opened.
    bool openInBrowser();

    UINavigationBar* navigationBar();
    UIBarButtonItem* doneButtonItem();
    UILabel* itemLabel();
    UIButton* openInBrowserButton();

    void loadView() override;

private:
    void showState();

    std::weak_ptr<SKStoreProductViewControllerDelegate> delegate_;
    std::optional<int64_t> identifier_;
    Value otherParameters_;
    std::string failure_;
    std::shared_ptr<UINavigationBar> bar_;
    std::shared_ptr<UIBarButtonItem> done_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIButton> openButton_;
};
using SKStoreProductViewControllerRef = std::shared_ptr<SKStoreProductViewController>;
