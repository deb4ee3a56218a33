#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ObjC/Methods.h"
#include "UIKit/UIViewController.h"

class ObjCClass;
class QVViewControllerTransition;

// One vocabulary for parent and child relations on every view controller, on top of the platform's
// own containment (which every release this system runs on has, so nothing is emulated).
namespace UIViewController_QVViewControllerContaining {
std::shared_ptr<UIViewController> qv_parentViewController(const UIViewController& controller);
const std::vector<std::shared_ptr<UIViewController>>& qv_childViewControllers(const UIViewController& controller);
void qv_addChildViewController(UIViewController& controller, const std::shared_ptr<UIViewController>& child);
void qv_removeFromParentViewController(UIViewController& controller);
// Never to be called: raises NSInternalInconsistencyException (children leave through
// qv_removeFromParentViewController).
[[noreturn]] void qv_removeChildViewController(UIViewController& controller, const std::shared_ptr<UIViewController>& child);
// The topmost ancestor (the controller itself without a parent) presents or dismisses.
void qv_presentModalViewController_animated(UIViewController& controller, const std::shared_ptr<UIViewController>& modal,
                                            bool animated);
void qv_dismissModalViewControllerAnimated(UIViewController& controller, bool animated);
// Whether instances of the class may hold children: yes, except navigation and tab bar controllers
// (and their subclasses), which manage their children themselves.
bool canHostChildViewControllers(const ObjCClass* cls);
// The transition slot; only QVViewController stores one (others answer nullptr and ignore a set).
std::shared_ptr<QVViewControllerTransition> transitionItem(const UIViewController& controller);
void setTransitionItem(UIViewController& controller, std::shared_ptr<QVViewControllerTransition> item);
} // namespace UIViewController_QVViewControllerContaining

// Forwards to the platform's appearance and orientation calls.
namespace UIViewController_SPI {
void spi_beginAppearanceTransition_animated(UIViewController& controller, bool isAppearing, bool animated);
void spi_endAppearanceTransition(UIViewController& controller);
void spi_cancelBeginAppearanceTransition(UIViewController& controller);
// Sets the status bar's orientation, which view controllers answer as their interfaceOrientation.
void spi_setInterfaceOrientation(UIViewController& controller, UIInterfaceOrientation orientation);
} // namespace UIViewController_SPI

// A method of a runtime method list: its selector and implementation.
using QVMethodDescription = std::pair<std::string, objc::IMP>;

// Whether one of the first `count` methods of the list has the method's selector (false for no
// method or a count of 0).
bool methodListContainsMethod(const QVMethodDescription* list, unsigned count, const QVMethodDescription* method);
// An assertion failure "<class> instances must respond to selector <selector>" for the first of
// the `count` selectors that instances of the class have no method for (installed ones, inherited
// included).
void assertInstancesRespondToSelectors(const ObjCClass* cls, const std::string* selectors, unsigned count);
