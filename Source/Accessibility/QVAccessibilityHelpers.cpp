/*
 * Gives the accessibility categories their common tools: tags and values attached to objects, key
 * reads that do not raise, tree searches and spoken text. The tree searches rest on two walkers,
 * one outwards and one downwards, which take a test; the named lookups only supply that test. A
 * duration is composed from the number formatting and the string table here, so a change to either
 * also changes what is spoken for times. Null objects yield empty results, which lets callers
 * chain these functions without checks.
 */
#include "Accessibility/QVAccessibilityHelpers.h"

#include <cmath>
#include <vector>

#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNumberFormatter.h"
#include "Foundation/NSString.h"
#include "ObjC/AssociatedObjects.h"
#include "System/PerThread.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UIView.h"
#include "Utilities/QVLogger.h"

namespace {

// Only the address of this constant is used, as the association key; its value is never read.
const char kQVAXIdentificationKey = 0;

// Keyed storage lives in one associated dictionary per object, keyed by the key itself (two keys
// never share a slot because their hashes agree).
const char kQVAXStorageKey = 0;

// Builds the string table key for a duration from the parts present: 1 hour, 0 minutes and 5
// seconds give "hours.singular.seconds.plural". Zero seconds with secondsAlone give
// "seconds.plural". The conditions must stay the same as those that fill the numbers in
// QVAXDurationDescription, or the format would not fit its arguments.
std::string joinedDurationKey(int64_t hours, int64_t minutes, int64_t seconds, bool secondsAlone) {
    auto part = [](const char* unit, int64_t n) { return std::string(unit) + (n == 1 ? ".singular" : ".plural"); };
    std::vector<std::string> parts;
    if (hours > 0) parts.push_back(part("hours", hours));
    if (minutes > 0) parts.push_back(part("minutes", minutes));
    if (seconds > 0 || secondsAlone) parts.push_back(part("seconds", seconds));
    std::string key;
    for (const auto& p : parts) key += (key.empty() ? "" : ".") + p;
    return key;
}

}  // namespace

std::string qvaxIdentification(const NSObject* object) {
    if (!object) return {};
    const Value value = objc_getAssociatedObject(object, &kQVAXIdentificationKey);
    const auto text = value.asString();
    return text ? std::string(*text) : std::string();
}

void qvaxSetIdentification(const NSObject* object, std::string identification) {
    if (!object) return;
    objc_setAssociatedObject(object, &kQVAXIdentificationKey,
                             identification.empty() ? Value() : Value(std::move(identification)),
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

void qvaxStorageSetRetainedValue_forKey(const NSObject* object, const Value& value, std::string_view key) {
    if (!object) return;
    // The first value stored on an object also creates its dictionary; later ones extend the
    // dictionary already there, so other keys survive.
    Value storage = objc_getAssociatedObject(object, &kQVAXStorageKey);
    if (!storage.isDictionary()) storage = Value::dictionary({});
    storage.set(std::string(key), value);
    objc_setAssociatedObject(object, &kQVAXStorageKey, storage, OBJC_ASSOCIATION_RETAIN);
}

Value qvaxStorageValueForKey(const NSObject* object, std::string_view key) {
    if (!object) return {};
    const Value storage = objc_getAssociatedObject(object, &kQVAXStorageKey);
    return storage.isDictionary() ? storage[key] : Value();
}

Value qvaxValueForKey(const NSObject* object, std::string_view key) {
    if (!object) return {};
    try {
        return object->valueForKey(key);
    } catch (const NSException&) {
        return {};
    }
}

Value qvaxValueForKeyPath(const NSObject* object, std::string_view keyPath) {
    if (!object) return {};
    try {
        return object->valueForKeyPath(keyPath);
    } catch (const NSException&) {
        return {};
    }
}

bool qvaxBoolForKey(const NSObject* object, std::string_view key) {
    const Value value = qvaxValueForKey(object, key);
    return value.isNumber() && value.boolValue();
}

NSObject* _qvaxFindAncestor(const NSObject* object, const std::function<bool(NSObject*)>& test) {
    const UIAccessibilityProtocol* ax = UIAccessibilityOf(object);
    NSObject* ancestor = ax ? ax->accessibilityContainer() : nullptr;
    // The guard stops after 256 containers, so containers that refer to each other in a ring end
    // in nullptr instead of an endless loop.
    for (int guard = 0; ancestor && guard < 256; ++guard) {
        if (test(ancestor)) return ancestor;
        const UIAccessibilityProtocol* next = UIAccessibilityOf(ancestor);
        ancestor = next ? next->accessibilityContainer() : nullptr;
    }
    return nullptr;
}

// Returns the ancestor itself when it is found, so the result also serves as a yes or no. A null
// ancestor never matches, because the walker tests only non-null containers.
NSObject* qvaxElementIsAncestor(const NSObject* object, const NSObject* ancestor) {
    return _qvaxFindAncestor(object, [ancestor](NSObject* candidate) { return candidate == ancestor; });
}

NSObject* qvaxAncestorIsKindOf(const NSObject* object, const ObjCClass* cls) {
    if (!cls) return nullptr;
    return _qvaxFindAncestor(object, [cls](NSObject* candidate) { return candidate->isKindOfClass(cls); });
}

std::shared_ptr<NSObject> _accessibilityFindDescendant(const std::shared_ptr<NSObject>& object,
                                                       const std::function<bool(NSObject*)>& test) {
    // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. It holds
    // shared pointers, which keep waiting elements alive while the test runs.
    std::vector<std::shared_ptr<NSObject>> stack;
    if (object) stack.push_back(object);
    while (!stack.empty()) {
        std::shared_ptr<NSObject> current = std::move(stack.back());
        stack.pop_back();
        if (test(current.get())) return current;
        const UIAccessibilityProtocol* ax = UIAccessibilityOf(current.get());
        const int64_t count = ax ? ax->accessibilityElementCount() : 0;
        if (count >= 1) {
            // Pushed from last to first because the stack pops the newest: three elements go in as
            // 2, 1, 0, and element 0 is searched with all below it before element 1. Null elements
            // are skipped.
            for (int64_t i = count - 1; i >= 0; --i)
                if (auto element = ax->accessibilityElementAtIndex(i)) stack.push_back(std::move(element));
        } else if (auto* view = dynamic_cast<const UIView*>(current.get())) {
            const auto& subviews = view->subviews();
            for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) stack.push_back(*it);
        }
    }
    return nullptr;
}

std::shared_ptr<NSObject> qvaxDescendentOfType(const std::shared_ptr<NSObject>& object, const ObjCClass* cls) {
    if (!cls) return nullptr;
    return _accessibilityFindDescendant(object, [cls](NSObject* candidate) { return candidate->isKindOfClass(cls); });
}

// The starting object is tested too, so an object that is itself an accessibility element is
// returned at once.
std::shared_ptr<NSObject> qvaxUnignoredDescendant(const std::shared_ptr<NSObject>& object) {
    return _accessibilityFindDescendant(object, [](NSObject* candidate) {
        const UIAccessibilityProtocol* ax = UIAccessibilityOf(candidate);
        return ax && ax->isAccessibilityElement();
    });
}

std::string QVAXStringForVariables(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

std::optional<std::string> QVAXLocString(std::string_view key) {
    // Allocated once and never freed, so the bundle stays usable even while other static objects
    // are being destroyed.
    static const auto& bundle = *new std::shared_ptr<NSBundle>(NSBundle::mainBundle());
    if (!bundle) return std::nullopt;
    std::string text = bundle->localizedStringForKey_value_table(key, {}, "QVAccessibility");
    // The bundle answers an unknown key with the key itself, so equality means there is no entry.
    // A translation spelled exactly like its key therefore counts as missing too.
    if (text.empty() || text == key) return std::nullopt;
    return text;
}

std::string QVAccessibilityLocalizedNumber(double number) {
    MB_PER_THREAD(thread_local const std::unique_ptr<NSNumberFormatter> formatter = [] {
        auto f = std::make_unique<NSNumberFormatter>();
        f->setNumberStyle(NSNumberFormatterDecimalStyle);
        return f;
    }();)
    return formatter->stringFromNumber(number);
}

std::string QVAccessibilityLocalizedNumberWithoutGroupingSeparator(double number) {
    // A separate formatter from the one above, so switching grouping off here does not change the
    // numbers formatted there.
    MB_PER_THREAD(thread_local const std::unique_ptr<NSNumberFormatter> formatter = [] {
        auto f = std::make_unique<NSNumberFormatter>();
        f->setNumberStyle(NSNumberFormatterDecimalStyle);
        f->setUsesGroupingSeparator(false);
        return f;
    }();)
    return formatter->stringFromNumber(number);
}

std::string QVAXFormatInteger(int64_t number) { return QVAccessibilityLocalizedNumber(static_cast<double>(number)); }

// The percent style multiplies by 100, so callers pass a fraction: 0.256 with one digit is about
// 25.6 percent. A negative digit count is treated as zero.
std::string QVAXFormatPercentage(double fraction, int maximumFractionDigits) {
    // Per thread, like the number formatters above: the fraction digits are set on every call.
    MB_PER_THREAD(thread_local const std::unique_ptr<NSNumberFormatter> formatter = [] {
        auto f = std::make_unique<NSNumberFormatter>();
        f->setNumberStyle(NSNumberFormatterPercentStyle);
        return f;
    }();)
    formatter->setMaximumFractionDigits(std::max(0, maximumFractionDigits));
    return formatter->stringFromNumber(fraction);
}

std::string QVAXDurationDescription(double seconds) {
    // Negative, infinite and not-a-number durations are spoken as nothing rather than converted.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Converting a double beyond the int64_t range is undefined, so values from 9.2e18 up, just
    // under that limit, are replaced by INT64_MAX.
    const int64_t total = seconds >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::floor(seconds));
    // For 3725.9 seconds the total is 3725: 1 hour, 125 left over, which is 2 minutes and 5
    // seconds.
    const int64_t hours = total / 3600, minutes = (total % 3600) / 60, rest = total % 60;
    std::vector<std::string> numbers;
    if (hours > 0) numbers.push_back(QVAccessibilityLocalizedNumber(static_cast<double>(hours)));
    if (minutes > 0) numbers.push_back(QVAccessibilityLocalizedNumber(static_cast<double>(minutes)));
    // Under a minute the seconds are kept even when zero, so there is at least one number: 0 is
    // spoken as "0" seconds, while 60 gives only one minute.
    if (rest > 0 || total < 60) numbers.push_back(QVAccessibilityLocalizedNumber(static_cast<double>(rest)));
    const std::string key = joinedDurationKey(hours, minutes, rest, total < 60);
    const std::optional<std::string> format = QVAXLocString(key);
    // Without a translated format the bare numbers are still spoken, such as "1 2 5" for the
    // example above.
    if (!format) {
        std::string joined;
        for (const auto& n : numbers) joined += (joined.empty() ? "" : " ") + n;
        return joined;
    }
    // There are one to three numbers here, so the default case is exactly three. Each translated
    // format must take as many arguments as its key names parts, in the order hours, minutes,
    // seconds.
    switch (numbers.size()) {
    case 1: return NSString::stringWithFormat(*format, numbers[0]);
    case 2: return NSString::stringWithFormat(*format, numbers[0], numbers[1]);
    default: return NSString::stringWithFormat(*format, numbers[0], numbers[1], numbers[2]);
    }
}

// An exception ends the block midway: what it did before stays done, and the caller continues as
// after a normal return. An empty function is ignored.
void QVAXPerformSafeBlock(const std::function<void()>& block) {
    if (!block) return;
    try {
        block();
    } catch (const NSException& exception) {
        std::string stack;
        for (const auto& symbol : exception.callStackSymbols()) stack += (stack.empty() ? "" : "\n") + symbol;
        QV_LOG("Caught exception '%@' while performing safe block; reason: '%@'. Stacktrace: %@.", exception.name(),
               exception.reason(), stack);
    }
}

CGRect QVAXFrameFromBounds(CGRect rect, const UIView* view) {
    if (!view) return CGRectZero;
    return UIAccessibilityConvertFrameToScreenCoordinates(rect, view);
}

CGRect QVAXFrameToBounds(CGRect rect, const UIView* view) {
    if (!view) return CGRectZero;
    // Without a window the caller's rectangle is dropped and the zero rectangle is converted in
    // its place.
    if (!view->window()) return view->convertRect_fromView(CGRectZero, nullptr);
    return view->convertRect_fromView(rect, nullptr);
}
