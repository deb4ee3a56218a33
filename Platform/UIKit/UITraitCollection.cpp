#include "UIKit/UITraitCollection.h"

#include <cstdlib>
#include <cstring>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(UITraitCollection, NSObject);

namespace {
UIUserInterfaceIdiom& idiomSetting() {
    static UIUserInterfaceIdiom idiom = [] {
        const char* v = std::getenv("MB_DEVICE_IDIOM");
        return v && (std::strcmp(v, "pad") == 0 || std::strcmp(v, "tablet") == 0) ? UIUserInterfaceIdiomPad
                                                                                   : UIUserInterfaceIdiomPhone;
    }();
    return idiom;
}
} // namespace

UIUserInterfaceIdiom UITraitCollectionDeviceIdiom() { return idiomSetting(); }
void UITraitCollectionSetDeviceIdiom(UIUserInterfaceIdiom idiom) { idiomSetting() = idiom; }

std::shared_ptr<UITraitCollection> UITraitCollection::traitsForSize(CGSize size) {
    const UIUserInterfaceIdiom idiom = UITraitCollectionDeviceIdiom();
    const CGFloat scale = UIScreen::mainScreen()->scale();
    if (idiom == UIUserInterfaceIdiomPad)
        return std::make_shared<UITraitCollection>(idiom, UIUserInterfaceSizeClassRegular, UIUserInterfaceSizeClassRegular,
                                                   scale);
    const bool landscape = size.width > size.height;
    return std::make_shared<UITraitCollection>(idiom, UIUserInterfaceSizeClassCompact,
                                               landscape ? UIUserInterfaceSizeClassCompact : UIUserInterfaceSizeClassRegular,
                                               scale);
}

bool UITraitCollection::isEqual(const Value& other) const {
    auto o = other.asObject<UITraitCollection>();
    return o && sameAs(*o);
}
