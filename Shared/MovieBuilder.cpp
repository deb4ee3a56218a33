/*
 * Turns the feed data of a movie page into a Movie. build parses the text and passes the value to
 * buildFromValue, which runs buildBase for identity, details, posters and formats, then the colour
 * and splash step, then trailers, gallery and reviews. The order counts: the splash step may
 * replace the poster image set by buildBase, and the gallery and reviews need the share link,
 * details and uid from it. Data that cannot be parsed or identified gives null, after a call to
 * the dataInvalid service if one is set.
 */
#include "MovieBuilder.h"

#include "BasicDetailsBuilder.h"
#include "Foundation/NSCharacterSet.h"
#include "Foundation/NSString.h"
#include "GalleryBuilder.h"
#include "MovieBuilderServices.h"
#include "PostersBuilder.h"
#include "RelatedContentBuilder.h"
#include "TrailerBuilder.h"
#include "UIKit/UIColor.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

// An id or a store key: a string, or a number written in decimal.
std::optional<std::string> identifier(const Value& v) {
    if (const auto s = v.asString()) return std::string(*s);
    if (v.isInteger() || v.isReal()) return v.stringValue();
    return std::nullopt;
}

std::string trimmed(std::string_view text, const NSCharacterSet& set) {
    return NSString::stringByTrimmingCharactersInSet(text, set);
}

// A format label without the movie's title: «Movie Title 3D» of «Movie Title» is «3D».
std::string shortLabel(const std::string& label, const std::string& title) {
    const NSCharacterSet& whitespace = NSCharacterSet::whitespaceAndNewlineCharacterSet();
    // With the title "Up", "Up - 3D" becomes " - 3D", then "- 3D"; the punctuation pass leaves "
    // 3D" and the last trim "3D".
    std::string text = title.empty() ? label : NSString::stringByReplacingOccurrencesOfString(label, title, "");
    text = trimmed(text, whitespace);
    // The label was the title alone, so the title itself serves as the short form.
    if (text.empty()) return title;
    text = trimmed(text, NSCharacterSet::symbolCharacterSet());
    text = trimmed(text, NSCharacterSet::punctuationCharacterSet());
    return trimmed(text, whitespace);
}

void buildFormats(Movie& movie, const Value& tmsIds) {
    std::vector<std::string> ids, labels, shortLabels;
    if (const auto* list = tmsIds.asArray()) {
        for (const Value& format : *list) {
            auto id = identifier(format["id"]);
            const auto label = Builder::textFor(format, "label");
            if (!id || !label) continue;  // the two lists stay parallel
            ids.push_back(std::move(*id));
            labels.emplace_back(*label);
            shortLabels.push_back(shortLabel(labels.back(), movie.title()));
        }
    }
    // With no usable format the title stands as the single flavor while the id list is empty, so
    // here the two lists are not parallel.
    if (labels.empty()) {
        movie.setTms_id(std::vector<std::string>{});
        movie.setFlavors({movie.title()});
        movie.setShortFlavors(std::nullopt);
        return;
    }
    bool anyLong = false;
    // One label of 36 characters or more switches the whole set to short labels; 35 is still short
    // enough.
    for (const std::string& label : labels) anyLong = anyLong || NSString::length(label) > 35;
    movie.setTms_id(std::move(ids));
    // Has to come before setFlavors, which moves the labels away.
    movie.setShortFlavors(anyLong ? shortLabels : labels);
    movie.setFlavors(std::move(labels));
}

}  // namespace

// One element that is empty or not a string rejects the whole list. The texts are not checked for
// being well-formed addresses.
bool MovieBuilder::isValidURLArray(const Value& value) {
    const auto* list = value.asArray();
    if (!list || list->empty()) return false;
    for (const Value& v : *list) {
        const auto s = v.asString();
        if (!s || s->empty()) return false;
    }
    return true;
}

std::shared_ptr<Movie> MovieBuilder::buildBase(const Value& d) {
    if (!d.isDictionary()) return nullptr;
    auto movie = std::make_shared<Movie>();
    auto uid = identifier(d["id"]);
    const auto title = textFor(d, "title");
    movie->setTitle(title ? replaceHtmlFormattingForDisplay(*title) : std::string());
    // Either an id or a title is enough. The title is tested after its HTML formatting is
    // replaced, so one that comes out empty does not count.
    if (!uid && movie->title().empty()) return nullptr;
    movie->setUid(std::move(uid));

    // Must be FullDetails: Movie::details() casts to that type, and buildFromValue uses the result
    // without a null check.
    auto details = std::make_shared<FullDetails>();
    FullDetailsBuilder::build_withData(*details, d);
    movie->setDetails(std::move(details));
    const Value& showtimes = d["showtimes"];
    // A missing value, or one that is not a number, means not in theaters.
    movie->setInTheaters(showtimes.isNumber() && showtimes.boolValue());

    const Value& posters = d["posters"];
    if (posters.isDictionary()) {
        auto built = PostersBuilder::build(posters);
        auto poster = built->getPosterForSize(isPad() ? PosterSizeSource : PosterSizeExtraLarge);
        // Covers a pad whose source-size poster is missing or has an empty address.
        if (!poster || poster->absoluteString().empty()) poster = built->getPosterForSize(PosterSizeExtraLarge);
        if (poster) {
            auto splash = std::make_shared<SplashImage>();
            splash->setImageUrl(poster);
            // As a PosterImage this is the last choice of Movie::splashPage; it stays unless the
            // page brings background images.
            splash->setImageType(SplashImage::PosterImage);
            movie->setSplashPages({splash});
        }
        // Moved last, because the poster lookups above still need it.
        movie->setPosters(std::move(built));
    }

    const auto twitter = textFor(d, "twitterMessage");
    movie->setTwitterMessage(twitter ? replaceHtmlFormattingForDisplay(*twitter) : std::string());
    movie->setRelatedContent(RelatedContentBuilder::buildContent(d["BrivoFeaturedContent"]));
    if (const auto web = textFor(d, "webURL")) movie->setShareLink(feedURL(*web));
    buildFormats(*movie, d["tmsIds"]);
    movie->setFandango_id(identifier(d["fandangoId"]).value_or(""));
    return movie;
}

std::shared_ptr<Movie> MovieBuilder::buildColorInfoForMovie_fromData(const std::shared_ptr<Movie>& movie,
                                                                     const Value& d) {
    // Defaults come first, so a page without pageInfo still leaves with every colour set.
    movie->setSeedColor(UIColor::grayColor());
    movie->setTextColor(UIColor::whiteColor());
    movie->setBackgroundColor(UIColor::blackColor());
    movie->setDetailsBackgroundColor(UIColor::blackColor());
    const Value& info = d["pageInfo"];
    if (!info.isDictionary()) return movie;

    // customBodyColor counts only when bodyColor is present, and then wins if it is "fff" or
    // "000": body "white" with custom "000" gives black. Another custom value falls through to
    // bodyColor.
    if (!info["bodyColor"].isNull()) {
        const auto custom = textFor(info, "customBodyColor");
        const auto body = textFor(info, "bodyColor");
        if (custom && *custom == "fff") {
            movie->setBackgroundColor(UIColor::whiteColor());
        } else if (custom && *custom == "000") {
            movie->setBackgroundColor(UIColor::blackColor());
        } else if (body && *body == "white") {
            movie->setBackgroundColor(UIColor::whiteColor());
        }
    }

    // The large set is used only if its whole list passes on a retina pad; otherwise the ordinary
    // images are read.
    const bool large = isPad() && isRetina() && isValidURLArray(info["backgroundImages_large"]);
    movie->setHasLargeSplashPages(large);
    const Value& images = info[large ? "backgroundImages_large" : "backgroundImages"];
    std::vector<std::shared_ptr<SplashImage>> splashes;
    if (const auto* list = images.asArray()) {
        for (const Value& image : *list) {
            const auto text = image.asString();
            auto url = text ? feedURL(*text) : nullptr;
            if (!url) continue;
            auto splash = std::make_shared<SplashImage>();
            splash->setImageUrl(std::move(url));
            // The type follows the device, not the list: ordinary images on a pad are still marked
            // LargeScreenBackground.
            splash->setImageType(isPhone() ? SplashImage::PhoneBackground : SplashImage::LargeScreenBackground);
            splashes.push_back(std::move(splash));
        }
    }
    // With no usable image the poster splash from buildBase stays.
    if (!splashes.empty()) movie->setSplashPages(std::move(splashes));
    return movie;
}

std::shared_ptr<Movie> MovieBuilder::buildFromValue(const Value& d) {
    const auto services = MovieBuilderServices::current();
    auto movie = buildBase(d);
    if (!movie) {
        if (services.dataInvalid) services.dataInvalid();
        return nullptr;
    }
    buildColorInfoForMovie_fromData(movie, d);
    const auto notes = textFor(d, "movienotes");
    movie->setMovieNotes(notes ? std::string(*notes) : std::string());
    movie->setTrailers(TrailerBuilder::buildTrailers(d["trailers"]));

    // Set first, so a movie without pictures, without a share link or with a failed gallery build
    // keeps the empty gallery.
    movie->setGallery(GalleryBuilder::buildEmpty());
    const Value& hasGallery = d["hasGallery"];
    if (hasGallery.isNumber() && hasGallery.boolValue() && movie->shareLink()) {
        if (auto gallery = GalleryBuilder::buildGallery(movie->shareLink()->absoluteString())) {
            movie->setGallery(std::move(gallery));
        }
    }

    // Reviews exist only for released movies; one without a release date counts as released.
    const auto& release = movie->details()->releaseDate();
    // The interval is negative for a past date: a release tomorrow gives about +86400 seconds and
    // no reviews are asked for. The service looks them up by uid, so a movie without one is
    // skipped too.
    if ((!release || release->timeIntervalSinceNow() <= 0) && movie->uid() && services.tomatoes) {
        movie->setTomatoes(services.tomatoes(*movie->uid()));
    }
    return movie;
}

std::shared_ptr<Movie> MovieBuilder::build(std::string_view text) {
    auto parsed = parse(text);
    // buildFromValue is not reached on this path, so the failure is reported here; each failed
    // build makes one report.
    if (!parsed) {
        const auto services = MovieBuilderServices::current();
        if (services.dataInvalid) services.dataInvalid();
        return nullptr;
    }
    return buildFromValue(*parsed);
}

MovieSummaryBuilder::Summaries MovieBuilder::buildRelatedTrailersForGenre_excludingItems_withData_forAmount(
    std::string_view genres, std::vector<Value> excluded, const Value& entries, int32_t amount) {
    MovieSummaryBuilder::Summaries found;
    std::vector<std::string> names = NSString::componentsSeparatedByString(genres, ",");
    // `amount` is what is still wanted: with 5 asked for "Comedy, Drama" and 3 found for Comedy,
    // Drama is asked for 2. Genres listed first therefore fill up first.
    for (size_t i = 0; i < names.size() && amount > 0; ++i) {
        // Splitting "Comedy, Drama" at the comma leaves a space before "Drama".
        const std::string name = trimmed(names[i], NSCharacterSet::characterSetWithCharactersInString(" "));
        auto more = MovieSummaryBuilder::buildRelatedTrailers_forGenre_excludingMovies_forAmount(entries, name,
                                                                                                 excluded, amount);
        for (auto& summary : more) {
            // Excluded so that a later genre does not bring the same movie again. This must
            // precede the move, which leaves the pointer null.
            excluded.emplace_back(summary);
            found.push_back(std::move(summary));
        }
        // Moving the elements out does not change the size of `more`, so the count still holds.
        amount -= static_cast<int32_t>(more.size());
    }
    return found;
}
