/*
 * Turns movie entries from JSON into MovieSummary objects. The list functions all go through
 * build(), which gives null for an unusable entry, and differ in how they select, order and limit
 * the entries. Each of them has a BuilderSettings::Scope in force while it builds; build() opens
 * none itself. The plain list feed is read entry by entry straight from the text, while search
 * answers and the chart are parsed whole first.
 */
#include "MovieSummaryBuilder.h"

#include <algorithm>

#include "BasicDetailsBuilder.h"
#include "BuilderSettings.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSLog.h"
#include "PostersBuilder.h"

namespace {

// Anything but a number, a missing field or text included, gives the fallback.
bool flagOf(ValueView value, bool fallback) { return value.isNumber() ? value.boolValue() : fallback; }

}  // namespace

std::shared_ptr<MovieSummary> MovieSummaryBuilder::build(ValueView entry) {
    if (!entry.isDictionary()) return nullptr;
    // The first key that yields text wins, in this order. The id is the one field an entry cannot
    // do without.
    auto uid = textFor(entry, "filmId");
    if (!uid) uid = textFor(entry, "film_id");
    if (!uid) uid = textFor(entry, "id");
    if (!uid) return nullptr;

    auto summary = std::make_shared<MovieSummary>();
    const ValueView posters = entry["posters"];
    // An entry without "posters" is passed on itself, so poster fields may also sit directly in
    // the entry.
    summary->setPosters(PostersBuilder::build(posters.isNull() ? entry : posters));
    auto details = std::make_shared<BasicDetails>();
    BasicDetailsBuilder::build_withData(*details, entry);
    summary->setDetails(std::move(details));
    const auto title = textFor(entry, "title");
    // A missing title becomes an empty one and does not reject the entry.
    summary->setTitle(title ? replaceHtmlFormattingForDisplay(*title) : std::string());
    summary->setUid(std::string(*uid));

    if (const auto rating = textFor(entry, "tomatoRating")) {
        const int64_t value = NSString::integerValue(*rating);
        // Unreadable text converts to 0 and leaves the default in place. The range test comes
        // before the narrowing cast: "87" is stored, while "3000000000" does not fit 32 bits and
        // is ignored.
        if (value != 0 && value >= INT32_MIN && value <= INT32_MAX) summary->setRottenTomatoesRating(static_cast<int32_t>(value));
    }
    summary->setCertifiedFresh(flagOf(entry["isCertifiedFresh"], false));

    bool exclusive = false;
    // The value so far is the fallback for the next trailer: true then missing stays true, true
    // then false ends false. With an array here, even an empty one, the entry's own flags are not
    // read.
    if (const ValueView trailers = entry["trailers"]; trailers.isArray()) {
        // The last trailer that carries the flag decides.
        for (ValueView trailer : trailers.elements()) exclusive = flagOf(trailer["exclusive"], exclusive);
    } else {
        const ValueView flag = entry["exclusive"];
        // A numeric "exclusive" wins even when it is false; "hasExclusive" counts only in its
        // absence.
        exclusive = flag.isNumber() ? flag.boolValue() : flagOf(entry["hasExclusive"], false);
    }
    summary->setExclusive(exclusive);
    summary->setInTheaters(flagOf(entry["showtimes"], false));
    return summary;
}

MovieSummaryBuilder::Summaries MovieSummaryBuilder::buildThumbnails(std::string_view text, bool* readable) {
    // Only the first usable entries are kept, so only those are turned into values.
    const BuilderSettings::Scope settings;
    Summaries summaries;
    // A feed's list is most often longer than the limit: the list is made once at its largest size
    // instead of growing through seven sizes.
    summaries.reserve(kListLimit);
    // Each entry is read where the parser left it: a summary takes a few of its fields, and copying
    // the whole entry into a Value first took a block for every text over 15 bytes and every array.
    const bool list = NSJSONSerialization::enumerateArrayElementViewsWithData_usingBlock_error(
        text, [&summaries](ValueView entry) {
            addSummary(summaries, entry);
            // Returning false ends the walk. The limit counts summaries and not entries, so if 3
            // entries are rejected on the way, 103 are read to get 100.
            return summaries.size() < kListLimit;
        });
    if (readable) *readable = list;
    return summaries;
}

void MovieSummaryBuilder::addSummary(Summaries& summaries, ValueView entry) {
    if (!entry.isDictionary()) {
        NSLog("Error building movie summary from movie dictionary: %@",
              "the element is not a dictionary: " + quotedForLog(entry.value()));
        return;
    }
    // A dictionary that build() rejects is dropped here without a log line.
    if (auto summary = build(entry)) summaries.push_back(std::move(summary));
}

MovieSummaryBuilder::Summaries MovieSummaryBuilder::buildThumbnailsFromSearchResponse(std::string_view text, bool* readable) {
    auto parsed = parse(text);
    // The order of the tests matters: the parse result is looked into only once it exists and is a
    // dictionary.
    const bool answer = parsed && parsed->isDictionary() && (*parsed)["results"].isArray();
    if (readable) *readable = answer;
    if (!answer) return {};
    return buildThumbnailsFromDictionaries((*parsed)["results"]);
}

MovieSummaryBuilder::Summaries MovieSummaryBuilder::buildThumbnailsFromDictionaries(const Value& entries) {
    const BuilderSettings::Scope settings;
    Summaries summaries;
    const auto* list = entries.asArray();
    if (!list) return summaries;
    // A list of 12 reserves 12 places, one of 5000 only 100.
    summaries.reserve(std::min(list->size(), kListLimit));
    for (const Value& entry : *list) {
        if (summaries.size() >= kListLimit) break;
        addSummary(summaries, entry);
    }
    return summaries;
}

bool MovieSummaryBuilder::entryHasGenre(const Value& entry, std::string_view genre) {
    // Both keys are tried. The match is exact, so "drama" does not find "Drama", and a genre given
    // as plain text instead of an array is passed over.
    for (const char* key : {"genre", "genres"}) {
        if (const auto* genres = entry[key].asArray()) {
            for (const Value& g : *genres) {
                if (const auto name = g.asString(); name && *name == genre) return true;
            }
        }
    }
    return false;
}

DateAddedSortKey::DateAddedSortKey(const Value& entry, NSDateFormatter& formatter) {
    if (const auto day = Builder::textFor(entry, "dateAdded")) {
        added = formatter.dateFromString(*day).value_or(NSDate::dateWithTimeIntervalSince1970(0));
    }
    if (const auto text = Builder::textFor(entry, "title")) title = *text;
}

bool ThumbnailSortByDateAdded(const DateAddedSortKey& a, const DateAddedSortKey& b) {
    // Two undated entries compare as equal in both directions, which is what lets the stable sort
    // keep their feed order.
    if (!a.added || !b.added) return !a.added && b.added;
    if (a.added->timeIntervalSince1970() != b.added->timeIntervalSince1970()) {
        return a.added->timeIntervalSince1970() > b.added->timeIntervalSince1970();
    }
    return NSString::localizedCaseInsensitiveCompare(a.title, b.title) == NSOrderedDescending;
}

MovieSummaryBuilder::Summaries MovieSummaryBuilder::buildThumbnails_forGenre(const Value& entries,
                                                                             std::string_view genre) {
    struct Kept {
        // Points into the caller's entries, which outlive this function, so sorting moves pointers
        // and keys and not whole entries.
        const Value* entry;
        DateAddedSortKey key;
    };
    std::vector<Kept> kept;
    const auto* list = entries.asArray();
    if (!list) return {};
    NSDateFormatter formatter;
    formatter.setTimeStyle(NSDateFormatterNoStyle);
    formatter.setDateFormat("yyyy-MM-dd");
    for (const Value& entry : *list) {
        if (!entry.isDictionary() || !entryHasGenre(entry, genre)) continue;
        kept.push_back({&entry, DateAddedSortKey(entry, formatter)});
    }
    // Each day is read once, not at every comparison.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return ThumbnailSortByDateAdded(a.key, b.key); });
    const BuilderSettings::Scope settings;
    Summaries summaries;
    // kListLimit does not apply here: every matching entry that can be built is returned.
    for (const Kept& k : kept) {
        if (auto summary = build(*k.entry)) summaries.push_back(std::move(summary));
    }
    return summaries;
}

MovieSummaryBuilder::Summaries MovieSummaryBuilder::buildRelatedTrailers_forGenre_excludingMovies_forAmount(
    const Value& entries, std::string_view genre, const std::vector<Value>& excluded, int32_t amount) {
    const BuilderSettings::Scope settings;
    Summaries summaries;
    const auto* list = entries.asArray();
    if (!list) return summaries;
    // A negative amount becomes 0; cast directly, -1 would turn into a huge limit.
    const size_t wanted = amount > 0 ? static_cast<size_t>(amount) : 0;
    // An excluded value matches if it equals the id itself or if it is an object whose isEqual()
    // accepts the id.
    auto isExcluded = [&](const Value& id) {
        for (const Value& x : excluded) {
            if (x == id) return true;
            if (auto object = x.asObject(); object && object->isEqual(id)) return true;
        }
        return false;
    };
    for (const Value& entry : *list) {
        if (!entry.isDictionary()) continue;
        const Value& id = entry["id"];
        // An entry without "id" is not compared with the excluded ones and stays a candidate.
        if (!id.isNull() && isExcluded(id)) continue;
        if (entryHasGenre(entry, genre)) {
            // Tested before building so that an amount of 0 builds nothing, and again afterwards
            // so that the walk stops as soon as the last wanted summary is in.
            if (summaries.size() >= wanted) break;
            if (auto summary = build(entry)) summaries.push_back(std::move(summary));
            if (summaries.size() >= wanted) break;
        } else if (summaries.size() >= wanted) {
            break;
        }
    }
    return summaries;
}

Value MovieSummaryBuilder::buildMostPopular(std::string_view text) {
    const BuilderSettings::Scope settings;
    Value::Array chart;
    auto parsed = parse(text);
    // Unreadable text and a missing "items" array both give an empty chart, so the caller cannot
    // tell them from a chart without entries.
    if (!parsed) return Value(chart);
    const auto* items = (*parsed)["items"].asArray();
    if (!items) return Value(chart);
    for (const Value& item : *items) {
        if (!item.isDictionary()) continue;
        // A chart entry needs its name; an item without one cannot be shown.
        const Value& category = item["category"];
        if (category.isNull()) continue;
        Value::Array content;
        // A category without thumbnails still gets its chart entry, with empty content.
        if (const auto* thumbnails = item["thumbnails"].asArray()) {
            for (const Value& entry : *thumbnails) {
                if (auto summary = build(entry)) content.emplace_back(std::move(summary));
            }
        }
        chart.push_back(Value::dictionary({{"category", category}, {"content", Value(std::move(content))}}));
    }
    return Value(chart);
}
