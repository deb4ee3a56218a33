#pragma once

#include <memory>

#include "StoreKit/SKStoreProductViewController.h"

class NSURL;

// Shows a store item's product page inside the application instead of leaving for the store.
// Main thread only.
class StoreProductPageUtil {
public:
    StoreProductPageUtil() = delete;
    // A URL naming a store item opens its page over the key window's root controller; any other
    // URL is handed to the system. A page that cannot load goes away and an alert says why.
    static void openProductUrl(const std::shared_ptr<NSURL>& url);
};

// A store page that is its own delegate: Done dismisses it. A phone shows it in portrait only.
class SelfDelegatedStoreProductViewController : public SKStoreProductViewController,
                                                 public SKStoreProductViewControllerDelegate {
public:
    // Made through this, so that it can be its own delegate.
    static std::shared_ptr<SelfDelegatedStoreProductViewController> make();
    void productViewControllerDidFinish(SKStoreProductViewController* controller) override;
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
};
