/*
 * Finds or builds the formatter for the pattern, brings its locale and time zone up to date, then
 * formats the date.
 */
#include "DatePatternText.h"

#include <map>
#include <memory>

#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"
#include "System/PerThread.h"

std::string dateTextWithPattern(NSDate date, std::string_view pattern) {
    // The transparent std::less<> lets find take the string_view directly, so a key string is
    // built only for a pattern new to the map.
    MB_PER_THREAD(thread_local std::map<std::string, std::shared_ptr<NSDateFormatter>, std::less<>> formatters;)
    auto found = formatters.find(pattern);
    if (found == formatters.end()) {
        auto formatter = std::make_shared<NSDateFormatter>();
        formatter->setDateStyle(NSDateFormatterNoStyle);
        formatter->setTimeStyle(NSDateFormatterNoStyle);
        formatter->setDateFormat(std::string(pattern));
        found = formatters.emplace(std::string(pattern), std::move(formatter)).first;
    }
    NSDateFormatter& formatter = *found->second;
    // Locales are compared by identifier, so the formatter is given one only when it has none or
    // the identifier differs.
    if (const std::string id = NSLocale::currentLocaleIdentifier();
        !formatter.locale() || formatter.locale()->localeIdentifier() != id)
        formatter.setLocale(NSLocale::currentLocale());
    if (auto zone = NSTimeZone::defaultTimeZone(); formatter.timeZone() != zone) formatter.setTimeZone(zone);
    return formatter.stringFromDate(date);
}
