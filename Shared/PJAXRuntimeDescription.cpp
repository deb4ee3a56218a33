/*
 * Picks one of six localized formats by whether the hour and minute counts are exactly one, then
 * fills in the numbers.
 */
#include "PJAXRuntimeDescription.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"

std::string PJAXRuntimeDescription(int64_t minutes) {
    const auto bundle = NSBundle::mainBundle();
    auto format = [&](const char* key) { return bundle->localizedStringForKey_value_table(key, {}, "PJAccessibility"); };
    if (minutes < 60) {
        return NSString::stringWithFormat(format(minutes == 1 ? "minute.singular.runtime" : "minute.plural.runtime"),
                                          minutes);
    }
    // 95 minutes gives 1 and 35, so a singular hour with plural minutes. 60 gives 1 and 0, and the
    // zero is still spoken, in the plural form.
    const int64_t hours = minutes / 60;
    const int64_t rest = minutes % 60;
    const char* key = hours == 1 ? (rest == 1 ? "hour.singular.minute.singular.runtime" : "hour.singular.minute.plural.runtime")
                                 : (rest == 1 ? "hour.plural.minute.singular.runtime" : "hour.plural.minute.plural.runtime");
    return NSString::stringWithFormat(format(key), hours, rest);
}
