/*
 * Answers three kinds of question about a view controller: which interface orientation to use,
 * which size classes it has, and how to name and print it. The orientation choice asks the
 * controller about each candidate in turn and falls back on the device's position. The backdrop
 * group name is built from the controller's class and address, then stored on the controller as an
 * associated object. The tree description calls itself for the children, gathered through the
 * containment functions, and indents their text; the debug entry point starts it at the key
 * window's root.
 */
#include "ViewControllers/UIViewController+QVAdditions.h"

#include <cstdio>
#include <vector>

#include "Foundation/NSString.h"
#include "ObjC/AssociatedObjects.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIWindow.h"
#include "ViewControllers/ViewControllerContaining/UIViewController+QVViewControllerContaining.h"

namespace UIViewController_QVAdditions {

UIInterfaceOrientation QVDeviceOrientation(const UIViewController& controller) {
    const auto device = UIDevice::currentDevice()->orientation();
    // The range check keeps out unknown, face up and face down, which have no interface
    // counterpart. The cast keeps the number, and UIKit numbers the two landscapes crosswise:
    // device landscape left (3) becomes interface landscape right (3).
    if (device >= UIDeviceOrientationPortrait && device <= UIDeviceOrientationLandscapeRight)
        return static_cast<UIInterfaceOrientation>(device);
    return controller.interfaceOrientation();
}

bool isSupportedInterfaceOrientation(const UIViewController& controller, UIInterfaceOrientation orientation) {
    return controller.shouldAutorotateToInterfaceOrientation(orientation);
}

UIInterfaceOrientation preferredInterfaceOrientationGivenOrientation(const UIViewController& controller,
                                                                     UIInterfaceOrientation orientation) {
    if (isSupportedInterfaceOrientation(controller, orientation)) return orientation;
    const UIInterfaceOrientation device = QVDeviceOrientation(controller);
    if (isSupportedInterfaceOrientation(controller, device)) return device;
    for (auto candidate : {UIInterfaceOrientationPortrait, UIInterfaceOrientationLandscapeRight, UIInterfaceOrientationLandscapeLeft,
                           UIInterfaceOrientationPortraitUpsideDown})
        if (isSupportedInterfaceOrientation(controller, candidate)) return candidate;
    return UIInterfaceOrientationPortrait;
}

// With an unspecified size class, both the compact and the regular test answer false, so "not
// compact" does not imply "regular".
bool isHorizontallySpecified(const UIViewController& c) { return c.traitCollection()->horizontalSizeClass() != UIUserInterfaceSizeClassUnspecified; }
bool isHorizontallyCompact(const UIViewController& c) { return c.traitCollection()->horizontalSizeClass() == UIUserInterfaceSizeClassCompact; }
bool isHorizontallyRegular(const UIViewController& c) { return c.traitCollection()->horizontalSizeClass() == UIUserInterfaceSizeClassRegular; }
bool isVerticallySpecified(const UIViewController& c) { return c.traitCollection()->verticalSizeClass() != UIUserInterfaceSizeClassUnspecified; }
bool isVerticallyCompact(const UIViewController& c) { return c.traitCollection()->verticalSizeClass() == UIUserInterfaceSizeClassCompact; }
bool isVerticallyRegular(const UIViewController& c) { return c.traitCollection()->verticalSizeClass() == UIUserInterfaceSizeClassRegular; }

std::string _backdropBarGroupName(const UIViewController& controller) {
    return NSString::stringWithFormat("<%@:%p> Backdrop Group", controller.className(), static_cast<const void*>(&controller));
}

namespace {
// The key is this variable's address, not its value, so reads and writes must both use this one
// variable.
const char kBackdropGroupNameKey = 0;
} // namespace

std::string backdropGroupName(UIViewController& controller) {
    Value stored = objc_getAssociatedObject(&controller, &kBackdropGroupNameKey);
    // Before the first store the value is no string, and the code goes on to build the name.
    if (stored.isString()) return stored.stringValue();
    // The bars here keep no backdrop groups of their own to ask, so the controller's own name serves.
    std::string name = _backdropBarGroupName(controller);
    objc_setAssociatedObject(&controller, &kBackdropGroupNameKey, Value(name), OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    return name;
}

namespace {
bool holdsMoreThanWhiteSpace(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\v\f") != std::string::npos;
}
} // namespace

// Each level indents the whole text of its children by one tab, so depth adds up on the way back.
// For A holding B holding C, B returns "B\n\tC"; A splits that into "B" and "\tC" and returns
// "A\n\tB\n\t\tC".
std::string recursiveDescription(const UIViewController& controller) {
    std::string result = controller.description();
    const auto& children = UIViewController_QVViewControllerContaining::qv_childViewControllers(controller);
    std::string joined;
    for (size_t i = 0; i < children.size(); ++i) {
        joined += recursiveDescription(*children[i]);
        if (i + 1 < children.size()) joined += "\n";
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = joined.find('\n', start);
        // The last piece is stored before the loop ends, so without children the list holds one
        // empty piece, which the blank test below drops.
        pieces.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string indented;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!holdsMoreThanWhiteSpace(pieces[i])) continue;
        indented += "\t" + pieces[i];
        if (i + 1 < pieces.size()) indented += "\n";
    }
    // A controller without children adds no line break, so its result is its bare description.
    if (holdsMoreThanWhiteSpace(indented)) result += "\n" + indented;
    return result;
}

} // namespace UIViewController_QVAdditions

namespace UIApplication_QVViewControllerAdditions {
std::string debugVCHierarchyDescription() {
    UIWindow* window = UIWindow::keyWindow();
    if (!window || !window->rootViewController()) return "";
    return UIViewController_QVAdditions::recursiveDescription(*window->rootViewController());
}
} // namespace UIApplication_QVViewControllerAdditions
