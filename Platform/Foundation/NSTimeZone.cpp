/*
 * Turns zone names, abbreviations and second counts into immutable zone objects backed by ICU, and
 * answers offset, daylight saving and short-name questions from them. A name is tried as GMT or
 * UTC, then as an offset, then as an ICU identifier, and last through the abbreviation table. The
 * system and default zones are worked out on first request and cached in two process-wide holders
 * that share one mutex; the default falls back on the system zone. Date queries hand ICU the
 * moment in UTC and turn its milliseconds back into seconds or text.
 */
#include "Foundation/NSTimeZone.h"

#include <unicode/basictz.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <utility>

#include "Foundation/ICUSupport.h"
#include "System/PerThread.h"

namespace {

// Guards the two holders below. It is not recursive, so a function that holds it must not call
// another that locks it.
std::mutex timeZoneSettingsMutex;
// Allocated once and never deleted, so code that runs while the process shuts down can still use
// it. A null pointer inside means the zone is not worked out yet.
std::shared_ptr<NSTimeZone>& systemZone() {
    static auto& zone = *new std::shared_ptr<NSTimeZone>();
    return zone;
}
std::shared_ptr<NSTimeZone>& defaultZone() {
    static auto& zone = *new std::shared_ptr<NSTimeZone>();
    return zone;
}

// The abbreviations the platform maps to zones, for the common ones in feeds and HTTP headers.
constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
    {"GMT", "GMT"},
    {"UTC", "UTC"},
    {"BST", "Europe/London"},
    {"WET", "Europe/Lisbon"},
    {"WEST", "Europe/Lisbon"},
    {"CET", "Europe/Paris"},
    {"CEST", "Europe/Paris"},
    {"EET", "Europe/Istanbul"},
    {"EEST", "Europe/Istanbul"},
    {"MSK", "Europe/Moscow"},
    {"IST", "Asia/Kolkata"},
    {"HKT", "Asia/Hong_Kong"},
    {"SGT", "Asia/Singapore"},
    {"JST", "Asia/Tokyo"},
    {"KST", "Asia/Seoul"},
    {"EST", "America/New_York"},
    {"EDT", "America/New_York"},
    {"CST", "America/Chicago"},
    {"CDT", "America/Chicago"},
    {"MST", "America/Denver"},
    {"MDT", "America/Denver"},
    {"PST", "America/Los_Angeles"},
    {"PDT", "America/Los_Angeles"},
    {"AKST", "America/Juneau"},
    {"AKDT", "America/Juneau"},
    {"HST", "Pacific/Honolulu"},
    {"BRT", "America/Sao_Paulo"},
    {"ART", "America/Argentina/Buenos_Aires"},
};

// The match is exact and case-sensitive: "PST" gives "America/Los_Angeles", "pst" gives nullopt.
std::optional<std::string_view> zoneNameForAbbreviation(std::string_view abbreviation) {
    for (const auto& [known, zone] : kAbbreviations)
        if (known == abbreviation) return zone;
    return std::nullopt;
}

// "GMT+0530", "GMT-8", "UTC+01:00" -> seconds, or nullopt.
std::optional<int64_t> parseOffsetName(std::string_view name) {
    if (name.size() <= 3 || (name.substr(0, 3) != "GMT" && name.substr(0, 3) != "UTC")) return std::nullopt;
    std::string_view rest = name.substr(3);
    if (rest.empty() || (rest[0] != '+' && rest[0] != '-')) return std::nullopt;
    const int sign = rest[0] == '-' ? -1 : 1;
    std::string digits;
    for (char c : rest.substr(1)) {
        if (c == ':') continue;
        if (c < '0' || c > '9') return std::nullopt;
        digits += c;
    }
    int64_t hours = 0, minutes = 0;
    // One or two digits are hours; with three or four the last two are minutes. "GMT+530" gives 5
    // and 30, so 5 * 3600 + 30 * 60 = 19800. The digit check above and these lengths keep
    // std::stoi from throwing.
    if (digits.size() == 1 || digits.size() == 2) {
        hours = std::stoi(digits);
    } else if (digits.size() == 3 || digits.size() == 4) {
        hours = std::stoi(digits.substr(0, digits.size() - 2));
        minutes = std::stoi(digits.substr(digits.size() - 2));
    } else {
        return std::nullopt;
    }
    if (minutes >= 60) return std::nullopt;
    // Hours have no limit here: "GMT+99" gives 356400, which timeZoneForSecondsFromGMT then
    // refuses.
    return sign * (hours * 3600 + minutes * 60);
}

std::string offsetName(int64_t seconds) {
    if (seconds == 0) return "GMT";
    // The sign is written apart, since dividing a negative number would give negative hours and
    // minutes: -28800 becomes 8 and 0, so "GMT-0800".
    const int64_t magnitude = std::llabs(seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "GMT%c%02lld%02lld", seconds < 0 ? '-' : '+',
                  static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude / 60 % 60));
    return buffer;
}

// The zone that TZ or the system files name; GMT when none names a zone we know.
std::shared_ptr<NSTimeZone> readSystemTimeZone() {
    auto byName = [](std::string name) -> std::shared_ptr<NSTimeZone> {
        if (!name.empty() && name[0] == ':') name.erase(0, 1);
        // A link's target is a path, and the name is what follows "zoneinfo/" (nine characters):
        // "/usr/share/zoneinfo/Europe/Paris" leaves "Europe/Paris".
        if (const auto pos = name.find("zoneinfo/"); pos != std::string::npos) name.erase(0, pos + 9);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        return name.empty() ? nullptr : NSTimeZone::timeZoneWithName(name);
    };
    if (const char* tz = std::getenv("TZ")) {
        // A name that gives no zone is not an error: the next source is tried.
        if (auto zone = byName(tz)) return zone;
    }
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/etc/localtime", error);
    if (!error) {
        if (auto zone = byName(target.string())) return zone;
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
        if (auto zone = byName(line)) return zone;
    }
    return NSTimeZone::GMT();
}

}  // namespace

// The zone must not be null, because the methods dereference zone_ without a check.
NSTimeZone::NSTimeZone(std::string name, std::unique_ptr<icu::TimeZone> zone)
    : name_(std::move(name)), zone_(std::move(zone)) {}

// Defined here because the header only forward-declares icu::TimeZone, and unique_ptr needs the
// full type to delete it.
NSTimeZone::~NSTimeZone() = default;

std::shared_ptr<NSTimeZone> NSTimeZone::timeZoneWithName(std::string_view name) {
    if (name.empty()) return nullptr;
    if (name == "GMT" || name == "UTC") {
        auto zone = std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
        return std::make_shared<NSTimeZone>(std::string(name), std::move(zone));
    }
    // Done before ICU is asked, so that the name comes out in one form: "GMT+5" gives 18000
    // seconds and a zone named "GMT+0500".
    if (auto offset = parseOffsetName(name)) return timeZoneForSecondsFromGMT(*offset);
    const icu::UnicodeString id = icu_support::toUnicode(name);
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    icu::UnicodeString resolved;
    // ICU answers an unknown name with a zone of this special ID, not with null. The table is
    // tried only then, so a name ICU knows itself wins over it. The second call goes no deeper:
    // the table's zone names are not abbreviations in it, except GMT and UTC, which return above.
    if (!zone || zone->getID(resolved) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
        const auto zoneName = zoneNameForAbbreviation(name);
        return zoneName ? timeZoneWithName(*zoneName) : nullptr;
    }
    return std::make_shared<NSTimeZone>(std::string(name), std::move(zone));
}

std::shared_ptr<NSTimeZone> NSTimeZone::timeZoneWithAbbreviation(std::string_view abbreviation) {
    const auto zoneName = zoneNameForAbbreviation(abbreviation);
    return zoneName ? timeZoneWithName(*zoneName) : nullptr;
}

std::shared_ptr<NSTimeZone> NSTimeZone::timeZoneForSecondsFromGMT(int64_t seconds) {
    // Checked before rounding, so 64801 is refused although it would round down to exactly 18
    // hours.
    if (std::llabs(seconds) > 18 * 3600) return nullptr;
    // Offsets are kept to whole minutes, as the platform does.
    seconds = seconds / 60 * 60;
    const std::string name = offsetName(seconds);
    auto zone = std::make_unique<icu::SimpleTimeZone>(static_cast<int32_t>(seconds * 1000), icu_support::toUnicode(name));
    return std::make_shared<NSTimeZone>(name, std::move(zone));
}

std::shared_ptr<NSTimeZone> NSTimeZone::GMT() {
    static const auto& zone = *new std::shared_ptr<NSTimeZone>(timeZoneWithName("GMT"));
    return zone;
}

std::shared_ptr<NSTimeZone> NSTimeZone::systemTimeZone() {
    {
        std::lock_guard lock(timeZoneSettingsMutex);
        if (systemZone()) return systemZone();
    }
    // Read without the lock, since it may touch the disk. Another thread can store a zone
    // meanwhile; the first one stored is kept, so both callers get the same object.
    auto zone = readSystemTimeZone();
    std::lock_guard lock(timeZoneSettingsMutex);
    if (!systemZone()) systemZone() = std::move(zone);
    return systemZone();
}

// A default zone that was already taken from the system zone stays as it is;
// setDefaultTimeZone(nullptr) clears that one.
void NSTimeZone::resetSystemTimeZone() {
    std::lock_guard lock(timeZoneSettingsMutex);
    systemZone() = nullptr;
}

std::shared_ptr<NSTimeZone> NSTimeZone::defaultTimeZone() {
    {
        // The lock has to be released before systemTimeZone is called below, which takes the same
        // mutex.
        std::lock_guard lock(timeZoneSettingsMutex);
        if (defaultZone()) return defaultZone();
    }
    std::shared_ptr<NSTimeZone> zone;
    if (const char* name = std::getenv("MB_TIME_ZONE")) zone = timeZoneWithName(name);
    if (!zone) zone = systemTimeZone();
    std::lock_guard lock(timeZoneSettingsMutex);
    if (!defaultZone()) defaultZone() = std::move(zone);
    return defaultZone();
}

void NSTimeZone::setDefaultTimeZone(std::shared_ptr<NSTimeZone> zone) {
    std::lock_guard lock(timeZoneSettingsMutex);
    defaultZone() = std::move(zone);
}

int64_t NSTimeZone::secondsFromGMTForDate(NSDate date) const {
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that the date is in UTC, not local time. New York in summer gives raw
    // -18000000 and dst 3600000, so -14400 seconds. An ICU failure reads as offset 0.
    zone_->getOffset(icu_support::toUDate(date), false, raw, dst, status);
    return U_SUCCESS(status) ? (static_cast<int64_t>(raw) + dst) / 1000 : 0;
}

bool NSTimeZone::isDaylightSavingTimeForDate(NSDate date) const { return daylightSavingTimeOffsetForDate(date) != 0; }

NSTimeInterval NSTimeZone::daylightSavingTimeOffsetForDate(NSDate date) const {
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->getOffset(icu_support::toUDate(date), false, raw, dst, status);
    return U_SUCCESS(status) ? dst / 1000.0 : 0;
}

std::optional<NSDate> NSTimeZone::nextDaylightSavingTimeTransitionAfterDate(NSDate date) const {
    // Transitions are declared on BasicTimeZone, while zone_ is held as the plain base class. A
    // fixed offset has none and gives nullopt.
    const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone_.get());
    if (!basic) return std::nullopt;
    icu::TimeZoneTransition transition;
    if (!basic->getNextTransition(icu_support::toUDate(date), false, transition)) return std::nullopt;
    return icu_support::fromUDate(transition.getTime());
}

std::string NSTimeZone::abbreviationForDate(NSDate date) const {
    // Must come before the fixed-offset case: GMT is a SimpleTimeZone too and would come out as
    // "GMT+0".
    if (name_ == "GMT" || name_ == "UTC") return name_;
    if (dynamic_cast<const icu::SimpleTimeZone*>(zone_.get())) {
        // Fixed offsets are written short: "GMT+1", "GMT-8", "GMT+5:30".
        const int64_t offset = secondsFromGMTForDate(date);
        const int64_t magnitude = std::llabs(offset);
        std::string text = "GMT";
        text += offset < 0 ? '-' : '+';
        text += std::to_string(magnitude / 3600);
        if (magnitude / 60 % 60) {
            char minutes[8];
            std::snprintf(minutes, sizeof minutes, ":%02lld", static_cast<long long>(magnitude / 60 % 60));
            text += minutes;
        }
        return text;
    }
    // Building a formatter costs far more than using one: keep one per thread.
    MB_PER_THREAD(thread_local std::unique_ptr<icu::SimpleDateFormat> format;)
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"zzz"), icu::Locale("en_US"), status);
        if (U_FAILURE(status)) {
            // Dropped so that the next call on this thread tries to build it again.
            format.reset();
            return name_;
        }
    }
    // Needed on each call, since the last one on this thread may have left another zone in the
    // formatter.
    format->setTimeZone(*zone_);
    icu::UnicodeString text;
    format->format(icu_support::toUDate(date), text);
    return icu_support::toUTF8(text);
}

bool NSTimeZone::isEqualToTimeZone(const NSTimeZone& other) const {
    // Both name and rules must agree, so two names for the same rules are not equal. That lets
    // hash() use the name alone.
    return this == &other || (name_ == other.name_ && zone_->hasSameRules(*other.zone_));
}

bool NSTimeZone::isEqual(const Value& other) const {
    auto zone = other.asObject<NSTimeZone>();
    return zone && isEqualToTimeZone(*zone);
}

size_t NSTimeZone::hash() const { return std::hash<std::string>{}(name_); }

std::string NSTimeZone::description() const { return name_ + " (" + abbreviation() + ") offset " + std::to_string(secondsFromGMT()); }
