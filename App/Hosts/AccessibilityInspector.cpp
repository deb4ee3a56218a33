/*
 * Reads the screen through the platform's accessibility reader, and writes out what was read or
 * acts on it. A dump takes one reading together with the pending notifications and formats both as
 * text or JSON. Activation and label checks take a reading of their own at each call, so no
 * elements are kept from one call to the next. The constructor attaches a reader and the
 * destructor detaches it; calls that fail answer false and hand their reason to `setError`.
 */
#include "Hosts/AccessibilityInspector.h"

#include <cmath>
#include <cstdio>

#include "Foundation/NSData.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSObject.h"
#include "Hosts/HostSupport.h"
#include "UIKit/UIWindow.h"

using host_support::setError;

namespace {

// Whole points as integers, fractions with up to two digits.
std::string inspectorNumber(CGFloat v) {
    // NaN and infinity print as 0, so a broken frame still gives a line of the usual form.
    if (!std::isfinite(v)) return "0";
    char text[32];
    // Values closer than 0.005 to a whole number drop their fraction: 12.004 prints as "12", while
    // 12.5 prints as "12.50".
    if (std::fabs(v - std::round(v)) < 0.005) std::snprintf(text, sizeof text, "%.0f", std::round(v));
    else std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Quotes and backslashes get a backslash before them and a line break becomes the two characters
// \n, so a label of several lines still takes one line of the dump.
std::string inspectorQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

Value inspectorFrame(CGRect frame) {
    // Rounds to hundredths, so 10.126 becomes 10.13. JSON has no way to write NaN or infinity,
    // which become 0.
    auto number = [](CGFloat v) { return Value(std::isfinite(v) ? std::round(v * 100) / 100 : 0.0); };
    return Value::dictionary({{"x", number(frame.origin.x)},
                              {"y", number(frame.origin.y)},
                              {"width", number(frame.size.width)},
                              {"height", number(frame.size.height)}});
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The length is compared first: with a text shorter than the suffix, the unsigned subtraction
    // would wrap round to a huge position.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Attach and detach pair up over the object's life. The header forbids copying, since a copy would
// detach a second time for one attach.
AccessibilityInspector::AccessibilityInspector() { UIAccessibilityAttachReader(); }
AccessibilityInspector::~AccessibilityInspector() { UIAccessibilityDetachReader(); }

std::string AccessibilityInspector::textDump(const std::vector<UIAccessibilityReadElement>& elements,
                                             const std::vector<UIAccessibilityPostedNotification>& notifications) {
    std::string out;
    for (const auto& e : elements) {
        // Two spaces for each level, so depth 2 indents by four. A negative depth counts as 0, as
        // the cast to an unsigned size would otherwise ask for an enormous string.
        std::string line(static_cast<size_t>(std::max(0, e.depth)) * 2, ' ');
        line += inspectorQuoted(e.label);
        std::string traits;
        for (const auto& name : UIAccessibilityTraitNames(e.traits)) traits += (traits.empty() ? "" : ",") + name;
        if (!traits.empty()) line += " [" + traits + "]";
        if (!e.value.empty()) line += " value=" + inspectorQuoted(e.value);
        if (!e.hint.empty()) line += " hint=" + inspectorQuoted(e.hint);
        if (!e.identifier.empty()) line += " id=" + inspectorQuoted(e.identifier);
        line += " @ " + inspectorNumber(e.frame.origin.x) + "," + inspectorNumber(e.frame.origin.y) + " " +
                inspectorNumber(e.frame.size.width) + "x" + inspectorNumber(e.frame.size.height);
        out += line + "\n";
    }
    for (const auto& n : notifications) {
        out += "notification " + UIAccessibilityNotificationName(n.notification);
        if (!n.argumentText.empty()) out += " " + inspectorQuoted(n.argumentText);
        out += "\n";
    }
    return out;
}

std::string AccessibilityInspector::jsonDump(const std::vector<UIAccessibilityReadElement>& elements,
                                             const std::vector<UIAccessibilityPostedNotification>& notifications) {
    Value::Array list;
    for (const auto& e : elements) {
        Value::Array traits;
        for (const auto& name : UIAccessibilityTraitNames(e.traits)) traits.push_back(Value(name));
        // Unlike the text dump, empty values, hints and identifiers are written too, so each
        // element has the same seven keys.
        list.push_back(Value::dictionary({{"label", Value(e.label)},
                                          {"value", Value(e.value)},
                                          {"hint", Value(e.hint)},
                                          {"traits", Value(std::move(traits))},
                                          {"frame", inspectorFrame(e.frame)},
                                          {"identifier", Value(e.identifier)},
                                          {"depth", Value(static_cast<int64_t>(e.depth))}}));
    }
    Value::Array posted;
    for (const auto& n : notifications)
        posted.push_back(Value::dictionary({{"name", Value(UIAccessibilityNotificationName(n.notification))},
                                            {"argument", Value(n.argumentText)}}));
    const Value document = Value::dictionary({{"elements", Value(std::move(list))}, {"notifications", Value(std::move(posted))}});
    // Sorted keys keep two dumps of the same screen comparable line by line. If serialization
    // fails, the result is an empty JSON object.
    return NSJSONSerialization::stringWithJSONObject_options_error(
               document, NSJSONSerialization::NSJSONWritingPrettyPrinted | NSJSONSerialization::NSJSONWritingSortedKeys)
               .value_or("{}") +
           "\n";
}

std::string AccessibilityInspector::dumpString(bool json) {
    const auto elements = UIAccessibilityReadScreen();
    // Taking the notifications uses them up: a second dump lists just those posted after this one.
    const auto notifications = UIAccessibilityTakePostedNotifications();
    return json ? jsonDump(elements, notifications) : textDump(elements, notifications);
}

bool AccessibilityInspector::dump(const std::string& path, std::string* error) {
    // Checked before anything is read, so a refused dump leaves the pending notifications for the
    // next one.
    if (!UIWindow::keyWindow()) {
        setError(error, "there is no key window");
        return false;
    }
    // An empty path does not end in ".json", so standard output gets the text form.
    const std::string text = dumpString(endsWith(path, ".json"));
    if (path.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return true;
    }
    NSError writeError;
    if (!NSData::writeToFile_atomically(text, path, true, &writeError)) {
        setError(error, "cannot write the accessibility dump to " + path + ": " + writeError.localizedDescription());
        return false;
    }
    return true;
}

bool AccessibilityInspector::activate(const std::string& label, const UIAccessibilityTapFunction& tap,
                                      std::string* error) {
    for (const auto& element : UIAccessibilityReadScreen()) {
        // The whole label must match, case included. The first match decides: if it cannot be
        // activated the call fails, without trying a later element of the same label.
        if (element.label != label) continue;
        if (UIAccessibilityActivateElement(element.object, tap)) return true;
        setError(error, "the element \"" + label + "\" could not be activated");
        return false;
    }
    setError(error, "no element of the screen reads \"" + label + "\"");
    return false;
}

bool AccessibilityInspector::reads(const std::string& label) const {
    for (const auto& element : UIAccessibilityReadScreen()) {
        if (element.label == label) return true;
    }
    return false;
}

bool AccessibilityInspector::escape(std::string* error) {
    if (UIAccessibilityEscapeScreen()) return true;
    setError(error, "nothing on the screen answers the escape gesture");
    return false;
}

bool AccessibilityInspector::scroll(UIAccessibilityScrollDirection direction, std::string* error) {
    if (UIAccessibilityScrollScreen(direction)) return true;
    setError(error, "nothing on the screen scrolls that way");
    return false;
}
