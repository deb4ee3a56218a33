#include "BasicDetailsBuilder.h"

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "BuilderSettings.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSCharacterSet.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimeZone.h"
#include "Foundation/StringHash.h"
#include "PJAXRuntimeDescription.h"
#include "System/PerThread.h"

namespace {

MovieRating ratingFromText(std::optional<std::string_view> text) {
    if (!text) return MovieRatingNotYetRated;
    if (*text == "G") return MovieRatingG;
    if (*text == "PG") return MovieRatingPG;
    if (*text == "PG-13") return MovieRatingPG13;
    if (*text == "R") return MovieRatingR;
    return MovieRatingNotYetRated;
}

StoreAvailability availabilityFromText(std::optional<std::string_view> text) {
    if (text && *text == "buy") return StoreAvailabilityBuy;
    if (text && *text == "preorder") return StoreAvailabilityPreorder;
    return StoreAvailabilityNone;
}

// Run time: a non-empty string or a number of minutes; nothing is set for 0 or less.
void readRuntime(BasicDetails& details, ValueView value) {
    int64_t minutes = 0;
    if (const auto text = value.asString()) {
        if (text->empty()) return;
        minutes = NSString::integerValue(*text);
    } else if (value.isNumber()) {
        minutes = value.integerValue();
    } else {
        return;
    }
    if (minutes <= 0 || minutes > INT32_MAX) return;
    details.setRuntimeMinutes(static_cast<int32_t>(minutes));
    // The texts depend only on the minutes, the strings' bundle and the language, and a list holds
    // few distinct run times: each is written once per thread until the bundle or language changes.
    constexpr size_t kLimit = 1024;
    struct Written {
        std::shared_ptr<NSBundle> bundle;  // held, so that a new bundle is never taken for this one
        std::string locale;
        std::unordered_map<int64_t, std::shared_ptr<const BasicDetails::RuntimeTexts>> texts;
    };
    MB_PER_THREAD(thread_local Written written;)
    const BuilderSettings::Values& settings = BuilderSettings::current();
    if (written.bundle != settings.bundle || written.locale != settings.localeIdentifier) {
        written.texts.clear();
        written.bundle = settings.bundle;
        written.locale = settings.localeIdentifier;
    }
    auto found = written.texts.find(minutes);
    if (found == written.texts.end()) {
        const std::string format = written.bundle->localizedStringForKey_value_table("BasicDetailsRuntimeHourMinuteFormat");
        if (written.texts.size() >= kLimit) written.texts.clear();
        found = written.texts
                    .emplace(minutes, std::make_shared<const BasicDetails::RuntimeTexts>(BasicDetails::RuntimeTexts{
                                          NSString::stringWithFormat(format, minutes / 60, minutes % 60),
                                          PJAXRuntimeDescription(minutes)}))
                    .first;
    }
    details.setRuntimeTexts(found->second);
}

// The names of a genre array, shared with every movie this thread has built that names the same
// ones in the same order: a catalogue has a few dozen genres, so a list repeats a few sets, and
// making each movie's names took a block or more per movie. Null when it is not an array or holds no
// string.
std::shared_ptr<const BasicDetails::Genres> sharedGenresOf(ValueView array) {
    if (!array.isArray()) return nullptr;
    constexpr size_t kLimit = 1024;
    struct Kept {
        // The set being looked up: each name after its length, so that no two sets give one key.
        std::string key;
        std::unordered_map<std::string, std::shared_ptr<const BasicDetails::Genres>, StringHash, std::equal_to<>> sets;
    };
    MB_PER_THREAD(thread_local Kept kept;)
    kept.key.clear();
    bool named = false;
    for (ValueView element : array.elements()) {
        if (const auto name = element.asString()) {
            const uint64_t size = name->size();
            kept.key.append(reinterpret_cast<const char*>(&size), sizeof size);
            kept.key.append(*name);
            named = true;
        }
    }
    if (!named) return nullptr;
    if (auto found = kept.sets.find(kept.key); found != kept.sets.end()) return found->second;
    if (kept.sets.size() >= kLimit) kept.sets.clear();
    auto names = std::make_shared<const BasicDetails::Genres>(Builder::stringsOf(array));
    return kept.sets.emplace(kept.key, std::move(names)).first->second;
}

}  // namespace

NSDateFormatter& BasicDetailsBuilder::dateFormatter() {
    std::any& slot = NSThread::currentThread()->threadDictionary()["ReleaseInfoBuilder-NSDateFormatter"];
    auto* kept = std::any_cast<std::shared_ptr<NSDateFormatter>>(&slot);
    if (!kept || !*kept) {
        auto formatter = std::make_shared<NSDateFormatter>();
        formatter->setTimeStyle(NSDateFormatterNoStyle);
        formatter->setLocale(NSLocale::systemLocale());
        slot = formatter;
        kept = std::any_cast<std::shared_ptr<NSDateFormatter>>(&slot);
    }
    // Feed days are local days: follow the device's time zone when it changes under a kept formatter.
    if (auto zone = NSTimeZone::defaultTimeZone(); (*kept)->timeZone() != zone) (*kept)->setTimeZone(zone);
    return **kept;
}

namespace {

// The days this thread has read, for the time zone they were read in. A feed repeats a few hundred
// release dates over thousands of entries, and an ICU parse costs far more than a lookup.
struct ReadDays {
    static constexpr size_t kLimit = 4096;
    std::shared_ptr<NSTimeZone> zone;
    std::unordered_map<std::string, std::optional<NSDate>, StringHash, std::equal_to<>> days;
};

}  // namespace

std::optional<NSDate> BasicDetailsBuilder::releaseDateFromText(std::string_view text) {
    // The formatter follows the device's time zone, so the days read stand while that zone does; a
    // day read before is answered without finding the formatter at all.
    MB_PER_THREAD(thread_local ReadDays read;)
    if (const auto& zone = BuilderSettings::current().timeZone; read.zone != zone) {
        read.days.clear();
        read.zone = zone;
    }
    if (auto found = read.days.find(text); found != read.days.end()) return found->second;
    NSDateFormatter& formatter = dateFormatter();
    // Setting a pattern rebuilds the formatter, so only a different one is set.
    auto use = [&formatter](const char* pattern) {
        if (formatter.dateFormat() != pattern) formatter.setDateFormat(pattern);
    };
    std::optional<NSDate> date;
    if (text.size() < 17) {
        use("yyyy-MM-dd");
        date = formatter.dateFromString(text);
    } else {
        use("EEE, dd MMM yyyy");
        date = formatter.dateFromString(text.substr(0, 16));
    }
    if (read.days.size() >= ReadDays::kLimit) read.days.clear();
    read.days.emplace(std::string(text), date);
    return date;
}

void BasicDetailsBuilder::build_withData(BasicDetails& details, ValueView entry) {
    auto date = textFor(entry, "releasedate");
    if (!date) date = textFor(entry, "release_date");
    if (date) details.setReleaseDate(releaseDateFromText(*date));
    readRuntime(details, entry["runtime"]);
    if (auto cast = joinedStringsOf(entry["actors"])) {
        if (auto replaced = cachedReplacementForText(*cast)) *cast = *replaced;
        details.setCast(std::move(cast));
    }
    const ValueView genre = entry["genre"];
    if (auto genres = sharedGenresOf(genre.isArray() ? genre : entry["genres"])) details.setSharedGenres(std::move(genres));
    if (const auto store = textFor(entry, "RodudIRL"); store && !store->empty()) {
        // Checked now, against the settings the list began with; made into a URL when asked for.
        if (const auto link = storeLinkView(*store)) {
            details.setRodudLink(*link);
        } else {
            details.setRodudIrl(nullptr);
        }
    }
    details.setAvailability(availabilityFromText(textFor(entry, "BrivoAvailability")));
    details.setRating(ratingFromText(textFor(entry, "rating")));
}

namespace {

std::string namesOf(const Value& value) {
    if (auto names = Builder::stringsOf(value); names && !names->empty()) {
        return Builder::replaceHtmlFormattingForDisplay(Builder::joined(*names));
    }
    return {};
}

}  // namespace

void FullDetailsBuilder::build_withData(FullDetails& details, const Value& movie) {
    BasicDetailsBuilder::build_withData(details, movie);
    const Value& directors = movie["directors"];
    if (const auto director = directors.asString()) {
        details.setDirector(std::string(*director));
    } else {
        details.setDirector(namesOf(directors));
    }
    details.setWriter(namesOf(movie["writers"]));
    const auto synopsis = textFor(movie, "description");
    details.setSynopsis(synopsis ? replaceHtmlFormattingForDisplay(*synopsis) : std::string());
    if (const auto site = textFor(movie, "moviesite")) {
        const std::string trimmed =
            NSString::stringByTrimmingCharactersInSet(*site, NSCharacterSet::whitespaceAndNewlineCharacterSet());
        details.setWebsiteLink(feedURL(trimmed));
    }
    const auto studio = textFor(movie, "studio");
    details.setStudio(studio ? std::string(*studio) : std::string());
}
