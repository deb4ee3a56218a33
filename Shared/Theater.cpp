/*
 * Implements a theater's link to its showings, its phone and ticket links, and the ordering of
 * theater lists. Showings are set directly or come from a command that reports to
 * receiveMovieShowings, and each showing then points back to its theater. For ordering, a theater
 * is reduced to a small key of favourite flag, distance and name; compareTheaters builds two keys
 * per call, while sortTheaters builds one per theater and sorts indices.
 */
#include "Theater.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "Foundation/NSBundle.h"
#include "LocationUtil.h"
#include "MovieFavorites.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(Theater, NSObject);

namespace {

constexpr double kNearMiles = 200;

// The device's distance to the theater in miles; -1 while the device's place is unknown.
double distanceInMilesFromDevice(const Theater& theater) {
    const auto& address = theater.address();
    // A missing address also gives -1, which passes the under-200 test, so with equal favourite
    // flags such a theater ranks ahead of one at 0 miles.
    return address ? LocationUtil::distanceInMilesFromCurrentLocationTo(address->getLocation()) : -1;
}

// What the order of theaters looks at, read once per theater.
struct TheaterSortKey {
    bool favorite = false;
    bool near = false;
    int64_t wholeMiles = 0;  // near theaters only
    // Borrowed from the theater, which must outlive the key.
    const std::string* name = nullptr;

    explicit TheaterSortKey(const Theater& theater) : favorite(theater.isFavorite()), name(&theater.name()) {
        const double miles = distanceInMilesFromDevice(theater);
        near = miles < kNearMiles;  // false for NaN
        // Of the non-finite values only negative infinity gets here; it becomes -1 because casting
        // an infinity to an integer is undefined.
        if (near) wholeMiles = std::isfinite(miles) ? static_cast<int64_t>(std::trunc(miles)) : -1;
    }
};

NSComparisonResult compareKeys(const TheaterSortKey& a, const TheaterSortKey& b) {
    if (a.favorite != b.favorite) return a.favorite ? NSOrderedAscending : NSOrderedDescending;
    if (a.near != b.near) return a.near ? NSOrderedAscending : NSOrderedDescending;
    if (a.near) {
        if (a.wholeMiles == b.wholeMiles) return NSOrderedSame;
        return a.wholeMiles < b.wholeMiles ? NSOrderedAscending : NSOrderedDescending;
    }
    return NSString::compare(*a.name, *b.name);
}

}  // namespace

void Theater::setNowShowing(std::shared_ptr<MovieShowings> showings) {
    nowShowing_ = std::move(showings);
    if (!nowShowing_) return;
    // Null while no shared_ptr owns the theater, and the showings then get a null theater.
    auto self = std::static_pointer_cast<Theater>(std::const_pointer_cast<NSObject>(weak_from_this().lock()));
    for (const auto& showing : nowShowing_->showings()) showing->setTheater(self);
}

Theater::~Theater() {
    // Whatever still points back here is already expired; reset those pointers so the command and the
    // showings do not keep a dead theater's bookkeeping. A delegate or theater that is someone else
    // (the command or the showings were handed on) is left alone.
    if (command_ && !command_->delegate()) command_->setDelegate(nullptr);
    if (nowShowing_) {
        for (const auto& showing : nowShowing_->showings()) {
            if (!showing->theater()) showing->setTheater(nullptr);
        }
    }
}

void Theater::setupMovieShowingsSynchronously() {
    if (nowShowing_) return;
    // Kept here while it runs: receiving the showings drops the theater's own reference to it.
    const auto command = command_;
    if (!command) return;
    auto self = std::static_pointer_cast<Theater>(weak_from_this().lock());
    if (!self) return;
    // Set before the run, since the result comes back through the delegate.
    command->setDelegate(self);
    command->runCommandAndReturnContent();
}

void Theater::receiveMovieShowings(std::shared_ptr<MovieShowings> showings) {
    // An empty result keeps the command, so a later setup call can run it again.
    if (!showings) return;
    command_.reset();
    setNowShowing(std::move(showings));
}

bool Theater::isFavorite() const { return isTheaterUidAFavorite(uid_); }

std::shared_ptr<NSURL> Theater::telephoneAsUrl() const {
    std::string number;
    bool hasDigit = false;
    for (char c : telephoneNumber_) {
        if (c >= '0' && c <= '9') {
            number += c;
            hasDigit = true;
        } else if (c == '+' || c == '*' || c == ',' || c == ';') {
            number += c;
        } else if (c == '#') {
            number += "%23";
        }
    }
    if (!hasDigit) return nullptr;
    return NSURL::URLWithString("tel://" + number);
}

std::string Theater::locationForCalendar() const {
    return NSString::stringWithFormat(NSLocalizedString("TheaterLocationForCalendarFormat"), name_, formattedAddress());
}

std::shared_ptr<NSURL> Theater::ticketURLForShowing_forDate(const MovieShowing& showing, NSDate showTime) const {
    if (ticketType_ == kPartnerTicketType) {
        if (auto link = showing.fandangoUrlForDate(showTime)) return link;
    }
    return ticketURL_;
}

bool Theater::isEqual(const Value& other) const {
    if (const auto text = other.asString()) return *text == uid_;
    auto object = other.asObject();
    if (auto theater = std::dynamic_pointer_cast<Theater>(object)) return theater->uid_ == uid_;
    return object.get() == this;
}

// Follows isEqual, which compares uids; changing the uid while the theater sits in a hashed
// container would make it unfindable there.
size_t Theater::hash() const { return std::hash<std::string>()(uid_); }

std::string Theater::description() const { return NSString::stringWithFormat("Theater %@ (%@).", uid_, name_); }

NSComparisonResult compareTheaters(const Theater& a, const Theater& b, void*) {
    return compareKeys(TheaterSortKey(a), TheaterSortKey(b));
}

void sortTheaters(Theaters& theaters) {
    std::vector<TheaterSortKey> keys;
    keys.reserve(theaters.size());
    for (const auto& theater : theaters) keys.emplace_back(*theater);
    std::vector<size_t> order(theaters.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorting indices keeps each key at its theater's original position: if theater 2 ranks first,
    // order starts with 2 and keys[2] still describes it.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](size_t a, size_t b) { return compareKeys(keys[a], keys[b]) == NSOrderedAscending; });
    Theaters sorted;
    sorted.reserve(theaters.size());
    // Each index occurs once, so no theater is moved from twice; the vector of emptied pointers is
    // replaced next.
    for (size_t i : order) sorted.push_back(std::move(theaters[i]));
    theaters = std::move(sorted);
}
