/*
 * Holds the catalogue in vectors and answers lookups through hash maps from a key to a position in
 * them. The constructor builds those maps and the lower-case texts that search() scans. Theater
 * programmes are not stored: programme() derives them from the theater's seed, the film's index
 * and the day through CatalogueMix, so equal inputs give equal showings. Results point into the
 * catalogue's own vectors and hold only while those stay unchanged.
 */
#include "ContentHost/Catalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace {

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// The arithmetic wraps modulo 2^64, and swapping the inputs changes the result. The added constant
// keeps (0, 0) from entering the shifts as 0, which they would leave at 0.
uint64_t CatalogueMix(uint64_t a, uint64_t b) {
    // splitmix64 finaliser over both inputs: cheap, well spread and the same on every platform.
    uint64_t z = a * 0xbf58476d1ce4e5b9ULL + b + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double CatalogueDistanceInMiles(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kEarthRadiusMiles = 3958.8;
    constexpr double kRadians = std::numbers::pi / 180.0;
    const double dLat = (lat2 - lat1) * kRadians;
    const double dLon = (lon2 - lon1) * kRadians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can bring the root slightly above 1 for opposite points, where asin would return
    // NaN. One degree of latitude comes to about 69.1 miles.
    return 2 * kEarthRadiusMiles * std::asin(std::min(1.0, std::sqrt(a)));
}

bool CatalogueMovie::isExclusiveOn(int day) const {
    return std::any_of(trailers.begin(), trailers.end(), [day](const CatalogueTrailer& t) {
        return t.exclusive && t.exclusiveStartDay <= day && day < t.exclusiveEndDay;
    });
}

Catalogue::Catalogue(std::vector<CatalogueSource::Studio> studios, std::vector<CatalogueSource::Town> towns,
                     std::vector<CatalogueMovie> movies, std::vector<CatalogueTheater> theaters,
                     std::vector<CataloguePostalCode> postalCodes)
    : studios_(std::move(studios)),
      towns_(std::move(towns)),
      movies_(std::move(movies)),
      theaters_(std::move(theaters)),
      postalCodes_(std::move(postalCodes)) {
    byUid_.reserve(movies_.size());
    foldedTitles_.reserve(movies_.size());
    foldedCasts_.reserve(movies_.size());
    for (size_t i = 0; i < movies_.size(); ++i) {
        const CatalogueMovie& m = movies_[i];
        // emplace keeps the first entry, so of two movies with the same uid the earlier is found.
        byUid_.emplace(m.uid, i);
        for (const CatalogueFlavor& f : m.flavors) byTmsId_.emplace(f.tmsId, i);
        byPage_.emplace(studios_[m.studio].slug + "/" + m.slug, i);
        foldedTitles_.push_back(fold(m.title));
        std::string cast;
        // The newline keeps a search text from matching across the end of one name and the start
        // of the next.
        for (const std::string& a : m.actors) cast += fold(a) + "\n";
        foldedCasts_.push_back(std::move(cast));
    }
    playingToday_ = playing(0).size();
    for (size_t i = 0; i < theaters_.size(); ++i) theaterById_.emplace(theaters_[i].id, i);
    for (size_t i = 0; i < postalCodes_.size(); ++i) postalByCode_.emplace(postalCodes_[i].code, i);
}

const CatalogueMovie* Catalogue::movieWithUid(std::string_view uid) const {
    auto it = byUid_.find(std::string(uid));
    return it == byUid_.end() ? nullptr : &movies_[it->second];
}

const CatalogueMovie* Catalogue::movieWithTmsId(std::string_view tmsId) const {
    auto it = byTmsId_.find(std::string(tmsId));
    return it == byTmsId_.end() ? nullptr : &movies_[it->second];
}

const CatalogueMovie* Catalogue::movieWithPage(std::string_view studioSlug, std::string_view slug) const {
    auto it = byPage_.find(std::string(studioSlug) + "/" + std::string(slug));
    return it == byPage_.end() ? nullptr : &movies_[it->second];
}

void Catalogue::setPlacedTheaters(std::vector<CatalogueTheater> theaters) {
    placedTheaters_ = std::move(theaters);
    // emplace does not overwrite: without the clear, an id in both lists would keep its old
    // position.
    placedById_.clear();
    for (size_t i = 0; i < placedTheaters_.size(); ++i) placedById_.emplace(placedTheaters_[i].id, i);
}

const CatalogueTheater* Catalogue::theaterWithId(std::string_view id) const {
    const std::string key(id);
    if (auto it = theaterById_.find(key); it != theaterById_.end()) return &theaters_[it->second];
    if (auto it = placedById_.find(key); it != placedById_.end()) return &placedTheaters_[it->second];
    return nullptr;
}

const CataloguePostalCode* Catalogue::postalCode(std::string_view code) const {
    auto it = postalByCode_.find(std::string(code));
    return it == postalByCode_.end() ? nullptr : &postalCodes_[it->second];
}

std::string Catalogue::pagePath(const CatalogueMovie& movie) const {
    return "/trailers/" + studios_[movie.studio].slug + "/" + movie.slug + "/";
}

std::vector<const CatalogueMovie*> Catalogue::playing(int day) const {
    std::vector<const CatalogueMovie*> out;
    for (const CatalogueMovie& m : movies_) {
        if (m.inTheatersOn(day)) out.push_back(&m);
    }
    return out;
}

// Draws a number from 0 to 999 for the theater, film and block of days, and shows the film when it
// is below a threshold set by the films playing today. With 60 playing, 12000 / 60 = 200, so about
// 12 are shown; with 12 or fewer, all are.
bool Catalogue::shows(const CatalogueTheater& theater, const CatalogueMovie& movie, int day) const {
    // About a dozen films per theater whatever the catalogue's size; a film stays on for a few days at
    // a time (the choice changes every third day, counted from its release).
    const uint64_t wanted = std::max<uint64_t>(1, std::min<uint64_t>(1000, 12000 / std::max<size_t>(1, playingToday_)));
    // programme() asks only about days the film is in theaters, so the difference is never
    // negative. Released on day -10, a film has block 3 on days -1 to 1 and block 4 from day 2.
    const int block = (day - movie.releaseDay.value_or(0)) / 3;
    return CatalogueMix(theater.seed ^ movie.index, static_cast<uint64_t>(block)) % 1000 < wanted;
}

std::vector<CatalogueShowing> Catalogue::programme(const CatalogueTheater& theater, int day) const {
    std::vector<CatalogueShowing> out;
    if (day < kFirstShowDay || day > kLastShowDay) return out;
    const auto today = playing(day);
    for (const CatalogueMovie* movie : today) {
        if (!shows(theater, *movie, day)) continue;
        for (size_t f = 0; f < movie->flavors.size(); ++f) {
            // Not every theater has every format.
            if (f > 0 && CatalogueMix(theater.seed + f, movie->index) % 3 == 0) continue;
            CatalogueShowing showing;
            showing.movie = movie;
            showing.flavor = &movie->flavors[f];
            // The factor 31 keeps the formats of different films apart as long as a film has at
            // most 31.
            const uint64_t h = CatalogueMix(theater.seed ^ (movie->index * 31 + f), static_cast<uint64_t>(day + 100));
            const int count = f == 0 ? 3 + static_cast<int>(h % 3) : 1 + static_cast<int>(h % 2);
            // Rounding down to a quarter hour still leaves 21 to 35 minutes between showings: a
            // 110-minute film gives 145, so a step of 135.
            const int step = ((movie->runtimeMinutes + 35) / 15) * 15;
            int start = (f == 0 ? 11 * 60 : 13 * 60 + 10) + static_cast<int>((h >> 8) % 12) * 5;
            // Five showings 165 minutes apart make 825, over 780, so a first start at 11:00
            // becomes 10:00 and the last is at 21:00.
            if (count * step > 13 * 60) start -= 60;
            for (int i = 0; i < count; ++i) showing.minutes.push_back(start + i * step);
            // The format test above does not depend on the day, so the film's own days are also
            // this format's days, `day` among them.
            for (int d = kFirstShowDay; d <= kLastShowDay; ++d) {
                if (movie->inTheatersOn(d) && shows(theater, *movie, d)) showing.days.push_back(d);
            }
            out.push_back(std::move(showing));
        }
    }
    return out;
}

std::vector<const CatalogueMovie*> Catalogue::search(std::string_view text, size_t limit) const {
    const std::string needle = fold(text);
    std::vector<const CatalogueMovie*> starts, contains, cast;
    // An empty text would be found at position 0 of every title.
    if (needle.empty()) return {};
    for (size_t i = 0; i < movies_.size(); ++i) {
        const size_t at = foldedTitles_[i].find(needle);
        if (at == 0)
            starts.push_back(&movies_[i]);
        else if (at != std::string::npos)
            contains.push_back(&movies_[i]);
        else if (foldedCasts_[i].find(needle) != std::string::npos)
            cast.push_back(&movies_[i]);
    }
    // Each film is in one group only, so none appears twice; within a group the catalogue's order
    // stays. The limit is applied last, so title starts are the last to be cut.
    starts.insert(starts.end(), contains.begin(), contains.end());
    starts.insert(starts.end(), cast.begin(), cast.end());
    if (starts.size() > limit) starts.resize(limit);
    return starts;
}
