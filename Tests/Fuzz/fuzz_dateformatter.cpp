// Feed and HTTP dates are read from text that comes over the network: whatever the bytes, reading
// must answer a date or nothing. The first byte picks a pattern, the rest is the text; a second
// pass uses the rest as a pattern, since patterns come from string tables too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const patterns[] = {
        "yyyy-MM-dd",
        "yyy-MM-dd",
        "EEE, dd MMM yyyy",
        "EEE, dd MMM yyyy HH:mm:ss zzz",
        "EEE',' dd MMM yyyy HH':'mm':'ss z",
        "EEEE',' dd'-'MMM'-'yy HH':'mm':'ss z",
        "EEE MMM d HH':'mm':'ss yyyy",
        "MM-dd-yyyy_HH-mm",
        "yyyy-MM-dd hh:mm a",
    };
    static std::unique_ptr<NSDateFormatter> formatter = [] {
        auto f = std::make_unique<NSDateFormatter>();
        f->setLocale(NSLocale::localeWithLocaleIdentifier("en_US"));
        f->setTimeZone(NSTimeZone::timeZoneWithName("America/New_York"));
        return f;
    }();
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    formatter->setDateFormat(patterns[data[0] % (sizeof patterns / sizeof *patterns)]);
    if (auto date = formatter->dateFromString(text)) (void)formatter->stringFromDate(*date);
    size_t length = 0;
    (void)formatter->getObjectValue_forString_range(text, &length);

    formatter->setDateFormat(text);
    const std::string written = formatter->stringFromDate(NSDate(data[0] * 1.0e7));
    (void)formatter->dateFromString(written);
    return 0;
}
