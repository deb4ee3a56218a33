#pragma once

#include <string>

#include "UIKit/UIViewController.h"

// Orientation and size-class questions, the backdrop group name, and a printable controller tree.
namespace UIViewController_QVAdditions {
// The device's orientation when it is one of portrait, upside down, landscape left or right; else
// the controller's interfaceOrientation.
UIInterfaceOrientation QVDeviceOrientation(const UIViewController& controller);
bool isSupportedInterfaceOrientation(const UIViewController& controller, UIInterfaceOrientation orientation);
// The orientation when supported; else the device's when supported; else the first supported of
// portrait, landscape right, landscape left, upside down; else portrait.
UIInterfaceOrientation preferredInterfaceOrientationGivenOrientation(const UIViewController& controller,
                                                                     UIInterfaceOrientation orientation);
bool isHorizontallySpecified(const UIViewController& controller);
bool isHorizontallyCompact(const UIViewController& controller);
bool isHorizontallyRegular(const UIViewController& controller);
bool isVerticallySpecified(const UIViewController& controller);
bool isVerticallyCompact(const UIViewController& controller);
bool isVerticallyRegular(const UIViewController& controller);
// "<Class:0x...> Backdrop Group".
std::string _backdropBarGroupName(const UIViewController& controller);
// Worked out on the first call and kept with the controller, so it never changes afterwards.
std::string backdropGroupName(UIViewController& controller);
// The controller's description, then each child's tree, one more tab in at each level.
std::string recursiveDescription(const UIViewController& controller);
} // namespace UIViewController_QVAdditions

namespace UIApplication_QVViewControllerAdditions {
// The tree of the key window's root view controller ("" without one).
std::string debugVCHierarchyDescription();
} // namespace UIApplication_QVViewControllerAdditions
