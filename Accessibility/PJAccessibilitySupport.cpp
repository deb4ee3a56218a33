/*
 * Gathers the helpers the accessibility categories share: table texts, date texts, spoken labels,
 * delayed blocks and lengths in words. A text lookup goes through PJAXLocString, which reports a
 * missing entry as nullopt, and PJAXPlainLocString turns that into an empty string. Date
 * formatters sit in one map that is filled on demand without a lock, so its users must stay on one
 * thread.
 */
#include "PJAccessibilitySupport.h"

#include <algorithm>
#include <map>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "ObjC/Methods.h"

std::optional<std::string> PJAXLocString(std::string_view key) {
    // Looked up once and deliberately never freed, so it outlives static destruction; a null
    // bundle on the first call stays null for the whole process.
    static const auto& bundle = *new std::shared_ptr<NSBundle>(NSBundle::mainBundle());
    if (!bundle) return std::nullopt;
    std::string text = bundle->localizedStringForKey_value_table(key, "", "PJAccessibility");
    // A bundle answers a missing entry with the key itself when the default is empty, so an entry
    // whose text equals its key also counts as missing.
    if (text.empty() || text == key) return std::nullopt;
    return text;
}

std::string PJAXPlainLocString(std::string_view key) {
    const std::optional<std::string> text = PJAXLocString(key);
    if (!text) return {};
    // The text serves as a format without arguments; a placeholder at its end can leave a space
    // behind, which the loop below trims.
    std::string plain = NSString::stringWithFormat(*text);
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    return plain;
}

namespace {

std::map<std::string, std::shared_ptr<NSDateFormatter>, std::less<>>& pjaxDateFormatters() {
    // The transparent comparator lets find take a string_view without building a string on each
    // hit.
    static auto* formatters = new std::map<std::string, std::shared_ptr<NSDateFormatter>, std::less<>>;
    return *formatters;
}

}  // namespace

std::string PJAXDateString(NSDate date, std::string_view dateTemplate) {
    auto& formatters = pjaxDateFormatters();
    auto it = formatters.find(dateTemplate);
    if (it == formatters.end()) {
        auto formatter = std::make_shared<NSDateFormatter>();
        const auto locale = NSLocale::autoupdatingCurrentLocale();
        formatter->setLocale(locale);
        // The template only names the wanted fields; the locale decides their order and
        // punctuation.
        formatter->setDateFormat(NSDateFormatter::dateFormatFromTemplate_options_locale(dateTemplate, 0, locale));
        it = formatters.emplace(std::string(dateTemplate), std::move(formatter)).first;
    }
    return it->second->stringFromDate(date);
}

size_t PJAXDateFormatterCount() { return pjaxDateFormatters().size(); }

void PJAXPerformAfterDelay(double seconds, std::function<void()> block) {
    if (!block) return;
    // A day at most; negative and not-a-number delays run at once.
    const double delay = seconds > 0 ? std::min(seconds, 86400.0) : 0;
    // The delay is in nanoseconds: 0.5 becomes 500000000, and the one-day cap keeps the product
    // well inside int64_t.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(delay * 1e9)), dispatch_get_main_queue(),
                   std::move(block));
}

std::vector<std::shared_ptr<NSObject>> PJAXArrayWithObjects(std::initializer_list<std::shared_ptr<NSObject>> objects) {
    std::vector<std::shared_ptr<NSObject>> out;
    for (const auto& object : objects)
        if (object) out.push_back(object);
    return out;
}

std::string PJAXAccessibilityLabel(const NSObject* object) {
    if (!object) return {};
    // An empty label from a view or element is final; the category lookup below is not tried then.
    if (const UIAccessibilityProtocol* ax = UIAccessibilityOf(object)) return ax->accessibilityLabel();
    if (auto label = objc::lookup<PJAXObjectLabel>(object, "accessibilityLabel")) return (*label)(*object);
    return {};
}

std::string PJAXAccessibilityLabelForKey(const NSObject* object, std::string_view key) {
    return PJAXAccessibilityLabel(qvaxValueForKey(object, key).asObject().get());
}

// Folds the fields in base 60: "1:02:03" goes 1, 62, 3723 seconds. "45", "1:5" and "1:75" come
// back unchanged.
std::string PJAXClockDurationDescription(std::string_view text) {
    // Two or three fields of digits; every field after the first has exactly two digits under 60.
    double seconds = 0;
    size_t fields = 0, start = 0;
    while (start <= text.size()) {
        // Without another colon, find gives npos and min clamps it to the text's end; start then
        // passes the size and ends the loop. A trailing colon yields an empty field, which is
        // rejected.
        const size_t end = std::min(text.find(':', start), text.size());
        const std::string_view field = text.substr(start, end - start);
        // Four digits at most keep stoi from overflowing and throwing.
        const bool digits = !field.empty() && field.size() <= 4 &&
                            std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || (fields > 0 && field.size() != 2)) return std::string(text);
        const int value = std::stoi(std::string(field));
        if (fields > 0 && value >= 60) return std::string(text);
        seconds = seconds * 60 + value;
        ++fields;
        start = end + 1;
    }
    if (fields < 2 || fields > 3) return std::string(text);
    return QVAXDurationDescription(seconds);
}
