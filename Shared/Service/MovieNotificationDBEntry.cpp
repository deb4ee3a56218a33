/*
 * Creates, restores and archives the record that keeps one movie's notices from being sent twice.
 * A new record starts with its flags at NO and is handed to the service's own should-notify
 * conditions, whose answers become its first flags. A restored one takes its flags from the coder
 * and is dropped when a value has the wrong kind. The archive keys tie initWithCoder and
 * encodeWithCoder together, and registerForDecoding has to run before an archive is read so that
 * the unarchiver can build entries.
 */
#include "Service/MovieNotificationDBEntry.h"

#include <mutex>

#include "Foundation/NSDate.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSString.h"
#include "LocationDateManager.h"
#include "Movie.h"
#include "Service/MovieNotificationService.h"

std::shared_ptr<MovieNotificationDBEntry> MovieNotificationDBEntry::initWithMovie(const Movie& movie) {
    return initWithMovie_service(movie, *MovieNotificationService::sharedInstance());
}

std::shared_ptr<MovieNotificationDBEntry> MovieNotificationDBEntry::initWithMovie_service(const Movie& movie,
                                                                                         MovieNotificationService& service) {
    auto entry = std::make_shared<MovieNotificationDBEntry>(Passkey{});
    // What already holds when a movie becomes a favourite is never announced.
    if (service.shouldNotifyPreOrderableOnBrivo_notificationEntry(movie, *entry)) entry->markAsPreOrderNotified();
    // A movie on pre-order gets just the pre-order flag, so its later release is still announced.
    // One already on sale fails the check above but passes this one, and the mark sets both flags.
    if (service.shouldNotifyOnBrivo_notificationEntry(movie, *entry)) entry->markAsOnBrivoNotified();
    // Inside the release window without permission to use the location, today's theaters can never be
    // known: the in-theaters notice is not wanted.
    if (service.shouldNotifyInTheaters_notificationEntry(movie, *entry) ||
        (service.isWithinReleaseWindow(movie) && !LocationDateManager::sharedInstance()->isLocationAuthorizedAndEnabled()))
        entry->markAsInTheatersNotified();
    return entry;
}

std::shared_ptr<MovieNotificationDBEntry> MovieNotificationDBEntry::initWithCoder(NSCoder& coder) {
    auto entry = std::make_shared<MovieNotificationDBEntry>(Passkey{});
    auto flag = [&](const char* key, bool& field) {
        const auto type = coder.storedTypeForKey(key);
        if (!type) {
            field = true;  // never announce an event the archive does not mention
            return true;
        }
        if (*type != Value::Type::Bool) return false;
        field = coder.decodeBoolForKey(key);
        return true;
    };
    // The && stops at the first key of the wrong kind; the fields left unread don't matter, since
    // the entry is then dropped.
    bool ok = flag(kPreOrderNotifiedKey, entry->preOrderNotified_) && flag(kOnBrivoNotifiedKey, entry->onBrivoNotified_) &&
              flag(kInTheatersNotifiedKey, entry->inTheatersNotified_);
    if (ok) {
        const auto type = coder.storedTypeForKey(kLastCheckedTimestampKey);
        if (type && *type != Value::Type::Real && *type != Value::Type::Integer)
            ok = false;
        else
            entry->lastCheckedTimestamp_ = type ? coder.decodeDoubleForKey(kLastCheckedTimestampKey) : 0;
    }
    if (!ok) {
        coder.failWithError(
            NSError::errorWithDescription(NSCocoaErrorDomain, 4864, "A notification entry key holds the wrong kind."));
        return nullptr;
    }
    return entry;
}

void MovieNotificationDBEntry::registerForDecoding() {
    static std::once_flag once;
    std::call_once(once, [] {
        NSKeyedUnarchiver::setClass_forClassName([](NSCoder& coder) { return initWithCoder(coder); }, kClassName);
    });
}

// All three flags are written even when NO: a flag left out would be read back as YES and silence
// its notice for good.
void MovieNotificationDBEntry::encodeWithCoder(NSCoder& coder) const {
    coder.encodeBool_forKey(preOrderNotified_, kPreOrderNotifiedKey);
    coder.encodeBool_forKey(onBrivoNotified_, kOnBrivoNotifiedKey);
    coder.encodeBool_forKey(inTheatersNotified_, kInTheatersNotifiedKey);
    coder.encodeDouble_forKey(lastCheckedTimestamp_, kLastCheckedTimestampKey);
}

// A new entry's 0 sorts before this time, so movies that were not checked yet come first in the
// next run.
void MovieNotificationDBEntry::updateLastCheckedTimestamp() {
    lastCheckedTimestamp_ = NSDate::date().timeIntervalSinceReferenceDate();
}

std::string MovieNotificationDBEntry::description() const {
    return NSString::stringWithFormat("[preOrderNotified: %d, onBrivoNotified: %d, inTheatersNotified: %d, checked: %@]",
                                      preOrderNotified_ ? 1 : 0, onBrivoNotified_ ? 1 : 0, inTheatersNotified_ ? 1 : 0,
                                      lastCheckedTimestamp_);
}
