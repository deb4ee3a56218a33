/*
 * Turns the source's word lists into movies, postal codes and theaters, with no draw taken from a
 * clock or a system random source. generate makes the movies one by one, settles clashing titles
 * and slugs, lays out the postal codes, sets theaters around them and adds those of the
 * gazetteer's places. A movie, a theater or a gazetteer place starts its own Dice from the seed
 * and its index or name, so one does not disturb the next. Inside one item the draws form a single
 * stream: adding, removing or moving a draw changes what follows it.
 */
#include "ContentHost/CatalogueGenerator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ContentHost/TrailerClips.h"
#include "Foundation/NSString.h"

namespace {

// A small deterministic stream of choices (splitmix64).
class Dice {
public:
    explicit Dice(uint64_t seed) : state_(seed) {}
    uint64_t next() { return state_ = CatalogueMix(state_); }
    // 0 <= n < bound
    size_t below(size_t bound) { return bound ? static_cast<size_t>(next() % bound) : 0; }
    int between(int low, int high) { return low + static_cast<int>(below(static_cast<size_t>(high - low + 1))); }
    bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        // The list must not be empty, because below(0) gives 0 and there would be no element 0.
        // CatalogueSource::load refuses empty lists.
        return items[below(items.size())];
    }

private:
    uint64_t state_;
};

// Lower-cases letters and digits and turns each run of anything else into one dash, with none at
// either end: "Iron Harbor: Part 2!" gives "iron-harbor-part-2".
std::string slugOf(std::string_view title) {
    std::string slug;
    for (char c : title) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u))
            slug.push_back(static_cast<char>(std::tolower(u)));
        else if (!slug.empty() && slug.back() != '-')
            slug.push_back('-');
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? "movie" : slug;
}

std::string replaceAll(std::string text, std::string_view token, std::string_view value) {
    return NSString::stringByReplacingOccurrencesOfString(text, token, value);
}

std::string personName(Dice& dice, const CatalogueSource& source) {
    return dice.pick(source.firstNames) + " " + dice.pick(source.lastNames);
}

// Draws full names until count different ones are found, throwing repeats away. The name lists
// must allow at least count combinations, or the loop does not end.
std::vector<std::string> people(Dice& dice, const CatalogueSource& source, size_t count) {
    std::vector<std::string> out;
    while (out.size() < count) {
        std::string name = personName(dice, source);
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
    return out;
}

}  // namespace

CatalogueMovie CatalogueGenerator::makeMovie(size_t index) const {
    // The seed and the index alone set the stream, so movie 7 comes out the same in a catalogue of
    // ten or of a thousand.
    Dice dice(CatalogueMix(seed_, index + 1));
    CatalogueMovie m;
    m.index = index;
    m.uid = std::to_string(20001 + index);

    std::string title = dice.pick(source_.titlePatterns);
    // The word is drawn whether or not the pattern holds the token, so these four replacements use
    // up the same draws for every pattern.
    title = replaceAll(title, "{adjective}", dice.pick(source_.adjectives));
    title = replaceAll(title, "{noun2}", dice.pick(source_.nouns));
    title = replaceAll(title, "{noun}", dice.pick(source_.nouns));
    title = replaceAll(title, "{place}", dice.pick(source_.places));
    if (dice.chance(12)) title += (dice.chance(50) ? " " : ": ") + dice.pick(source_.sequels);
    if (dice.chance(4)) title += " 3D";
    // "A {adjective} {noun}" meets adjectives that begin with a vowel: "An Electric Parade".
    if (title.size() > 2 && title.compare(0, 2, "A ") == 0 && std::string_view("AEIOU").find(title[2]) != std::string_view::npos)
        title.insert(1, "n");
    m.title = std::move(title);

    m.studio = dice.below(source_.studios.size());
    m.rating = std::vector<std::string>{"G", "PG", "PG-13", "PG-13", "R", "R", "NR"}[dice.below(7)];
    const size_t genreCount = 1 + dice.below(3);
    while (m.genres.size() < genreCount) {
        const std::string& g = dice.pick(source_.genres);
        if (std::find(m.genres.begin(), m.genres.end(), g) == m.genres.end()) m.genres.push_back(g);
    }
    // At least three, because the synopsis names the first two.
    m.actors = people(dice, source_, 3 + dice.below(4));
    m.directors = people(dice, source_, dice.chance(85) ? 1 : 2);
    m.writers = people(dice, source_, 1 + dice.below(2));
    m.synopsis = "In " + dice.pick(source_.places) + ", " + dice.pick(source_.roles) + " " + dice.pick(source_.events) +
                 ". " + dice.pick(source_.turns) + " Starring " + m.actors[0] + " and " + m.actors[1] + ".";
    m.runtimeMinutes = dice.between(82, 158);

    // Releases spread from about ten months ago to eight months ahead; a few have no date yet.
    if (!dice.chance(4)) m.releaseDay = dice.between(-300, 240);
    // A movie without a date gets a pretend one 60 to 240 days ahead, used only to place its
    // trailers. value_or evaluates its argument first, so dated movies make this draw too.
    const int anchor = m.releaseDay.value_or(dice.between(60, 240));

    const int trailerCount = dice.between(1, 4);
    static const auto& kKinds = *new std::vector<std::string>{"Teaser", "Clip", "Featurette", "TV Spot"};
    // Days count from today as 0. The newest trailer comes 5 to 40 days before the release but not
    // after today: anchor 100 less 20 is 80, cut to 0, while anchor -50 less 20 stays -70.
    int posted = std::min(0, anchor - dice.between(5, 40));
    int trailerNumber = trailerCount;
    for (int t = 0; t < trailerCount; ++t) {
        CatalogueTrailer trailer;
        // The list runs from newest to oldest, so the last of several is the teaser and the
        // numbers count down. Three trailers may read "Trailer 3", "Trailer 2", "Teaser".
        if (t == trailerCount - 1 && trailerCount > 1)
            trailer.name = "Teaser";
        else if (dice.chance(70))
            trailer.name = "Trailer " + std::to_string(trailerNumber--);
        else
            trailer.name = dice.pick(kKinds);
        // The number reaches 1 only when there is a single trailer, which then needs no number.
        if (trailer.name == "Trailer 1" && trailerCount <= 2) trailer.name = "Trailer";
        // Every trailer plays the host's one sample clip, so its listed length is the clip's. The
        // draw still happens, so that the rest of the catalogue stays as it was.
        (void)dice.between(45, 170);
        trailer.runtimeSeconds = TrailerClips::kSeconds;
        trailer.postedDay = posted;
        // Only the newest trailer can be exclusive, and its window is still open today: posted on
        // day -10, it ends on day 4.
        if (t == 0 && posted >= -10 && dice.chance(45)) {
            trailer.exclusive = true;
            trailer.exclusiveStartDay = posted;
            trailer.exclusiveEndDay = posted + 14;
        }
        m.trailers.push_back(std::move(trailer));
        posted -= dice.between(7, 45);
    }
    m.addedDay = m.trailers.front().postedDay;

    const int storeRoll = static_cast<int>(dice.below(100));
    if (m.releaseDay && *m.releaseDay < -60 && storeRoll < 70)
        m.availability = "buy";
    else if (m.releaseDay && *m.releaseDay >= -60 && storeRoll < 25)
        m.availability = "preorder";
    // Pushed before the album and the book, since generate looks for the movie's own item at the
    // front when it renames a movie.
    if (!m.availability.empty()) m.storeItems.push_back({m.title, "Movie", m.availability});
    if (dice.chance(40)) m.storeItems.push_back({m.title + " (Original Soundtrack)", "Album", "buy"});
    if (dice.chance(15)) m.storeItems.push_back({"The Making of " + m.title, "Book", dice.chance(50) ? "buy" : ""});

    m.galleryCount = dice.chance(75) ? dice.between(3, 8) : 0;
    m.backgroundCount = dice.between(1, 3);
    m.whitePage = dice.chance(10);

    char tms[32];
    // Each movie owns three consecutive numbers, so flavors do not share an id across movies.
    // Movie 7 has 5000021, written "MV050000210000"; its 3D flavor uses 5000022 and the IMAX one
    // 5000023.
    std::snprintf(tms, sizeof tms, "MV%08zu0000", 5000000 + index * 3);
    m.flavors.push_back({tms, "", dice.chance(60) ? "Digital, Closed Captioned" : "Digital"});
    if (dice.chance(30)) {
        std::snprintf(tms, sizeof tms, "MV%08zu0000", 5000000 + index * 3 + 1);
        m.flavors.push_back({tms, " 3D", "Digital 3D, Closed Captioned"});
    }
    if (dice.chance(15)) {
        std::snprintf(tms, sizeof tms, "MV%08zu0000", 5000000 + index * 3 + 2);
        m.flavors.push_back({tms, ": The IMAX Experience", dice.chance(50) ? "IMAX" : "IMAX 3D"});
    }
    m.fandangoId = std::to_string(140000 + index);

    if (m.isReleasedBy(0) && m.releaseDay && dice.chance(88)) {
        m.hasReviews = true;
        m.rtId = static_cast<int>(770000000 + index);
        const size_t count = 3 + dice.below(6);
        int fresh = 0;
        for (size_t r = 0; r < count; ++r) {
            CatalogueReview review;
            review.critic = personName(dice, source_);
            review.publication = dice.pick(source_.publications);
            review.text = dice.pick(source_.reviews);
            review.day = std::min(0, *m.releaseDay + dice.between(-5, 20));
            review.fresh = dice.chance(65);
            fresh += review.fresh ? 1 : 0;
            m.reviews.push_back(std::move(review));
        }
        // The share of fresh reviews, rounded down, moved by up to 8 points and kept within 0 to
        // 100: 5 of 7 is 71, and a draw of 6 makes 77. count is at least 3, so it never divides by
        // zero.
        m.tomatometer = std::clamp(fresh * 100 / static_cast<int>(count) + dice.between(-8, 8), 0, 100);
        // Four fifths of the score on a scale of ten plus 0.5 to 2.0, rounded to one decimal: 77
        // gives 6.16, a draw of 12 adds 1.2, and 7.36 becomes 7.4.
        m.averageRating = std::round((m.tomatometer / 10.0 * 0.8 + dice.between(5, 20) / 10.0) * 10) / 10;
        m.certifiedFresh = m.tomatometer >= 75 && dice.chance(60);
        m.consensus = dice.pick(source_.consensus);
    }
    m.popularity = static_cast<int>(dice.below(100000));
    m.hue = static_cast<uint32_t>(dice.below(360));
    return m;
}

namespace {

// FNV-1a: the same on every machine, unlike std::hash.
uint64_t nameHash(std::string_view text) {
    uint64_t h = 0xcbf29ce484222325ULL;
    // The cast keeps bytes above 127 positive; where char is signed they would be widened with
    // ones and give another hash.
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h;
}

// A theater's name, place, address, telephone and ticketing, drawn in one fixed order so that the same
// seed gives the same theater. It sits at most 1000 / spreadDivisor degrees from the centre each way.
void drawTheater(Dice& dice, const CatalogueSource& source, CatalogueTheater& t, const std::string& city,
                 double centreLatitude, double centreLongitude, double spreadDivisor) {
    t.seed = dice.next();
    t.name = (dice.chance(50) ? city + " " : std::string()) + dice.pick(source.theaterBrands) + " " +
             dice.pick(source.theaterKinds);
    // t.id must be set by the caller before this. As the last part it keeps slugs apart when two
    // theaters draw the same name.
    t.slug = slugOf(t.name) + "-" + t.id;
    t.latitude = centreLatitude + (static_cast<double>(dice.below(2001)) - 1000) / spreadDivisor;
    t.longitude = centreLongitude + (static_cast<double>(dice.below(2001)) - 1000) / spreadDivisor;
    t.street = std::to_string(dice.between(10, 4999)) + " " + dice.pick(source.streets);
    if (dice.chance(20)) t.streetExt = "Suite " + std::to_string(dice.between(100, 400));
    char tel[32];
    std::snprintf(tel, sizeof tel, "(555) %03d-%04d", dice.between(200, 999), dice.between(0, 9999));
    t.telephone = tel;
    t.screens = dice.between(4, 18);
    t.partnerTickets = dice.chance(70);
    if (t.partnerTickets) {
        static constexpr char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
        t.aaCode = "AA";
        for (int i = 0; i < 3; ++i) t.aaCode.push_back(kLetters[dice.below(sizeof kLetters - 1)]);
    } else {
        t.aaCode = "0";
    }
}

}  // namespace

// Deals theaters to the postal codes in turn: with 10 codes, theater 23 stands at code 3. codes
// must not be empty, or the remainder divides by zero.
CatalogueTheater CatalogueGenerator::makeTheater(size_t index, const std::vector<CataloguePostalCode>& codes) const {
    Dice dice(CatalogueMix(seed_ ^ 0x7468656174657273ULL, index + 1));
    CatalogueTheater t;
    t.index = index;
    t.id = std::to_string(7001 + index);
    const CataloguePostalCode& code = codes[index % codes.size()];
    const CatalogueSource::Town& town = source_.towns[code.town];
    t.town = code.town;
    t.postalCode = code.code;
    t.city = town.city;
    t.state = town.state;
    t.country = town.country;
    drawTheater(dice, source_, t, town.city, code.latitude, code.longitude, 40000.0);
    return t;
}

std::vector<CatalogueTheater> CatalogueGenerator::makePlacedTheaters(const std::vector<CLGazetteer::Place>& places) const {
    std::vector<CatalogueTheater> out;
    for (size_t p = 0; p < places.size(); ++p) {
        const CLGazetteer::Place& place = places[p];
        const double lat = place.coordinate.latitude;
        const double lon = place.coordinate.longitude;
        // Around the host's own towns their own theaters answer.
        const bool ownGround = std::any_of(source_.towns.begin(), source_.towns.end(), [&](const auto& town) {
            return CatalogueDistanceInMiles(lat, lon, town.latitude, town.longitude) < kOwnGroundMiles;
        });
        if (ownGround || place.postalCodes.empty()) continue;
        // Seeded by the place's name, not its line in the list, so a town keeps its theaters when
        // others are added.
        Dice dice(CatalogueMix(seed_ ^ 0x706c61636564ULL, nameHash(place.locality + ", " + place.administrativeArea)));
        const int count = dice.between(4, 8);
        for (int n = 0; n < count; ++n) {
            CatalogueTheater t;
            t.index = out.size();
            // p counts skipped places too. At most eight theaters go into the ten ids of a place:
            // n = 3 at p = 12 gives 100123.
            t.id = std::to_string(kFirstPlacedTheaterId + p * 10 + static_cast<size_t>(n));
            t.postalCode = place.postalCodes[dice.below(place.postalCodes.size())];
            t.city = place.locality;
            t.state = place.administrativeArea;
            t.country = "USA";
            // Within about six miles of the town's centre.
            drawTheater(dice, source_, t, place.locality, lat, lon, 12000.0);
            out.push_back(std::move(t));
        }
    }
    return out;
}

Catalogue CatalogueGenerator::generate(size_t movieCount, size_t theaterCount,
                                       const std::vector<CLGazetteer::Place>& places) const {
    std::vector<CatalogueMovie> movies;
    movies.reserve(movieCount);
    std::unordered_set<std::string> titles;
    std::unordered_map<std::string, int> slugs;
    for (size_t i = 0; i < movieCount; ++i) {
        CatalogueMovie m = makeMovie(i);
        // Titles are unique: a repeat becomes a numbered sequel.
        const std::string base = m.title;
        // insert reports whether the title was new, and the number rises until one is. A third
        // "Iron Harbor" finds "Iron Harbor 2" taken and becomes "Iron Harbor 3".
        for (int n = 2; !titles.insert(m.title).second; ++n) m.title = base + " " + std::to_string(n);
        // The item took its title before the number was added. The front item may also be an album
        // or a book, hence the test of its kind.
        if (m.title != base && !m.storeItems.empty() && m.storeItems.front().kind == "Movie")
            m.storeItems.front().title = m.title;
        m.slug = slugOf(m.title);
        // Different titles can share a slug, as "Iron Harbor: Reborn" and "Iron Harbor Reborn" do.
        // Within one studio the second gets "-2"; two studios may use the same slug.
        if (int n = ++slugs[source_.studios[m.studio].slug + "/" + m.slug]; n > 1) m.slug += "-" + std::to_string(n);
        movies.push_back(std::move(m));
    }

    std::vector<CataloguePostalCode> codes;
    for (size_t t = 0; t < source_.towns.size(); ++t) {
        const CatalogueSource::Town& town = source_.towns[t];
        for (size_t c = 0; c < town.postalCodes.size(); ++c) {
            // Each code's centre sits a little way from the town's, on a small ring.
            const double step = static_cast<double>(c) * 2.1;
            codes.push_back({town.postalCodes[c], t, town.latitude + (c ? 0.02 * std::sin(step) : 0),
                             town.longitude + (c ? 0.025 * std::cos(step) : 0)});
        }
    }
    std::vector<CatalogueTheater> theaters;
    theaters.reserve(theaterCount);
    // The codes must be complete by now and still in place: the next statement moves them away.
    for (size_t i = 0; i < theaterCount; ++i) theaters.push_back(makeTheater(i, codes));

    Catalogue catalogue(source_.studios, source_.towns, std::move(movies), std::move(theaters), std::move(codes));
    catalogue.setPlacedTheaters(makePlacedTheaters(places));
    return catalogue;
}
