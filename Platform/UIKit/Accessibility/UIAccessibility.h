#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/Value.h"

class NSObject;

// What a screen reader asks of anything it can speak: views (UIView) and the elements that stand
// for parts of a view (UIAccessibilityElement). Each member asks the method table first, so the
// accessibility layer's categories can replace it at run time (docs/accessibility.md).
using UIAccessibilityTraits = uint64_t;

// The public traits.
inline constexpr UIAccessibilityTraits UIAccessibilityTraitNone = 0;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitButton = 1 << 0;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitLink = 1 << 1;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitImage = 1 << 2;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitSelected = 1 << 3;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitPlaysSound = 1 << 4;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitKeyboardKey = 1 << 5;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitStaticText = 1 << 6;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitSummaryElement = 1 << 7;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitNotEnabled = 1 << 8;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitUpdatesFrequently = 1 << 9;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitSearchField = 1 << 10;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitStartsMediaSession = 1 << 11;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitAdjustable = 1 << 12;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitAllowsDirectInteraction = 1 << 13;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitCausesPageTurn = 1 << 14;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitHeader = 1 << 16;
// Private bits: a spacer between elements, a container that passes touches to what it holds, an
// item of a menu.
inline constexpr UIAccessibilityTraits UIAccessibilityTraitSpacer = uint64_t{1} << 34;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitTouchContainer = uint64_t{1} << 45;
inline constexpr UIAccessibilityTraits UIAccessibilityTraitMenuItem = uint64_t{1} << 52;

// The names of the traits set in `traits`, lowest bit first ("button", "selected", "bit34" for a bit
// without a name), for the inspector and tests.
std::vector<std::string> UIAccessibilityTraitNames(UIAccessibilityTraits traits);

enum UIAccessibilityScrollDirection {
    UIAccessibilityScrollDirectionRight = 1,
    UIAccessibilityScrollDirectionLeft = 2,
    UIAccessibilityScrollDirectionUp = 3,
    UIAccessibilityScrollDirectionDown = 4,
    UIAccessibilityScrollDirectionNext = 5,
    UIAccessibilityScrollDirectionPrevious = 6,
};

class UIAccessibilityProtocol {
public:
    virtual ~UIAccessibilityProtocol() = default;

    virtual bool isAccessibilityElement() const = 0;
    virtual std::string accessibilityLabel() const = 0;
    virtual std::string accessibilityHint() const = 0;
    virtual std::string accessibilityValue() const = 0;
    virtual UIAccessibilityTraits accessibilityTraits() const = 0;
    // In screen (window) coordinates.
    virtual CGRect accessibilityFrame() const = 0;
    virtual std::string accessibilityIdentifier() const = 0;
    // Where a double tap lands: the frame's centre unless set.
    virtual CGPoint accessibilityActivationPoint() const = 0;
    virtual bool accessibilityElementsHidden() const = 0;
    // A modal view hides its siblings from the reader.
    virtual bool accessibilityViewIsModal() const = 0;

    // --- Containers: an object that is not an element itself may stand for a list of elements ---
    virtual int64_t accessibilityElementCount() const = 0;
    virtual std::shared_ptr<NSObject> accessibilityElementAtIndex(int64_t index) const = 0;
    // -1 when `element` is not one of them.
    virtual int64_t indexOfAccessibilityElement(const NSObject* element) const = 0;
    // The object holding this one: an element's container, a view's superview.
    virtual NSObject* accessibilityContainer() const = 0;

    // --- Actions: each answers true when it did something ---
    // A double tap; false leaves the reader to tap at the activation point.
    virtual bool accessibilityActivate() = 0;
    // The two-finger scrub: close what is shown.
    virtual bool accessibilityPerformEscape() = 0;
    // Three-finger swipes: show the next page in that direction.
    virtual bool accessibilityScroll(UIAccessibilityScrollDirection direction) = 0;
    // Brings the element into view in whatever scrolls it; false when nothing scrolled.
    virtual bool accessibilityScrollToVisible() = 0;
    virtual void accessibilityElementDidBecomeFocused() = 0;
};

// The accessibility side of an object, or nullptr for objects that have none.
UIAccessibilityProtocol* UIAccessibilityOf(NSObject* object);
const UIAccessibilityProtocol* UIAccessibilityOf(const NSObject* object);

// ---- Notifications

using UIAccessibilityNotifications = uint32_t;
inline constexpr UIAccessibilityNotifications UIAccessibilityScreenChangedNotification = 1000;
inline constexpr UIAccessibilityNotifications UIAccessibilityLayoutChangedNotification = 1001;
inline constexpr UIAccessibilityNotifications UIAccessibilityAnnouncementNotification = 1008;
inline constexpr UIAccessibilityNotifications UIAccessibilityPageScrolledNotification = 1009;
// Private: moves the reader to the element given as argument.
inline constexpr UIAccessibilityNotifications UIAccessibilityMoveToElementNotification = 1020;

// One posted notification: its number, the argument (an element, a string or null) and the
// argument's text (a string as it is, an element's label, else its class name).
struct UIAccessibilityPostedNotification {
    UIAccessibilityNotifications notification = 0;
    Value argument;
    std::string argumentText;
};

// Tells the reader that the screen, a layout or a page changed, or speaks an announcement. The
// notification is kept for the inspector and sent to every observer (the desktop bridge). Main
// thread.
void UIAccessibilityPostNotification(UIAccessibilityNotifications notification, const Value& argument = Value());
// The notifications posted since the last call (at most the last 256), oldest first.
std::vector<UIAccessibilityPostedNotification> UIAccessibilityTakePostedNotifications();
// A short name for the inspector: "screen-changed", "layout-changed", "announcement", "page-scrolled",
// "move-to-element", else the number.
std::string UIAccessibilityNotificationName(UIAccessibilityNotifications notification);

using UIAccessibilityNotificationObserver = std::function<void(const UIAccessibilityPostedNotification&)>;
// Registers an observer of posted notifications; answers a token for removing it.
uint64_t UIAccessibilityAddNotificationObserver(UIAccessibilityNotificationObserver observer);
void UIAccessibilityRemoveNotificationObserver(uint64_t token);

// ---- The screen reader

// True while a reader is attached: the inspector of the headless host or the desktop bridge.
bool UIAccessibilityIsVoiceOverRunning();
// Readers attach while they run; the count goes back down when they detach.
void UIAccessibilityAttachReader();
void UIAccessibilityDetachReader();
