/*
 * Writes the movie entry that the lists share, and turns a finished document into JSON text. An
 * entry takes its poster paths from posters() and its dates from the context's day formatter.
 * Facts a movie lacks, such as a release date, store availability or reviews, leave their keys
 * out, so a reader must accept their absence.
 */
#include "ContentHost/MovieEntryWriter.h"

#include "ContentHost/HostPaths.h"
#include "Foundation/NSJSONSerialization.h"

// A document that cannot be serialized yields the text "null", so the caller still gets valid
// JSON. Slashes stay unescaped, which keeps paths and URLs readable.
std::string FeedJSON(const Value& document) {
    return NSJSONSerialization::stringWithJSONObject_options_error(
               document, NSJSONSerialization::NSJSONWritingWithoutEscapingSlashes)
        .value_or("null");
}

Value MovieEntryWriter::posters(const CatalogueMovie& movie) {
    Value posters;
    // Paths on the host: the application joins a value that begins with "/" to the host's root.
    posters.set("poster", HostPaths::poster(movie.uid, HostPaths::PosterSize::Poster));
    posters.set("large_poster", HostPaths::poster(movie.uid, HostPaths::PosterSize::Large));
    posters.set("xlarge_poster", HostPaths::poster(movie.uid, HostPaths::PosterSize::ExtraLarge));
    posters.set("source_poster", HostPaths::poster(movie.uid, HostPaths::PosterSize::Source));
    return posters;
}

Value MovieEntryWriter::entry(const FeedContext& context, const CatalogueMovie& movie) {
    Value e;
    e.set("id", movie.uid);
    e.set("filmId", movie.uid);
    e.set("title", movie.title);
    e.set("posters", posters(movie));
    if (movie.releaseDay) e.set("releasedate", context.day.text(*movie.releaseDay));
    // The runtime is written as a string of minutes, unlike the number a trailer carries on the
    // movie page.
    e.set("runtime", std::to_string(movie.runtimeMinutes));
    Value actors;
    for (const std::string& a : movie.actors) actors.append(a);
    e.set("actors", actors);
    Value genres;
    for (const std::string& g : movie.genres) genres.append(g);
    e.set("genre", genres);
    if (!movie.availability.empty()) {
        // Store page 0 stands for the movie itself, not for its first store item.
        e.set("RodudIRL", context.url(HostPaths::storePage(movie.uid, 0)));
        e.set("BrivoAvailability", movie.availability);
    }
    e.set("rating", movie.rating);
    e.set("studio", context.catalogue.studioOf(movie).name);
    if (movie.hasReviews) {
        e.set("tomatoRating", std::to_string(movie.tomatometer));
        e.set("isCertifiedFresh", movie.certifiedFresh);
    }
    Value trailers = Value(Value::Array{});
    // The exclusive window includes its start day and excludes its end day: with today as 0, a
    // window from 0 to 1 counts, and one from -3 to 0 is over.
    for (const CatalogueTrailer& t : movie.trailers) {
        Value trailer;
        trailer.set("name", t.name);
        trailer.set("postdate", context.day.text(t.postedDay));
        // Only an exclusive trailer carries the flag: the last element that has one decides.
        if (t.exclusive && t.exclusiveStartDay <= 0 && 0 < t.exclusiveEndDay) trailer.set("exclusive", true);
        trailers.append(trailer);
    }
    e.set("trailers", trailers);
    e.set("showtimes", movie.inTheatersOn(0));
    e.set("dateAdded", context.day.text(movie.addedDay));
    return e;
}
