/*
 * Answers questions about a movie page from the parts it holds: texts and links from the details,
 * the score from the reviews, the default trailer and exclusivity from the trailer list, the
 * background from the splash images. A missing part gives an empty text, nullopt, zero or null, so
 * callers need no check of their own first. The e-mail text is different: it comes from one
 * fetcher shared by the whole process and guarded by a mutex.
 */
#include "Movie.h"

#include <mutex>

#include "Foundation/NSBundle.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(Movie, MovieSummary);

namespace {

// The variable exists to run the registration during static initialisation, so that archives
// naming the class "Movie" can be decoded without a set-up call.
const bool movieDecoderRegistered = [] {
    NSKeyedUnarchiver::setClass_forClassName(&DataObject::decode<Movie>, "Movie");
    return true;
}();

std::mutex fetcherMutex;
// Created on first use and never destroyed, so it is usable while other static objects are being
// set up or torn down. Read and replace it under fetcherMutex.
Movie::EmailMessageFetcher& emailFetcher() {
    static auto& fetcher = *new Movie::EmailMessageFetcher();
    return fetcher;
}

// compare clips the range to the length of s, so a text shorter than the prefix is simply unequal.
bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace


// details() casts to FullDetails, so a movie holding plain details reads here, and in the getters
// below, as one with none.
std::string Movie::studio() const { return details() ? details()->studio() : std::string(); }
std::string Movie::synopsis() const { return details() ? details()->synopsis() : std::string(); }
std::string Movie::director() const { return details() ? details()->director() : std::string(); }
std::string Movie::writer() const { return details() ? details()->writer() : std::string(); }
std::optional<std::string> Movie::cast() const { return details() ? details()->cast() : std::nullopt; }
std::shared_ptr<NSURL> Movie::websiteLink() const { return details() ? details()->websiteLink() : nullptr; }
std::optional<std::string> Movie::genre() const { return details() ? details()->genreString() : std::nullopt; }
std::shared_ptr<NSURL> Movie::getRodudIrl() const { return details() ? details()->RodudIrl() : nullptr; }

std::optional<std::string> Movie::shortCast() const {
    auto text = cast();
    if (!text) return std::nullopt;
    const size_t first = text->find(',');
    const size_t second = first == std::string::npos ? first : text->find(',', first + 1);
    // "Ann, Bob, Cy" has its commas at 3 and 8 and gives "Ann, Bob"; a text with fewer than two
    // commas comes back whole.
    return second == std::string::npos ? *text : text->substr(0, second);
}

// Zero means either a score of 0 or no reviews; tomatoes() tells the two apart.
int32_t Movie::rottenTomatoesRating() const { return tomatoes_ ? tomatoes_->percentage() : 0; }

std::shared_ptr<NSURL> Movie::rottenTomatoesLink() const { return tomatoes_ ? tomatoes_->rtUrl() : nullptr; }

bool Movie::isExclusive() const {
    for (const auto& t : trailers_) {
        if (t && t->isExclusive()) return true;
    }
    return false;
}

std::shared_ptr<Trailer> Movie::getLatestTrailer() const {
    // Nothing here sorts: the list is taken to be newest first. "Trailer 2" matches, while
    // "TRAILER" and "Teaser Trailer" do not.
    for (const auto& t : trailers_) {
        if (t && (startsWith(t->title(), "trailer") || startsWith(t->title(), "Trailer"))) return t;
    }
    return trailers_.empty() ? nullptr : trailers_.front();
}

std::shared_ptr<NSURL> Movie::getLatestTrailerLink() const {
    auto trailer = getLatestTrailer();
    return trailer && trailer->videos() ? trailer->videos()->videoURLForCurrentConnectionType() : nullptr;
}

std::shared_ptr<NSURL> Movie::splashPage() const {
    // The raw pointer is owned by splashPages_ and is used before the list can change.
    auto firstOf = [this](int64_t type) -> const SplashImage* {
        for (const auto& image : splashPages_) {
            if (image && image->imageType() == type) return image.get();
        }
        return nullptr;
    };
    if (auto large = firstOf(SplashImage::LargeScreenBackground)) return large->imageUrl();
    if (auto phone = firstOf(SplashImage::PhoneBackground)) return phone->imageUrl();
    if (splashPages_.empty()) return nullptr;
    auto poster = firstOf(SplashImage::PosterImage);
    return poster ? poster->imageUrl() : nullptr;
}

// Follows the same preference as splashPage in one pass: phone then large gives large, poster then
// phone gives phone. An empty list still answers PosterImage, although splashPage gives null for
// it.
int64_t Movie::imageType() const {
    bool phone = false;
    for (const auto& image : splashPages_) {
        if (!image) continue;
        if (image->imageType() == SplashImage::LargeScreenBackground) return SplashImage::LargeScreenBackground;
        phone = phone || image->imageType() == SplashImage::PhoneBackground;
    }
    return phone ? SplashImage::PhoneBackground : SplashImage::PosterImage;
}

std::shared_ptr<RelatedContent> Movie::equivalentRelatedContent() const {
    auto store = getRodudIrl();
    if (!store) return nullptr;
    for (const auto& item : relatedContent_) {
        // Links are compared as exact text, because equal addresses may sit in different NSURL
        // objects.
        if (item && item->type() == "Movie" && item->link() &&
            item->link()->absoluteString() == store->absoluteString()) {
            return item;
        }
    }
    return nullptr;
}

void Movie::setEmailMessageFetcher(EmailMessageFetcher fetcher) {
    std::lock_guard lock(fetcherMutex);
    emailFetcher() = std::move(fetcher);
}

std::optional<std::string> Movie::emailMessage() const {
    EmailMessageFetcher fetcher;
    {
        // The fetcher is copied under the lock and called after its release, so a slow fetch does
        // not hold up setEmailMessageFetcher and a fetcher that calls it does not deadlock.
        std::lock_guard lock(fetcherMutex);
        fetcher = emailFetcher();
    }
    // Calling an empty std::function would throw.
    if (!fetcher || !uid()) return std::nullopt;
    return fetcher(*uid());
}

std::string Movie::copyright() const {
    const auto bundle = NSBundle::mainBundle();
    const auto full = details();
    const std::string studioName = full ? full->studio() : std::string();
    // The year appears only for a movie with details that is not coming soon; otherwise the text
    // names just the studio, which is empty without details.
    if (full && !full->isComingSoon()) {
        // The © is part of the lookup key and has to match the strings table exactly.
        return NSString::stringWithFormat(bundle->localizedStringForKey_value_table("MovieCopyrightWithReleaseDateFormat©"),
                                          full->releaseDateYear(), studioName);
    }
    return NSString::stringWithFormat(bundle->localizedStringForKey_value_table("MovieCopyrightFormat"), studioName);
}

std::string Movie::description() const {
    // Names DataObject's version directly, passing over MovieSummary in between.
    return DataObject::description() + NSString::stringWithFormat(" Movie with title %@.", title()) +
           (isFavorite() ? " Is a favorite." : " Is not a favorite.") +
           (hasGallery() ? " Has a gallery." : " Does not have a gallery.") +
           (isInTheaters() ? " Is in theaters." : " Is not in theaters.");
}
