/*
 * Turns the feed's trailer dictionaries into Trailer objects. Each entry first has to yield a set
 * of video URLs for this device, or it is dropped; then the title, still, length and dates are
 * filled in, with defaults for what is absent. The finished list is sorted newest first. Date
 * parsing goes through the formatter that Builder provides, whose pattern build sets before
 * reading a date.
 */
#include "TrailerBuilder.h"

#include <algorithm>

#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

// Relies on the pattern already set on the formatter; gives nullopt for an absent or unparsable
// date.
std::optional<NSDate> dayOf(const Value& trailer, std::string_view key) {
    const auto text = Builder::textFor(trailer, key);
    return text ? Builder::dateFormatter().dateFromString(*text) : std::nullopt;
}

std::shared_ptr<NSURL> videoURL(const Value& videos, std::string_view key) {
    const auto text = Builder::textFor(videos, key);
    return text ? Builder::feedURL(*text) : nullptr;
}

// The key prefix of this device's own video files; empty for devices that have none (TV).
std::string deviceVideoPrefix() {
    if (isTV()) return {};
    if (isPad()) return isRetina() ? "ipad_retina" : "ipad";
    return isRetina() ? "iphone_retina" : "iphone";
}

// Prefers the device's own files, with keys such as "ipad_retina_wifi", and falls back to the
// generic set. Returns nullptr when neither set is complete.
std::shared_ptr<Videos> videosOf(const Value& videos) {
    if (!videos.isDictionary()) return nullptr;
    std::shared_ptr<NSURL> wifi, ota, hd;
    if (const std::string prefix = deviceVideoPrefix(); !prefix.empty()) {
        wifi = videoURL(videos, prefix + "_wifi");
        ota = videoURL(videos, prefix + "_ota");
        hd = videoURL(videos, prefix + "_hd");
    }
    // Both the wifi and ota files are required; hd may be null here.
    if (wifi && ota) return Videos::initWithWifiUrl_otaURL_hdURL(wifi, ota, hd);
    // A device hd file found above stays in use when the generic "hd" is absent, so it can still
    // complete the generic set.
    if (auto generic = videoURL(videos, "hd")) hd = generic;
    auto sd = videoURL(videos, "sd");
    auto low = videoURL(videos, "iPhone");
    if (hd && sd && low) return Videos::initWithHD_sd_low(hd, sd, low);
    return nullptr;
}

}  // namespace

std::shared_ptr<Trailer> TrailerBuilder::build(const Value& e) {
    if (!e.isDictionary()) return nullptr;
    auto videos = videosOf(e["videoURLs"]);
    if (!videos) return nullptr;

    auto trailer = std::make_shared<Trailer>();
    trailer->setVideos(std::move(videos));
    if (const auto name = textFor(e, "name")) trailer->setTitle(std::string(*name));
    if (const auto thumbnail = textFor(e, "thumbnail")) trailer->setImageLink(feedURL(*thumbnail));
    const Value& runtime = e["runtime"];
    if (runtime.isNumber()) {
        const int64_t seconds = runtime.integerValue();
        // The clamp keeps an oversized number from wrapping in 32 bits; the text below uses the
        // unclamped value.
        trailer->setRuntimeMinutes(static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX)));
        const std::string format =
            NSBundle::mainBundle()->localizedStringForKey_value_table("TrailerRuntimeMinutesSecondsFormat");
        // 135 seconds gives the format 2 and 15.
        trailer->setRuntime(NSString::stringWithFormat(format, seconds / 60, seconds % 60));
    }
    const NSDate now = NSDate::date();
    // Must come before the dayOf calls, which parse with this pattern.
    dateFormatter().setDateFormat("yyyy-MM-dd");
    // A trailer without a readable date counts as posted now, so it sorts ahead of those with past
    // dates.
    trailer->setDatePosted(dayOf(e, "postdate").value_or(now));
    const auto start = dayOf(e, "exclusiveStart");
    const auto end = dayOf(e, "exclusiveEnd");
    // Both dates must parse; a window with one open end does not count.
    trailer->setIsExclusive(start && end && start->timeIntervalSince1970() <= now.timeIntervalSince1970() &&
                            end->timeIntervalSince1970() >= now.timeIntervalSince1970());
    return trailer;
}

bool TrailerSortNewestFirst(const Trailer& a, const Trailer& b) {
    const double da = a.datePosted().timeIntervalSince1970();
    const double db = b.datePosted().timeIntervalSince1970();
    if (da != db) return da > db;
    return NSString::compare(a.title(), b.title()) == NSOrderedAscending;
}

std::vector<std::shared_ptr<Trailer>> TrailerBuilder::buildTrailers(const Value& trailers) {
    std::vector<std::shared_ptr<Trailer>> built;
    const auto* list = trailers.asArray();
    if (!list) return built;
    for (const Value& e : *list) {
        if (auto trailer = build(e)) built.push_back(std::move(trailer));
    }
    if (built.size() >= 2) {
        // Trailers with equal date and title keep their feed order. The lambda may dereference
        // freely, since null results were left out above.
        std::stable_sort(built.begin(), built.end(),
                         [](const auto& a, const auto& b) { return TrailerSortNewestFirst(*a, *b); });
    }
    return built;
}
