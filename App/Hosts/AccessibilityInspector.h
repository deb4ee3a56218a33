#pragma once

#include <string>
#include <vector>

#include "UIKit/Accessibility/UIAccessibility.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"

class UIWindow;

// The headless host's screen reader: reads the key window as a screen reader does and writes what
// it read, as text or JSON; activates, escapes and scrolls as its gestures do. While one exists the
// platform reports a screen reader running. Main thread.
class AccessibilityInspector {
public:
    AccessibilityInspector();
    ~AccessibilityInspector();
    AccessibilityInspector(const AccessibilityInspector&) = delete;
    AccessibilityInspector& operator=(const AccessibilityInspector&) = delete;

    // One line per element, indented by depth:
    //   "7:05 PM" [button] value="..." hint="..." id=... @ x,y wxh
    // then one line per notification posted since the last dump.
    static std::string textDump(const std::vector<UIAccessibilityReadElement>& elements,
                                const std::vector<UIAccessibilityPostedNotification>& notifications);
    // {"elements": [{label, value, hint, traits, frame, identifier, depth}], "notifications": [...]}
    static std::string jsonDump(const std::vector<UIAccessibilityReadElement>& elements,
                                const std::vector<UIAccessibilityPostedNotification>& notifications);

    // Reads the key window and writes the dump to `path` (JSON when it ends in ".json"), or to
    // standard output when `path` is empty. Takes the notifications posted since the last dump.
    bool dump(const std::string& path, std::string* error = nullptr);
    // The dump as text or JSON, without writing it.
    std::string dumpString(bool json);

    // The first element in reading order whose label is `label`: double-tapped. `tap` taps in a
    // window when the element does not activate itself.
    bool activate(const std::string& label, const UIAccessibilityTapFunction& tap, std::string* error = nullptr);
    // Whether an element of the screen reads `label`.
    bool reads(const std::string& label) const;
    bool escape(std::string* error = nullptr);
    bool scroll(UIAccessibilityScrollDirection direction, std::string* error = nullptr);
};
