/*
 * Loads six JSON files from a data folder into one CatalogueSource, all or nothing. load takes the
 * files in turn: readJSON reads and parses one, strings copies a checked list out of it, and
 * studios and towns are unpacked field by field. The first failure ends the load with its message
 * in *error, and the half-filled source is dropped. A source that comes back has at least one
 * entry in each list, which the generator's picks and remainders depend on.
 */
#include "ContentHost/CatalogueSource.h"

#include <cstdint>

#include "Foundation/NSData.h"
#include "Foundation/NSJSONSerialization.h"

namespace {

// The hand-written files are a few kilobytes; the limit leaves room for a large catalogue
// and refuses a link to a device or a runaway file before it fills the memory.
constexpr uint64_t kMaximumFileBytes = uint64_t{32} << 20;

// error must not be null; load sees to that. A failed parse leaves value empty, and returning it
// is the same as returning nullopt.
std::optional<Value> readJSON(const std::string& path, std::string* error) {
    NSError readError;
    const auto bytes = NSData::dataWithContentsOfRegularFile(path, kMaximumFileBytes, &readError);
    if (!bytes) {
        *error = "cannot read " + path + ": " + readError.localizedDescription();
        return std::nullopt;
    }
    NSError parseError;
    auto value = NSJSONSerialization::JSONObjectWithData_options_error(*bytes, 0, &parseError);
    if (!value) *error = path + ": " + parseError.localizedDescription();
    return value;
}

// A non-empty array of strings, or an error naming the key.
bool strings(const Value& value, const char* key, std::vector<std::string>& out, const std::string& file,
             std::string* error) {
    // A null key means that value is itself the array, as in genres.json. out must arrive empty,
    // since its size is compared with the list's: ["a", 3, "b"] copies two of three and fails. On
    // failure out keeps what was copied.
    const Value& list = key ? value[key] : value;
    for (size_t i = 0; i < list.count(); ++i) {
        if (const auto s = list.at(i).asString()) out.emplace_back(*s);
    }
    if (out.empty() || out.size() != list.count()) {
        *error = file + ": " + (key ? std::string("\"") + key + "\"" : std::string("the top level")) +
                 " must be a non-empty array of strings";
        return false;
    }
    return true;
}

}  // namespace

std::optional<CatalogueSource> CatalogueSource::load(const std::string& dataDirectory, std::string* error) {
    std::string ignored;
    // A caller may pass null; the helpers write through the pointer without a test, so it is
    // pointed at a local string.
    if (!error) error = &ignored;
    CatalogueSource source;
    const std::string dir = dataDirectory + "/";

    const std::string titlesPath = dir + "titles.json";
    auto titles = readJSON(titlesPath, error);
    // The || chain stops at the first list that fails, so its message is not overwritten by a
    // later one.
    if (!titles || !strings(*titles, "adjectives", source.adjectives, titlesPath, error) ||
        !strings(*titles, "nouns", source.nouns, titlesPath, error) ||
        !strings(*titles, "places", source.places, titlesPath, error) ||
        !strings(*titles, "patterns", source.titlePatterns, titlesPath, error) ||
        !strings(*titles, "sequels", source.sequels, titlesPath, error))
        return std::nullopt;

    const std::string peoplePath = dir + "people.json";
    auto people = readJSON(peoplePath, error);
    if (!people || !strings(*people, "first", source.firstNames, peoplePath, error) ||
        !strings(*people, "last", source.lastNames, peoplePath, error) ||
        !strings(*people, "publications", source.publications, peoplePath, error))
        return std::nullopt;

    const std::string studiosPath = dir + "studios.json";
    auto studios = readJSON(studiosPath, error);
    if (!studios) return std::nullopt;
    for (size_t i = 0; i < studios->count(); ++i) {
        const Value& s = studios->at(i);
        // Both kinds are tested first because the results of asString are dereferenced below.
        if (!s["name"].isString() || !s["slug"].isString()) {
            *error = studiosPath + ": each studio needs a \"name\" and a \"slug\"";
            return std::nullopt;
        }
        source.studios.push_back({std::string(*s["name"].asString()), std::string(*s["slug"].asString())});
    }
    if (source.studios.empty()) {
        *error = studiosPath + ": no studios";
        return std::nullopt;
    }

    const std::string genresPath = dir + "genres.json";
    auto genres = readJSON(genresPath, error);
    if (!genres || !strings(*genres, nullptr, source.genres, genresPath, error)) return std::nullopt;

    const std::string townsPath = dir + "towns.json";
    auto towns = readJSON(townsPath, error);
    if (!towns) return std::nullopt;
    for (size_t i = 0; i < towns->count(); ++i) {
        const Value& t = towns->at(i);
        Town town;
        // When the postal codes fail, strings has already written its own message, but the one
        // below replaces it, so a bad town is reported the same way whichever field is at fault.
        if (!t["city"].isString() || !t["state"].isString() || !t["lat"].isNumber() || !t["long"].isNumber() ||
            !strings(t, "postalCodes", town.postalCodes, townsPath, error)) {
            *error = townsPath + ": each town needs \"city\", \"state\", \"lat\", \"long\" and \"postalCodes\"";
            return std::nullopt;
        }
        town.city = *t["city"].asString();
        town.state = *t["state"].asString();
        // The country may be left out, and a value that is not a string counts as left out.
        town.country = t["country"].isString() ? *t["country"].asString() : "USA";
        town.latitude = t["lat"].doubleValue();
        town.longitude = t["long"].doubleValue();
        source.towns.push_back(std::move(town));
    }
    // makeTheater takes a remainder by the number of postal codes, so one town with one code is
    // the least that works.
    if (source.towns.empty()) {
        *error = townsPath + ": no towns";
        return std::nullopt;
    }

    const std::string phrasesPath = dir + "phrases.json";
    auto phrases = readJSON(phrasesPath, error);
    if (!phrases || !strings(*phrases, "roles", source.roles, phrasesPath, error) ||
        !strings(*phrases, "events", source.events, phrasesPath, error) ||
        !strings(*phrases, "turns", source.turns, phrasesPath, error) ||
        !strings(*phrases, "consensus", source.consensus, phrasesPath, error) ||
        !strings(*phrases, "reviews", source.reviews, phrasesPath, error) ||
        !strings(*phrases, "theaterBrands", source.theaterBrands, phrasesPath, error) ||
        !strings(*phrases, "theaterKinds", source.theaterKinds, phrasesPath, error) ||
        !strings(*phrases, "streets", source.streets, phrasesPath, error) ||
        !strings(*phrases, "storeKinds", source.storeKinds, phrasesPath, error))
        return std::nullopt;
    return source;
}
