#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "UIKit/UIDeviceSettings.h"


enum UIUserInterfaceSizeClass {
    UIUserInterfaceSizeClassUnspecified = 0,
    UIUserInterfaceSizeClassCompact = 1,
    UIUserInterfaceSizeClassRegular = 2,
};
enum UIUserInterfaceStyle {
    UIUserInterfaceStyleUnspecified = 0,
    UIUserInterfaceStyleLight = 1,
    UIUserInterfaceStyleDark = 2,
};

// The traits of a view's environment. Size classes follow from the window's size and the device's
// idiom (UIDeviceSettings): a tablet or TV is regular both ways; a phone is compact in width and regular in height when upright,
// compact both ways in landscape.
class UITraitCollection : public NSObject {
public:
    UITraitCollection(UIUserInterfaceIdiom idiom, UIUserInterfaceSizeClass horizontal, UIUserInterfaceSizeClass vertical,
                      CGFloat scale, UIUserInterfaceStyle style = UIUserInterfaceStyleLight)
        : idiom_(idiom), horizontal_(horizontal), vertical_(vertical), scale_(scale), style_(style) {}
    // The traits of a window of this size on this device.
    static std::shared_ptr<UITraitCollection> traitsForSize(CGSize size);

    UIUserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    UIUserInterfaceSizeClass horizontalSizeClass() const { return horizontal_; }
    UIUserInterfaceSizeClass verticalSizeClass() const { return vertical_; }
    CGFloat displayScale() const { return scale_; }
    UIUserInterfaceStyle userInterfaceStyle() const { return style_; }

    bool isEqual(const Value& other) const override;
    bool sameAs(const UITraitCollection& o) const {
        return idiom_ == o.idiom_ && horizontal_ == o.horizontal_ && vertical_ == o.vertical_ && scale_ == o.scale_ &&
               style_ == o.style_;
    }

private:
    UIUserInterfaceIdiom idiom_;
    UIUserInterfaceSizeClass horizontal_, vertical_;
    CGFloat scale_;
    UIUserInterfaceStyle style_;
};
using UITraitCollectionRef = std::shared_ptr<UITraitCollection>;
