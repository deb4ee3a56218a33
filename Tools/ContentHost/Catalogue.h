#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ContentHost/CatalogueSource.h"

// The made-up catalogue the host serves. Every date is a day offset from the day a document is
// served ("today" is 0), so release dates, trailer dates and showtimes never go stale.

struct CatalogueTrailer {
    std::string name;  // "Trailer 2", "Teaser", "Clip"
    int runtimeSeconds = 0;
    int postedDay = 0;
    // An exclusive window [start, end] in days; only when exclusive.
    bool exclusive = false;
    int exclusiveStartDay = 0;
    int exclusiveEndDay = 0;
};

struct CatalogueReview {
    std::string critic;
    std::string publication;
    std::string text;
    int day = 0;
    bool fresh = false;
};

// One showing format of a movie: its TMS id, what its label adds to the title ("", " 3D") and the
// qualifiers its showings carry.
struct CatalogueFlavor {
    std::string tmsId;
    std::string labelSuffix;
    std::string quals;
};

struct CatalogueStoreItem {
    std::string title;
    std::string kind;          // "Movie", "Album" (a soundtrack), "Book"
    std::string availability;  // "buy", "preorder" or ""
};

struct CatalogueMovie {
    size_t index = 0;
    std::string uid;
    std::string title;
    std::string slug;
    size_t studio = 0;
    std::string synopsis;
    std::string rating;  // "G", "PG", "PG-13", "R", "NR"
    std::vector<std::string> genres;
    std::vector<std::string> actors;
    std::vector<std::string> directors;
    std::vector<std::string> writers;
    int runtimeMinutes = 0;
    std::optional<int> releaseDay;           // none: coming soon
    int addedDay = 0;                        // the day its newest trailer was posted
    std::vector<CatalogueTrailer> trailers;  // newest first
    std::string availability;                // in the store: "buy", "preorder" or ""
    std::vector<CatalogueStoreItem> storeItems;
    int galleryCount = 0;
    int backgroundCount = 0;
    bool whitePage = false;
    std::vector<CatalogueFlavor> flavors;
    std::string fandangoId;
    // Critics' reviews (only for movies released on or before today).
    bool hasReviews = false;
    int rtId = 0;
    int tomatometer = 0;
    double averageRating = 0;
    bool certifiedFresh = false;
    std::string consensus;
    std::vector<CatalogueReview> reviews;
    int popularity = 0;  // ranks the charts
    uint32_t hue = 0;    // 0..359, the colour of its images

    // Plays in theaters on that day: released on or before it, within the last ten weeks.
    bool inTheatersOn(int day) const { return releaseDay && *releaseDay <= day && day < *releaseDay + 70; }
    bool isReleasedBy(int day) const { return !releaseDay || *releaseDay <= day; }
    bool isExclusiveOn(int day) const;
};

struct CataloguePostalCode {
    std::string code;
    size_t town = 0;
    double latitude = 0;
    double longitude = 0;
};

struct CatalogueTheater {
    size_t index = 0;
    std::string id;
    std::string name;
    std::string slug;
    std::string telephone;
    int screens = 0;
    std::string street;
    std::string streetExt;
    size_t town = 0;  // the source's town (own theaters only)
    std::string postalCode;
    std::string city, state, country;
    double latitude = 0;
    double longitude = 0;
    bool partnerTickets = false;  // sold through the ticketing partner ("FAN")
    std::string aaCode;           // the partner's theater code; "0" without partner
    uint64_t seed = 0;            // decides its programme
};

struct CatalogueShowing {
    const CatalogueMovie* movie = nullptr;
    const CatalogueFlavor* flavor = nullptr;
    std::vector<int> minutes;  // start times, minutes after the day's midnight (may pass 24:00)
    std::vector<int> days;     // days of the served window on which the theater shows this format
};

class Catalogue {
public:
    Catalogue(std::vector<CatalogueSource::Studio> studios, std::vector<CatalogueSource::Town> towns,
              std::vector<CatalogueMovie> movies, std::vector<CatalogueTheater> theaters,
              std::vector<CataloguePostalCode> postalCodes);

    // The days, around today, that showtimes cover.
    static constexpr int kFirstShowDay = -4;
    static constexpr int kLastShowDay = 4;

    const std::vector<CatalogueMovie>& movies() const { return movies_; }
    // The theaters around the host's own towns.
    const std::vector<CatalogueTheater>& theaters() const { return theaters_; }
    // The made-up theaters around the other places the host can place (CatalogueGenerator).
    const std::vector<CatalogueTheater>& placedTheaters() const { return placedTheaters_; }
    void setPlacedTheaters(std::vector<CatalogueTheater> theaters);
    const std::vector<CatalogueSource::Town>& towns() const { return towns_; }
    const std::vector<CataloguePostalCode>& postalCodes() const { return postalCodes_; }
    const CatalogueSource::Studio& studioOf(const CatalogueMovie& movie) const { return studios_[movie.studio]; }
    const std::vector<CatalogueSource::Studio>& studios() const { return studios_; }

    const CatalogueMovie* movieWithUid(std::string_view uid) const;
    const CatalogueMovie* movieWithTmsId(std::string_view tmsId) const;
    // The movie whose page is /trailers/<studio>/<slug>/.
    const CatalogueMovie* movieWithPage(std::string_view studioSlug, std::string_view slug) const;
    // Own or placed.
    const CatalogueTheater* theaterWithId(std::string_view id) const;
    const CataloguePostalCode* postalCode(std::string_view code) const;
    // The path of a movie's page on the host: "/trailers/<studio>/<slug>/".
    std::string pagePath(const CatalogueMovie& movie) const;

    // What the theater shows on that day (a showing per format), in a stable order; empty outside
    // the showtime window.
    std::vector<CatalogueShowing> programme(const CatalogueTheater& theater, int day) const;

    // Titles and cast containing the text (case-insensitive), best matches (title starts) first.
    std::vector<const CatalogueMovie*> search(std::string_view text, size_t limit) const;

private:
    bool shows(const CatalogueTheater& theater, const CatalogueMovie& movie, int day) const;
    std::vector<const CatalogueMovie*> playing(int day) const;

    std::vector<CatalogueSource::Studio> studios_;
    std::vector<CatalogueSource::Town> towns_;
    std::vector<CatalogueMovie> movies_;
    std::vector<CatalogueTheater> theaters_;
    std::vector<CatalogueTheater> placedTheaters_;
    std::vector<CataloguePostalCode> postalCodes_;
    std::unordered_map<std::string, size_t> byUid_, byTmsId_, byPage_, theaterById_, placedById_, postalByCode_;
    std::vector<std::string> foldedTitles_, foldedCasts_;
    size_t playingToday_ = 0;
};

// Distance in miles between two points given in degrees.
double CatalogueDistanceInMiles(double lat1, double lon1, double lat2, double lon2);
// A 64-bit mix of the inputs; the generator's and the programme's source of choices.
uint64_t CatalogueMix(uint64_t a, uint64_t b = 0x9e3779b97f4a7c15ULL);
