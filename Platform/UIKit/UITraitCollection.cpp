/*
 * Derives size classes from the device idiom and, except on a tablet or TV, from the window's
 * shape, with the scale taken from the main screen.
 */
#include "UIKit/UITraitCollection.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(UITraitCollection, NSObject);

std::shared_ptr<UITraitCollection> UITraitCollection::traitsForSize(CGSize size) {
    const UIUserInterfaceIdiom idiom = UIDeviceSettings::idiom();
    const CGFloat scale = UIScreen::mainScreen()->scale();
    if (idiom == UIUserInterfaceIdiomPad || idiom == UIUserInterfaceIdiomTV)
        return std::make_shared<UITraitCollection>(idiom, UIUserInterfaceSizeClassRegular, UIUserInterfaceSizeClassRegular,
                                                   scale);
    // A square window counts as upright: 320 by 320 gives a regular height, 568 by 320 a compact
    // one.
    const bool landscape = size.width > size.height;
    return std::make_shared<UITraitCollection>(idiom, UIUserInterfaceSizeClassCompact,
                                               landscape ? UIUserInterfaceSizeClassCompact : UIUserInterfaceSizeClassRegular,
                                               scale);
}

bool UITraitCollection::isEqual(const Value& other) const {
    auto o = other.asObject<UITraitCollection>();
    // An object of another class, or none, fails the cast and compares unequal.
    return o && sameAs(*o);
}
