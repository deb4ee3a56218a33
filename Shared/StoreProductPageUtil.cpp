#include "StoreProductPageUtil.h"

#include <cstdio>

#include "Foundation/NSBundle.h"
#include "Foundation/NSURL.h"
#include "ObjC/ObjCClass.h"
#include "StoreKit/SKError.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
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

void StoreProductPageUtil::openProductUrl(const std::shared_ptr<NSURL>& url) {
    if (!url) return;
    const auto parameters = NSURL_QVAdditions::storeSheetQueryDictionary(*url);
    if (!parameters) {
        std::printf("couldn't get brivo id from url so just opening the url: %s\n", url->absoluteString().c_str());
        UIApplication::sharedApplication()->openURL(url);
        return;
    }
    auto store = SelfDelegatedStoreProductViewController::make();
    std::weak_ptr<SelfDelegatedStoreProductViewController> weakStore = store;
    store->loadProductWithParameters_completionBlock(*parameters, [weakStore](bool, const std::optional<NSError>& error) {
        if (!error || (error->domain == SKErrorDomain && error->code == 0)) return;
        if (auto page = weakStore.lock()) page->dismissViewControllerAnimated_completion(true, nullptr);
        auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(
            "", error->localizedDescription(), UIAlertControllerStyleAlert);
        alert->addAction(UIAlertAction::actionWithTitle_style_handler(
            NSBundle::mainBundle()->localizedStringForKey_value_table("OK", "", ""), UIAlertActionStyleCancel, nullptr));
        if (auto root = keyRootController()) root->presentViewController_animated_completion(alert, true, nullptr);
    });
    if (auto root = keyRootController()) root->presentViewController_animated_completion(store, true, nullptr);
}
