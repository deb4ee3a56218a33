#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Foundation/NSError.h"
#include "StoreKit/SKStoreProductViewController.h"

class NSURL;

// Shows a store item's product page inside the application instead of leaving for the store.
// Main thread only.
class StoreProductPageUtil {
public:
    StoreProductPageUtil() = delete;
    // A URL naming a store item opens its page over the key window's root controller; a web (http or
    // https) URL without one is handed to the system, any other is only logged. A page that
    // cannot load goes away and an alert says why, on the main thread, whichever thread the store
    // answers on; the store's unknown error (code 0) leaves the page up.
    static void openProductUrl(const std::shared_ptr<NSURL>& url);
    // The page's load completion (any thread): nothing for no error or the store's code 0; any other
    // error takes the page away, then alerts with the error's description, on the main thread.
    static void productLoadCompleted(const std::weak_ptr<SKStoreProductViewController>& page,
                                     const std::optional<NSError>& error);

private:
    static void storeLoadFailed(const std::shared_ptr<SKStoreProductViewController>& page, const NSError& error);
};

// A store page that is its own delegate: Done dismisses it. A phone shows it in portrait only.
class SelfDelegatedStoreProductViewController : public SKStoreProductViewController,
                                                 public SKStoreProductViewControllerDelegate {
public:
    // Made through this, so that it can be its own delegate.
    static std::shared_ptr<SelfDelegatedStoreProductViewController> make();
    void productViewControllerDidFinish(SKStoreProductViewController* controller) override;
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

    // Runs the block once the page has come up when it is sliding in now, else at once: a page
    // cannot be taken away in the middle of its presentation.
    void performAfterPresentation(std::function<void()> block);
    void viewDidAppear(bool animated) override;

private:
    std::vector<std::function<void()>> afterPresentation_;
};
