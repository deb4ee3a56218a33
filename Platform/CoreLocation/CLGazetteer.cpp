/*
 * Looks up towns by position, postal code or name in a list parsed from comma-separated text, and
 * builds placemarks from the results. The shared list is loaded on first use under a mutex and
 * handed out as a shared pointer to const, so lookups themselves take no lock. Parsing is all or
 * nothing: one bad line rejects the whole text. The lookups scan the list from start to end, and
 * both the stored names and the query pass through the same folding before they are compared.
 */
#include "CoreLocation/CLGazetteer.h"

#include <cctype>
#include <charconv>
#include <mutex>

#include "Foundation/NSBundle.h"
#include "Foundation/NSData.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"

namespace {

// Lower-case ASCII letters and digits, every run of anything else one space, no space at the ends.
std::string folded(std::string_view text) {
    // An apostrophe vanishes without leaving a space, so "O'Fallon" becomes "ofallon" while "St.
    // Louis" becomes "st louis". Bytes from 0x80 up are kept, which holds UTF-8 letters together.
    std::string out;
    bool space = false;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c >= 0x80) {
            // A pending space is written only once another letter follows, so none appears at
            // either end.
            if (space && !out.empty()) out += ' ';
            space = false;
            out += static_cast<char>(std::tolower(c));
        } else if (c != '\'') {
            space = true;
        }
    }
    return out;
}

// Also removes the carriage return left at the end of a line when text with CRLF endings is split
// at '\n'. The result is a view into the caller's text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Gives at least one field, even for empty text, and keeps empty fields so that positions hold:
// "a,,b" gives three. There is no quoting, so a separator inside a name splits it. The views last
// only as long as the text.
std::vector<std::string_view> splitFields(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(trimmed(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::optional<double> parseDecimal(std::string_view text) {
    // std::from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text, so "12.5x" is refused instead of being read as 12.5.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Codes stay text throughout, which preserves leading zeros.
bool isPostalCode(std::string_view text) {
    if (text.size() != 5) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Whether the words of `prefix` start the words of `name` ("san fr" starts "san francisco").
bool startsWords(const std::string& name, const std::string& prefix) {
    // rfind from position 0 tests only the start of the name. An empty prefix is refused because
    // it would match every name.
    return !prefix.empty() && name.rfind(prefix, 0) == 0;
}

// The mutex guards the pointer, not the list behind it.
struct SharedSlot {
    std::mutex mutex;
    std::shared_ptr<const CLGazetteer> gazetteer;
};

// Never destroyed: geocoding on worker threads may still read it while the process exits.
SharedSlot& slot() {
    static auto* s = new SharedSlot;
    return *s;
}

std::shared_ptr<const CLGazetteer> loadFromResources() {
    const auto path = NSBundle::mainBundle()->pathForResource_ofType_inDirectory("gazetteer", "csv", "Places");
    // Stays as the reason when no path is found; the later steps replace it with their own.
    std::string error = "not found in the resources directory";
    if (path) {
        NSError readError;
        if (const auto bytes = NSData::dataWithContentsOfFile(*path, &readError)) {
            if (auto gazetteer = CLGazetteer::parse(std::string(bytes->begin(), bytes->end()), &error)) return gazetteer;
        } else {
            error = "cannot be read: " + readError.localizedDescription();
        }
    }
    NSLog("Places list unusable: %@", error);
    // An empty list instead of nullptr lets shared() keep it, so a failed load is not tried and
    // logged again on each call.
    return std::make_shared<CLGazetteer>();
}

}  // namespace

std::shared_ptr<const CLGazetteer> CLGazetteer::shared() {
    // Held during the load too, so simultaneous first callers wait for a single load. The mutex is
    // not recursive: nothing in loadFromResources may call shared() or setShared().
    std::lock_guard lock(slot().mutex);
    if (!slot().gazetteer) slot().gazetteer = loadFromResources();
    return slot().gazetteer;
}

void CLGazetteer::setShared(std::shared_ptr<const CLGazetteer> gazetteer) {
    std::lock_guard lock(slot().mutex);
    // Callers that already hold the old list keep it alive through their own pointer.
    slot().gazetteer = std::move(gazetteer);
}

std::shared_ptr<CLGazetteer> CLGazetteer::parse(std::string_view text, std::string* error) {
    auto gazetteer = std::make_shared<CLGazetteer>();
    size_t lineNumber = 0;
    for (std::string_view line : splitFields(text, '\n')) {
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's true position, from 1.
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        const auto fields = splitFields(line, ',');
        auto fail = [&](const std::string& why) {
            if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
            return nullptr;
        };
        // The county may be empty, but its commas must be there.
        if (fields.size() != 6) return fail("expected 6 fields, found " + std::to_string(fields.size()));
        Place place;
        place.locality = fields[0];
        place.subAdministrativeArea = fields[1];
        place.administrativeArea = fields[2];
        if (place.locality.empty() || place.administrativeArea.empty()) return fail("no locality or state");
        for (std::string_view code : splitFields(fields[3], ' ')) {
            // Two spaces in a row produce an empty piece, which is not an error.
            if (code.empty()) continue;
            if (!isPostalCode(code)) return fail("bad postal code \"" + std::string(code) + "\"");
            place.postalCodes.emplace_back(code);
        }
        // search() takes the first code of a place without checking, so no place may enter the
        // list without one.
        if (place.postalCodes.empty()) return fail("no postal code");
        const auto latitude = parseDecimal(fields[4]), longitude = parseDecimal(fields[5]);
        if (!latitude || !longitude || !CLLocationCoordinate2DIsValid({*latitude, *longitude}))
            return fail("bad coordinate");
        place.coordinate = {*latitude, *longitude};
        gazetteer->places_.push_back(std::move(place));
    }
    return gazetteer;
}

const CLGazetteer::Place* CLGazetteer::nearest(CLLocationCoordinate2D coordinate, double maxMetres) const {
    const Place* best = nullptr;
    // Starting at the limit makes one comparison serve for both range and closeness. A place
    // exactly at maxMetres counts, and of two equally near places the later one in the list wins.
    double bestDistance = maxMetres;
    for (const Place& place : places_) {
        const double d = CLGreatCircleDistance(coordinate, place.coordinate);
        if (d <= bestDistance) {
            best = &place;
            bestDistance = d;
        }
    }
    return best;
}

// The matches point into this gazetteer's list, so the caller must keep the gazetteer alive while
// using them.
std::vector<CLGazetteer::Match> CLGazetteer::search(std::string_view text) const {
    std::vector<Match> matches;
    // What a person typed or pasted, trimmed as every search field trims it: spaces and line breaks,
    // a no-break space included, are no part of the name.
    const std::string query = NSString::stringByTrimmingCharactersInSet(text, NSCharacterSet::whitespaceAndNewlineCharacterSet());
    if (isPostalCode(query)) {
        for (const Place& place : places_)
            for (const std::string& code : place.postalCodes)
                if (code == query) matches.push_back({&place, code});
        // Five digits are final: an unknown code gives no matches and is not tried as a name.
        return matches;
    }
    const std::string key = folded(query);
    if (key.empty()) return matches;
    for (const Place& place : places_) {
        const std::string locality = folded(place.locality);
        // "Springfield, IL" folds to "springfield il", which equals the locality and state joined
        // by one space.
        if (key == locality || key == locality + " " + folded(place.administrativeArea))
            matches.push_back({&place, place.postalCodes.front()});
    }
    if (!matches.empty()) return matches;
    // Reached only without an exact match, so a town's full name does not also bring in longer
    // names that begin with it. The state takes no part here: "springfield i" finds nothing for
    // Springfield, IL.
    for (const Place& place : places_)
        if (startsWords(folded(place.locality), key)) matches.push_back({&place, place.postalCodes.front()});
    return matches;
}

std::shared_ptr<CLPlacemark> CLGazetteer::placemark(const Place& place, const std::string& postalCode,
                                                     std::shared_ptr<CLLocation> location, bool namedByPostalCode) {
    CLPlacemark::Fields fields;
    fields.name = namedByPostalCode ? postalCode : place.locality;
    fields.locality = place.locality;
    fields.subAdministrativeArea = place.subAdministrativeArea;
    fields.administrativeArea = place.administrativeArea;
    fields.postalCode = postalCode;
    fields.ISOcountryCode = "US";
    fields.country = "United States";
    // Repeats the values of the fields above under dictionary keys, so a change to one set belongs
    // in the other as well.
    fields.addressDictionary = Value::dictionary({{"City", place.locality},
                                                  {"SubAdministrativeArea", place.subAdministrativeArea},
                                                  {"State", place.administrativeArea},
                                                  {"ZIP", postalCode},
                                                  {"Country", "United States"},
                                                  {"CountryCode", "US"}});
    // A location passed in is kept as it is, so the placemark can stand at the caller's own
    // position rather than the town's.
    if (!location) location = std::make_shared<CLLocation>(place.coordinate.latitude, place.coordinate.longitude);
    return std::make_shared<CLPlacemark>(std::move(location), std::move(fields));
}
