#include "StoreProductPageUtil.h"

#include "AppDelegate_Shared.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "ObjC/ObjCClass.h"
#include "StoreKit/SKError.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIWindow.h"
#include "Utilities/NSURL+QVAdditions.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(SelfDelegatedStoreProductViewController, SKStoreProductViewController);

namespace {

std::shared_ptr<UIViewController> keyRootController() {
    UIWindow* key = UIWindow::keyWindow();
    return key ? key->rootViewController() : nullptr;
}

}  // namespace

std::shared_ptr<SelfDelegatedStoreProductViewController> SelfDelegatedStoreProductViewController::make() {
    auto controller = std::make_shared<SelfDelegatedStoreProductViewController>();
    controller->setDelegate(controller);
    return controller;
}

void SelfDelegatedStoreProductViewController::productViewControllerDidFinish(SKStoreProductViewController*) {
    dismissViewControllerAnimated_completion(true, nullptr);
}

UIInterfaceOrientationMask SelfDelegatedStoreProductViewController::supportedInterfaceOrientations() const {
    return isPhone() ? UIInterfaceOrientationMaskPortrait : UIInterfaceOrientationMaskAll;
}

void SelfDelegatedStoreProductViewController::performAfterPresentation(std::function<void()> block) {
    if (isBeingPresented()) afterPresentation_.push_back(std::move(block));
    else block();
}

void SelfDelegatedStoreProductViewController::viewDidAppear(bool animated) {
    SKStoreProductViewController::viewDidAppear(animated);
    if (afterPresentation_.empty()) return;
    // The presentation ends just after the page has appeared: the blocks run in the next turn.
    dispatch_async(dispatch_get_main_queue(), [blocks = std::move(afterPresentation_)] {
        for (const auto& block : blocks) block();
    });
    afterPresentation_.clear();
}

void StoreProductPageUtil::openProductUrl(const std::shared_ptr<NSURL>& url) {
    if (!url) return;
    const auto parameters = NSURL_QVAdditions::storeSheetQueryDictionary(*url);
    if (!parameters) {
        NSLog("couldn't get brivo id from url so just opening the url: %@", url->absoluteString());
        // Only a web page leaves for the system: a feed's link of another scheme is not followed.
        AppDelegate_Shared::openURL(url);
        return;
    }
    auto store = SelfDelegatedStoreProductViewController::make();
    std::weak_ptr<SKStoreProductViewController> weakStore = store;
    store->loadProductWithParameters_completionBlock(*parameters, [weakStore](bool, const std::optional<NSError>& error) {
        productLoadCompleted(weakStore, error);
    });
    if (auto root = keyRootController()) root->presentViewController_animated_completion(store, true, nullptr);
}

void StoreProductPageUtil::productLoadCompleted(const std::weak_ptr<SKStoreProductViewController>& page,
                                                const std::optional<NSError>& error) {
    // The store's unknown error (its code 0) leaves the page up: the page shows what it can.
    if (!error || (error->domain == SKErrorDomain && error->code == SKErrorUnknown)) return;
    // The store may answer on a thread of its own; the page and the alert are the main thread's.
    if (!NSThread::isMainThread()) {
        dispatch_async(dispatch_get_main_queue(), [page, error] { storeLoadFailed(page.lock(), *error); });
        return;
    }
    storeLoadFailed(page.lock(), *error);
}

void StoreProductPageUtil::storeLoadFailed(const std::shared_ptr<SKStoreProductViewController>& page, const NSError& error) {
    // A load may fail before the page has finished sliding in: it goes once it is up.
    if (auto own = std::dynamic_pointer_cast<SelfDelegatedStoreProductViewController>(page); own && own->isBeingPresented()) {
        std::weak_ptr<SKStoreProductViewController> weakPage = page;
        own->performAfterPresentation([weakPage, error] { storeLoadFailed(weakPage.lock(), error); });
        return;
    }
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle("", error.localizedDescription(),
                                                                                    UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("OK"), UIAlertActionStyleCancel, nullptr));
    auto showAlert = [alert] {
        if (auto root = keyRootController()) root->presentViewController_animated_completion(alert, true, nullptr);
    };
    // The alert goes up once the page is gone: the root cannot present while it still shows the page.
    if (page && page->presentingViewController()) page->dismissViewControllerAnimated_completion(true, showAlert);
    else showAlert();
}
