/*
 * Turns the catalogue into the list documents, each call building a new Value from the FeedContext
 * it is given. The usual path is to collect pointers to the chosen movies, sort them, then let
 * entries() write the first of them through MovieEntryWriter. Each sort here breaks ties by index,
 * so equal movies keep the same order from one request to the next. Days are counted from today as
 * day 0, with past days negative. Search keeps the order the catalogue gives, and the slideshow
 * writes items of its own instead of movie entries.
 */
#include "ContentHost/ListFeedWriter.h"

#include <algorithm>

#include "ContentHost/HostPaths.h"
#include "ContentHost/MovieEntryWriter.h"

namespace {

using Movies = std::vector<const CatalogueMovie*>;

// The pointers lead into the catalogue's own list, so they hold only while that list stays
// unchanged.
Movies all(const FeedContext& context) {
    Movies out;
    out.reserve(context.catalogue.movies().size());
    for (const CatalogueMovie& m : context.catalogue.movies()) out.push_back(&m);
    return out;
}

// Newest trailer first; ties by uid so the order never depends on the sort's stability.
void sortByAdded(Movies& movies) {
    std::sort(movies.begin(), movies.end(), [](const CatalogueMovie* a, const CatalogueMovie* b) {
        return a->addedDay != b->addedDay ? a->addedDay > b->addedDay : a->index < b->index;
    });
}

// The limit drops the tail, so the movies must be sorted before this call. Starting from an
// explicit array makes an empty selection come out as an empty array.
Value entries(const FeedContext& context, const Movies& movies, size_t limit) {
    Value out = Value(Value::Array{});
    for (size_t i = 0; i < movies.size() && i < limit; ++i) out.append(MovieEntryWriter::entry(context, *movies[i]));
    return out;
}

}  // namespace

Value ListFeedWriter::justAdded(const FeedContext& context) {
    Movies movies = all(context);
    sortByAdded(movies);
    return entries(context, movies, kListLimit);
}

Value ListFeedWriter::exclusive(const FeedContext& context) {
    Movies movies;
    for (const CatalogueMovie& m : context.catalogue.movies()) {
        if (m.isExclusiveOn(0)) movies.push_back(&m);
    }
    sortByAdded(movies);
    return entries(context, movies, kListLimit);
}

Value ListFeedWriter::genres(const FeedContext& context) {
    Movies movies = all(context);
    sortByAdded(movies);
    return entries(context, movies, kGenreDocumentLimit);
}

Value ListFeedWriter::justHD(const FeedContext& context) {
    Movies movies;
    for (const CatalogueMovie& m : context.catalogue.movies()) {
        if (m.isReleasedBy(30)) movies.push_back(&m);
    }
    sortByAdded(movies);
    return entries(context, movies, kListLimit);
}

Value ListFeedWriter::calendar(const FeedContext& context) {
    Movies movies;
    for (const CatalogueMovie& m : context.catalogue.movies()) {
        // The date is tested for presence before it is read. Both ends belong to the window: day
        // -220 is in, day -221 is out.
        if (m.releaseDay && *m.releaseDay >= -220 && *m.releaseDay <= 371) movies.push_back(&m);
    }
    // Reading the dates unchecked is sound here because the filter above let in only movies that
    // have one.
    std::sort(movies.begin(), movies.end(), [](const CatalogueMovie* a, const CatalogueMovie* b) {
        return *a->releaseDay != *b->releaseDay ? *a->releaseDay > *b->releaseDay : a->index < b->index;
    });
    // The limit is the list's own size, so the date window alone bounds this document.
    return entries(context, movies, movies.size());
}

Value ListFeedWriter::studios(const FeedContext& context) {
    Value list = Value(Value::Array{});
    const auto& studios = context.catalogue.studios();
    for (size_t s = 0; s < studios.size(); ++s) {
        Movies movies;
        // A movie's studio is an index into studios(), hence the comparison with s. A studio
        // without movies still gets its element, with empty thumbnails.
        for (const CatalogueMovie& m : context.catalogue.movies()) {
            if (m.studio == s) movies.push_back(&m);
        }
        sortByAdded(movies);
        list.append(Value::dictionary({{"studio", studios[s].name}, {"thumbnails", entries(context, movies, 20)}}));
    }
    return Value::dictionary({{"studios", list}});
}

Value ListFeedWriter::mostPopular(const FeedContext& context) {
    // The movies come by value, so each chart sorts a copy of its own. Despite its name, better
    // returns one movie's sort key, and the highest key comes first.
    auto chart = [&](const char* category, Movies movies, auto&& better) {
        std::sort(movies.begin(), movies.end(), [&](const CatalogueMovie* a, const CatalogueMovie* b) {
            const auto ka = better(*a);
            const auto kb = better(*b);
            return ka != kb ? ka > kb : a->index < b->index;
        });
        return Value::dictionary({{"category", category}, {"thumbnails", entries(context, movies, kChartLength)}});
    };
    Movies trailers = all(context);
    Movies boxOffice;
    Movies reviewed;
    Movies store;
    for (const CatalogueMovie* m : trailers) {
        // The box office key reads releaseDay unchecked, so it relies on inTheatersOn(0) admitting
        // only movies with a date. A movie may enter several charts.
        if (m->inTheatersOn(0)) boxOffice.push_back(m);
        if (m->hasReviews) reviewed.push_back(m);
        if (!m->availability.empty()) store.push_back(m);
    }
    Value items = Value(Value::Array{});
    // Each day of age costs 400 points of popularity: a movie added today gains 24000, one added
    // 30 days ago 12000, one added 60 days ago nothing, and older ones lose points. The inner min
    // keeps a later day from gaining more than today.
    items.append(chart("Most Popular Trailers", trailers,
                       [](const CatalogueMovie& m) { return m.popularity + 400 * std::min(m.addedDay + 60, 60); }));
    items.append(chart("Weekend Box Office", boxOffice, [](const CatalogueMovie& m) {
        return m.popularity / 10 + 1000 * (70 + std::min(0, -*m.releaseDay));
    }));
    // The factor lets the tomatometer decide and popularity only break ties, as long as popularity
    // stays below 100000: 91 with popularity 10 gives 9100010, ahead of 90 with 5000 at 9005000.
    items.append(chart("Top Reviewed from Rotten Tomatoes", reviewed,
                       [](const CatalogueMovie& m) { return m.tomatometer * 100000 + m.popularity; }));
    items.append(chart("Brivo Top Movies", store, [](const CatalogueMovie& m) { return m.popularity; }));
    return Value::dictionary({{"items", items}});
}

Value ListFeedWriter::search(const FeedContext& context, std::string_view term) {
    Value doc;
    doc.set("term", std::string(term));
    doc.set("results", entries(context, context.catalogue.search(term, kSearchLimit), kSearchLimit));
    return doc;
}

std::optional<Value> ListFeedWriter::featured(const FeedContext& context, std::string_view fileName) {
    // Each file serves one kind of device; the sizes are in pixels of a 2x screen (the application
    // halves them on 1x screens).
    struct Slot {
        // The key names the array in the document, while the variant goes into the path of the
        // promotion image.
        const char* key;
        const char* variant;
        int width;
        int height;
    };
    std::vector<Slot> slots;
    if (fileName == "featured_items_iphone.json") {
        slots = {{"iPhone", "iphone", 640, 270}};
    } else if (fileName == "featured_items_iphone_retina.json") {
        slots = {{"iPhoneRetina", "iphone-retina", 640, 270}};
    } else if (fileName == "featured_items.json") {
        slots = {{"iPadLandscape", "ipad-landscape", 2048, 428}, {"iPadPortrait", "ipad-portrait", 1536, 456}};
    } else if (fileName == "featured_items_ipad_large.json") {
        slots = {{"iPadLandscape_Large", "ipad-landscape-large", 2048, 428},
                 {"iPadPortrait_Large", "ipad-portrait-large", 1536, 456}};
    } else {
        return std::nullopt;
    }
    // The slideshow promotes the most popular movies released recently or soon.
    Movies movies;
    for (const CatalogueMovie& m : context.catalogue.movies()) {
        if (m.releaseDay && *m.releaseDay >= -30 && *m.releaseDay <= 60) movies.push_back(&m);
    }
    std::sort(movies.begin(), movies.end(), [](const CatalogueMovie* a, const CatalogueMovie* b) {
        return a->popularity != b->popularity ? a->popularity > b->popularity : a->index < b->index;
    });
    // Cutting the list before the slots are filled gives both orientations of an iPad file the
    // same slides in the same order.
    if (movies.size() > kSlideCount) movies.resize(kSlideCount);

    Value doc;
    for (const Slot& slot : slots) {
        Value items = Value(Value::Array{});
        for (size_t i = 0; i < movies.size(); ++i) {
            const CatalogueMovie& m = *movies[i];
            Value item;
            item.set("order", static_cast<int64_t>(i + 1));
            item.set("movieID", m.uid);
            item.set("image", context.url(HostPaths::promo(m.uid, slot.variant)));
            item.set("width", slot.width);
            item.set("height", slot.height);
            // The offset runs through 0, 10 and 20 and starts again at the fourth slide.
            item.set("offset", static_cast<int64_t>(i % 3) * 10);
            item.set("transitionDuration", 0.75);
            item.set("holdDuration", 4.5);
            item.set("movieTitle", m.title);
            items.append(item);
        }
        doc.set(slot.key, items);
    }
    return doc;
}
