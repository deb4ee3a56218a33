#include "ThumbnailsCalendarCommand.h"

#include <mutex>

#include "CacheManager.h"
#include "CalendarThumbBuilder.h"
#include "DataRetrieverExecutive.h"
#include "ThumbnailPayloads.h"
#include "WebServicesAdaptor.h"

Value ThumbnailsCalendarCommand::runCommandAndReturnContent() {
    const auto cache = CacheManager::instance();
    if (cache->hasCalendarThumbnails()) return RetrievalContent::make(kResultName, cache->getCalendarThumbnails());
    NSLock& lock = *DataRetrieverExecutive::instance()->calendarLock();
    if (!lock.tryLock()) {
        // Another calendar fetch is under way; its result is posted to every asker.
        std::lock_guard wait(lock);
        return Value();
    }
    std::lock_guard held(lock, std::adopt_lock);
    const WebServicesResponse response = WebServicesAdaptor::instance()->getThumbnailsCalendar();
    const std::string* text = feedText(response);
    if (!text) return RetrievalContent::nameOnly(kResultName);
    // A text that is no list (junk answered with 200) is a failed fetch, not an empty calendar: the
    // screen then says the releases could not be loaded, not that none are coming.
    bool readable = false;
    auto groups = CalendarThumbBuilder::buildCalendar_withStartDate_withEndDate(*text, startDate_, endDate_, &readable);
    if (!readable) return RetrievalContent::nameOnly(kResultName);
    return RetrievalContent::make(kResultName, ThumbnailPayloads::calendar(std::move(groups)));
}
