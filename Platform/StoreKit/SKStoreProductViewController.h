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
class UIImage;
class UIImageView;
class UILabel;
class UINavigationBar;

class SKStoreProductViewControllerDelegate {
public:
    virtual ~SKStoreProductViewControllerDelegate() = default;
    // The user tapped Done; the delegate takes the page away.
    virtual void productViewControllerDidFinish(SKStoreProductViewController* /*controller*/) {}
};

// The store's product page, shown inside the application by presenting it. There is no store here:
// the page is a stand-in on a dark background with a navigation bar (title "Store", a Done button on
// the right) and the item: its artwork, a label naming it ("Loading…" until a load succeeds, then
// "Store item <identifier>" until the store host's data arrives, or the error's description after a
// failed load), its kind and price, and a "View" button, shown once an item is loaded, that hands
// the item's web page (webURL) to UIApplication::openURL.
//
// The item's data comes from the store host: <store host>/store/id<identifier>.json, a JSON object
// with "title", "kind", "price" and "artwork" (an http(s) address of its picture). A host that does
// not answer, or answers something else, leaves the page naming the item by its number.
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
    // Hands the item's web page to the desktop (UIOpenFailureAlert::openURL: an alert says when no
    // program opens it); false when no item is loaded.
    bool openInBrowser();

    UINavigationBar* navigationBar();
    UIBarButtonItem* doneButtonItem();
    UILabel* itemLabel();
    UILabel* kindLabel();
    UILabel* priceLabel();
    UIImageView* artworkView();
    // The "View" button: opens the item's web page.
    UIButton* openInBrowserButton();
    // Whether the store host's data for the loaded item is shown (and, with `artwork`, its picture).
    bool showsProductDetails(bool artwork = false) const;

    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    void showState();
    void fetchDetails();
    void showDetails(const Value& details, uint64_t generation);
    void showArtwork(const std::shared_ptr<UIImage>& image, uint64_t generation);

    std::weak_ptr<SKStoreProductViewControllerDelegate> delegate_;
    std::optional<int64_t> identifier_;
    Value otherParameters_;
    std::string failure_;
    uint64_t generation_ = 0;  // each load's number: answers for an earlier load are dropped
    bool detailsShown_ = false, artworkShown_ = false;
    std::shared_ptr<UINavigationBar> bar_;
    std::shared_ptr<UIBarButtonItem> done_;
    std::shared_ptr<UILabel> label_, kindLabel_, priceLabel_;
    std::shared_ptr<UIImageView> artwork_;
    std::shared_ptr<UIButton> openButton_;
};
using SKStoreProductViewControllerRef = std::shared_ptr<SKStoreProductViewController>;
