#include "Utilities/QVTimeStamp.h"

#include <memory>

#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"
#include "System/PerThread.h"

namespace {

// One formatter per thread, made again whenever the current locale or default time zone changes, so
// every stamp uses the settings in force when it is written without building ICU objects per line.
struct ThreadFormatter {
    std::string locale;
    std::string zone;
    std::unique_ptr<NSDateFormatter> formatter;
};

}  // namespace

std::string QVTimeStampForDate(NSDate date) {
    MB_PER_THREAD(thread_local ThreadFormatter cached;)
    std::string locale = NSLocale::currentLocaleIdentifier();
    std::string zone = NSTimeZone::defaultTimeZone()->name();
    if (!cached.formatter || cached.locale != locale || cached.zone != zone) {
        // The formatter reads the current locale and default zone when it is made.
        auto formatter = std::make_unique<NSDateFormatter>();
        formatter->setDateFormat("yyyy-MM-dd HH:mm:ss.SSS");
        cached = {std::move(locale), std::move(zone), std::move(formatter)};
    }
    return cached.formatter->stringFromDate(date);
}

std::string QVTimeStamp() { return QVTimeStampForDate(NSDate::date()); }
