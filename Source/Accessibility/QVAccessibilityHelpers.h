#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSObject.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/Accessibility/UIAccessibility.h"

class UIView;

// What every safe category uses to read its target without depending on its declared interface,
// to search the accessibility tree, to tag objects and to build spoken text. Main thread, except
// the number formatting, which keeps one formatter per thread.

// The private traits and notifications the framework's categories combine with the public ones.
inline constexpr UIAccessibilityTraits QVAccessibilityTraitSpacer = UIAccessibilityTraitSpacer;
inline constexpr UIAccessibilityTraits QVAccessibilityTraitTouchContainer = UIAccessibilityTraitTouchContainer;
inline constexpr UIAccessibilityTraits QVAccessibilityTraitMenuItem = UIAccessibilityTraitMenuItem;
inline constexpr UIAccessibilityNotifications QVAccessibilityMoveToElementNotification =
    UIAccessibilityMoveToElementNotification;
inline constexpr char kQVAXScreenChangePopup[] = "AXScreenChangePopup";
inline constexpr char QVAccessibilityTokenLowPitch[] = "UIAccessibilityTokenLowPitch";
inline constexpr char kQVAXForceUpdateToken[] = "AXForceUpdateChange";
inline constexpr char QVAXDismissPopupNotification[] = "QVAXDismissPopupNotification";

// ---- Identification: one string tag per object, by which categories recognise views

std::string qvaxIdentification(const NSObject* object);
// An empty identification removes the tag.
void qvaxSetIdentification(const NSObject* object, std::string identification);

// ---- Keyed storage: values kept on an object under a key of the caller's (retained)

void qvaxStorageSetRetainedValue_forKey(const NSObject* object, const Value& value, std::string_view key);
Value qvaxStorageValueForKey(const NSObject* object, std::string_view key);

// ---- Guarded reads: a key or variable the object lacks answers null, NO or nullptr

// valueForKey / valueForKeyPath; null when the read raises NSException (an unknown key).
Value qvaxValueForKey(const NSObject* object, std::string_view key);
Value qvaxValueForKeyPath(const NSObject* object, std::string_view keyPath);
// YES only for a number (or boolean) that is true: NO for null, strings (even "YES") and NO.
bool qvaxBoolForKey(const NSObject* object, std::string_view key);
// The object's instance variable of exactly that name, read as T: nullptr when it has none or it
// holds another type.
template <class T>
T* qvaxIvarForKey(const NSObject* object, std::string_view name) {
    return object ? objc::ivar<T>(object, name) : nullptr;
}

// ---- The accessibility tree

// The first accessibility container, going outwards from the object's own, that passes the test.
NSObject* _qvaxFindAncestor(const NSObject* object, const std::function<bool(NSObject*)>& test);
NSObject* qvaxElementIsAncestor(const NSObject* object, const NSObject* ancestor);
NSObject* qvaxAncestorIsKindOf(const NSObject* object, const ObjCClass* cls);
// Depth first, in pre-order, the object itself first: a container's elements in index order (its
// subviews are not searched), else a view's subviews from the first to the last.
std::shared_ptr<NSObject> _accessibilityFindDescendant(const std::shared_ptr<NSObject>& object,
                                                       const std::function<bool(NSObject*)>& test);
std::shared_ptr<NSObject> qvaxDescendentOfType(const std::shared_ptr<NSObject>& object, const ObjCClass* cls);
std::shared_ptr<NSObject> qvaxUnignoredDescendant(const std::shared_ptr<NSObject>& object);

// ---- Spoken text

// The non-empty parts joined with ", ".
std::string QVAXStringForVariables(std::initializer_list<std::string_view> parts);
// The text of the key in the framework's "QVAccessibility" table; nullopt when it has none.
std::optional<std::string> QVAXLocString(std::string_view key);
// Decimal text in the current locale, with and without grouping separators.
std::string QVAccessibilityLocalizedNumber(double number);
std::string QVAccessibilityLocalizedNumberWithoutGroupingSeparator(double number);
std::string QVAXFormatInteger(int64_t number);
// 0.5 with 0 digits: "50%" in the current locale's form.
std::string QVAXFormatPercentage(double fraction, int maximumFractionDigits);
// A spoken duration: whole seconds split into the hours, minutes and seconds present.
std::string QVAXDurationDescription(double seconds);

// Runs the block; an NSException it raises is caught and logged in one line, others pass.
void QVAXPerformSafeBlock(const std::function<void()>& block);

// A rectangle of the view's coordinates in screen coordinates, and back.
CGRect QVAXFrameFromBounds(CGRect rect, const UIView* view);
CGRect QVAXFrameToBounds(CGRect rect, const UIView* view);
