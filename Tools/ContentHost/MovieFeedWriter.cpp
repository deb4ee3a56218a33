/*
 * Builds what the host serves about a single movie: the page feed, gallery, reviews and store item
 * as Values, and the mail text and share page as HTML. The page feed starts from the shared movie
 * entry and adds to it. Trailers, backgrounds and gallery images are numbered from 1 in their
 * paths, though vectors count from 0. Store artwork goes by the vector index, while store pages go
 * by item number, with 0 for the movie. The HTML builders escape the catalogue's titles and prose
 * before joining them to markup.
 */
#include "ContentHost/MovieFeedWriter.h"

#include <cmath>
#include <cstdio>

#include "ContentHost/HostPaths.h"
#include "ContentHost/MovieEntryWriter.h"
#include "Utilities/NSString+HTMLEscaping.h"

using NSString_HTMLEscaping::stringByEscapingHTML;

namespace {

Value stringArray(const std::vector<std::string>& items) {
    Value out = Value(Value::Array{});
    for (const std::string& s : items) out.append(s);
    return out;
}

// The caller must pass an index within movie.trailers, since it is not checked here. The still and
// the videos share the number n + 1, so the first trailer is number 1.
Value trailer(const FeedContext& context, const CatalogueMovie& movie, size_t n) {
    const CatalogueTrailer& t = movie.trailers[n];
    const int number = static_cast<int>(n) + 1;
    Value trailer;
    trailer.set("name", t.name);
    trailer.set("thumbnail", context.url(HostPaths::trailerStill(movie.uid, number)));
    trailer.set("runtime", t.runtimeSeconds);
    trailer.set("postdate", context.day.text(t.postedDay));
    // Both ends of the window are written even when it is over or has not begun, whereas the movie
    // entry only flags a window that covers today.
    if (t.exclusive) {
        trailer.set("exclusiveStart", context.day.text(t.exclusiveStartDay));
        trailer.set("exclusiveEnd", context.day.text(t.exclusiveEndDay));
    }
    Value videos;
    // Four devices times three kinds give twelve keys, such as "ipad_retina_wifi", and each key
    // also serves as the variant in the video's path.
    for (const char* device : {"ipad_retina", "ipad", "iphone_retina", "iphone"}) {
        for (const char* kind : {"wifi", "ota", "hd"}) {
            const std::string key = std::string(device) + "_" + kind;
            videos.set(key, context.url(HostPaths::video(movie.uid, number, key)));
        }
    }
    // For these three the key and the variant differ, so "hd" leads to the 720p file.
    videos.set("hd", context.url(HostPaths::video(movie.uid, number, "720p")));
    videos.set("sd", context.url(HostPaths::video(movie.uid, number, "480p")));
    videos.set("iPhone", context.url(HostPaths::video(movie.uid, number, "320p")));
    trailer.set("videoURLs", videos);
    return trailer;
}

// The sample store's prices: by kind, more for what is not out yet.
std::string storePrice(const CatalogueStoreItem& item) {
    const bool preorder = item.availability == "preorder";
    if (item.kind == "Album") return preorder ? "$11.99" : "$9.99";
    if (item.kind == "Book") return preorder ? "$14.99" : "$12.99";
    // Any kind other than "Album" or "Book" gets this price, "Movie" included.
    return preorder ? "$19.99" : "$14.99";
}
}  // namespace

std::optional<Value> MovieFeedWriter::storeItem(const FeedContext& context, const CatalogueMovie& movie, int n) {
    // Items count from 1, so n may equal the size: a movie with two store items accepts 0, 1 and
    // 2, and 3 gives nullopt.
    if (n < 0 || n > static_cast<int>(movie.storeItems.size())) return std::nullopt;
    int index = n - 1;
    if (n == 0) {
        index = -1;
        // The loop stops at the first item of kind "Movie". If there is none, index stays -1 and
        // marks that the movie has to stand in for the item.
        for (size_t i = 0; i < movie.storeItems.size() && index < 0; ++i)
            if (movie.storeItems[i].kind == "Movie") index = static_cast<int>(i);
    }
    CatalogueStoreItem item{movie.title, "Movie", "buy"};
    if (index >= 0) item = movie.storeItems[static_cast<size_t>(index)];
    // Room for any int, so GCC can see that the number is never cut.
    char number[16];
    // The number is padded to two digits and appended to the uid: uid 1234 with item 3 gives
    // "123403".
    std::snprintf(number, sizeof number, "%02d", n);
    Value v;
    v.set("id", movie.uid + number);
    v.set("title", item.title);
    v.set("kind", item.kind);
    v.set("price", storePrice(item));
    // Artwork follows the index that was found, while the id and the web page keep the n that was
    // asked for. Without a store item the large poster serves as artwork.
    v.set("artwork", context.url(index >= 0 ? HostPaths::storeArtwork(movie.uid, index, true)
                                            : HostPaths::poster(movie.uid, HostPaths::PosterSize::Large)));
    v.set("url", context.url(HostPaths::storePage(movie.uid, n)));
    return v;
}

Value MovieFeedWriter::moviePage(const FeedContext& context, const CatalogueMovie& movie) {
    // The entry already carries "studio" and "trailers"; both are set again below, the trailers in
    // the fuller form with stills and video URLs.
    Value page = MovieEntryWriter::entry(context, movie);
    const auto& studio = context.catalogue.studioOf(movie);
    page.set("directors", stringArray(movie.directors));
    page.set("writers", stringArray(movie.writers));
    page.set("description", movie.synopsis);
    page.set("moviesite", "https://" + movie.slug + ".movies.example/");
    page.set("studio", studio.name);
    page.set("twitterMessage", "Watch the trailer for " + movie.title + " #" + movie.slug);

    Value store = Value(Value::Array{});
    for (size_t i = 0; i < movie.storeItems.size(); ++i) {
        const CatalogueStoreItem& item = movie.storeItems[i];
        // This n counts from 0, as the artwork path expects. The store page number is one higher,
        // so the item at index 2 links to page 3 unless it is of kind "Movie".
        const int n = static_cast<int>(i);
        Value v;
        v.set("title", item.title);
        v.set("type", item.kind);
        v.set("available", item.availability);
        v.set("image", context.url(HostPaths::storeArtwork(movie.uid, n, false)));
        v.set("image_large", context.url(HostPaths::storeArtwork(movie.uid, n, true)));
        // The movie's own store item links to the same page as the entry's store URL.
        v.set("url", context.url(HostPaths::storePage(movie.uid, item.kind == "Movie" ? 0 : n + 1)));
        store.append(v);
    }
    page.set("BrivoFeaturedContent", store);
    page.set("webURL", context.catalogue.pagePath(movie));

    Value tms = Value(Value::Array{});
    // The suffix is joined to the title with nothing between them, so it must bring its own space
    // or punctuation.
    for (const CatalogueFlavor& f : movie.flavors) {
        tms.append(Value::dictionary({{"id", f.tmsId}, {"label", movie.title + f.labelSuffix}}));
    }
    page.set("tmsIds", tms);
    page.set("fandangoId", movie.fandangoId);

    Value pageInfo;
    pageInfo.set("bodyColor", movie.whitePage ? "white" : "black");
    if (movie.whitePage) pageInfo.set("customBodyColor", "fff");
    Value backgrounds = Value(Value::Array{});
    Value large = Value(Value::Array{});
    // Both arrays are filled in step, so the same position holds the same picture in its two
    // sizes. A count of 0 leaves both empty.
    for (int n = 1; n <= movie.backgroundCount; ++n) {
        backgrounds.append(context.url(HostPaths::background(movie.uid, n, false)));
        large.append(context.url(HostPaths::background(movie.uid, n, true)));
    }
    pageInfo.set("backgroundImages", backgrounds);
    pageInfo.set("backgroundImages_large", large);
    pageInfo.set("playlistColor", "dark");
    pageInfo.set("descriptionTheme", "light");
    page.set("pageInfo", pageInfo);
    // The first flavor counts as the ordinary showing. Two flavors give "1 premium format." and
    // three give "2 premium formats."; with one or none the note is empty, and the test also keeps
    // the unsigned subtraction from wrapping.
    page.set("movienotes", movie.flavors.size() > 1 ? "Also showing in " + std::to_string(movie.flavors.size() - 1) +
                                                          " premium format" + (movie.flavors.size() > 2 ? "s." : ".")
                                                    : "");

    Value trailers = Value(Value::Array{});
    for (size_t n = 0; n < movie.trailers.size(); ++n) trailers.append(trailer(context, movie, n));
    page.set("trailers", trailers);
    page.set("hasGallery", movie.galleryCount > 0);
    return page;
}

Value MovieFeedWriter::gallery(const FeedContext& context, const CatalogueMovie& movie) {
    Value images = Value(Value::Array{});
    for (int n = 1; n <= movie.galleryCount; ++n) {
        images.append(Value::dictionary({{"thumb", context.url(HostPaths::galleryImage(movie.uid, n, true))},
                                         {"image", context.url(HostPaths::galleryImage(movie.uid, n, false))}}));
    }
    return Value::dictionary({{"gallery", images}});
}

std::optional<Value> MovieFeedWriter::reviews(const FeedContext& context, const CatalogueMovie& movie) {
    if (!movie.hasReviews) return std::nullopt;
    // The totals are derived, not counted from the reviews' own fresh flags: each listed review
    // stands for twelve. Five reviews at 87 percent give 60 in total, 52.2 rounded to 52 fresh,
    // and 8 rotten. Taking rotten as the remainder makes the two add up to the total.
    const int total = static_cast<int>(movie.reviews.size()) * 12;
    const int fresh = static_cast<int>(std::lround(total * movie.tomatometer / 100.0));
    Value doc;
    doc.set("filmID", movie.uid);
    doc.set("title", movie.title);
    doc.set("rtId", movie.rtId);
    doc.set("tomatometerPercentage", movie.tomatometer);
    doc.set("averageRating", movie.averageRating);
    doc.set("numFreshReviews", fresh);
    doc.set("numRottenReviews", total - fresh);
    doc.set("numTotalReviews", total);
    doc.set("rtUrl", "https://reviews.example/m/" + movie.slug);
    doc.set("consensus", movie.consensus);
    // A score of exactly 60 is fresh and 59 is not. The certified flag is stored with the movie
    // and does not follow from this test.
    doc.set("isFresh", movie.tomatometer >= 60);
    doc.set("isCertifiedFresh", movie.certifiedFresh);
    Value list = Value(Value::Array{});
    // Every fourth review, at index 3, 7 and so on, gets an empty reviewUrl; the other links are
    // numbered from 1.
    for (size_t i = 0; i < movie.reviews.size(); ++i) {
        const CatalogueReview& r = movie.reviews[i];
        Value v;
        v.set("criticName", r.critic);
        v.set("reviewSource", r.publication);
        // Some reviews link to nothing, so that the application falls back to the movie's page.
        v.set("reviewUrl", i % 4 == 3 ? std::string()
                                      : "https://reviews.example/critic/" + movie.slug + "/" + std::to_string(i + 1));
        v.set("reviewDate", context.day.text(r.day));
        v.set("reviewText", r.text);
        v.set("isFresh", r.fresh);
        list.append(v);
    }
    doc.set("criticReviews", list);
    return doc;
}

std::string MovieFeedWriter::mailText(const FeedContext& context, const CatalogueMovie& movie) {
    // A release today counts as playing, so only a day after today is announced as an opening with
    // its date.
    std::string when;
    if (!movie.releaseDay)
        when = "coming soon";
    else if (*movie.releaseDay > 0)
        when = "opening " + context.day.text(*movie.releaseDay);
    else
        when = "now playing";
    // The result is an HTML fragment with its own bold tags, so the title, studio and synopsis are
    // escaped one by one; escaping the joined text would break the tags.
    return "I thought you would like the trailer for <b>" + stringByEscapingHTML(movie.title) + "</b>, from " +
           stringByEscapingHTML(context.catalogue.studioOf(movie).name) + ", " + when + ". " + stringByEscapingHTML(movie.synopsis);
}

std::string MovieFeedWriter::pageHTML(const FeedContext& context, const CatalogueMovie& movie) {
    // The escaped title is used three times, once inside the alt attribute. Image and video links
    // are paths without a host, so a browser resolves them against the host that served the page.
    const std::string title = stringByEscapingHTML(movie.title);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
                       "</title></head>\n<body><h1>" + title + "</h1>\n<img src=\"" +
                       HostPaths::poster(movie.uid, HostPaths::PosterSize::Large) + "\" alt=\"" + title + "\">\n<p>" +
                       stringByEscapingHTML(movie.synopsis) + "</p>\n<ul>\n";
    for (size_t n = 0; n < movie.trailers.size(); ++n) {
        html += "<li><a href=\"" + HostPaths::video(movie.uid, static_cast<int>(n) + 1, "720p") + "\">" +
                stringByEscapingHTML(movie.trailers[n].name) + "</a></li>\n";
    }
    html += "</ul>\n</body></html>\n";
    (void)context;
    return html;
}
