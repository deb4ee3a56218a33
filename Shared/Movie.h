#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Gallery.h"
#include "MovieSummary.h"
#include "RelatedContent.h"
#include "RottenTomatoes.h"
#include "SplashImage.h"
#include "Trailer.h"
#include "UIKit/UIColor.h"

// A movie page: a summary with full details, trailers, gallery, store items, reviews, splash images,
// page colours and share texts.
class Movie : public MovieSummary {
public:
    Movie() = default;

    // The details of a movie page are always full details.
    std::shared_ptr<FullDetails> details() const { return std::dynamic_pointer_cast<FullDetails>(MovieSummary::details()); }

    const std::vector<std::shared_ptr<Trailer>>& trailers() const { return trailers_; }
    void setTrailers(std::vector<std::shared_ptr<Trailer>> v) { trailers_ = std::move(v); }
    const std::vector<std::shared_ptr<RelatedContent>>& relatedContent() const { return relatedContent_; }
    void setRelatedContent(std::vector<std::shared_ptr<RelatedContent>> v) { relatedContent_ = std::move(v); }
    const std::shared_ptr<RottenTomatoes>& tomatoes() const { return tomatoes_; }
    void setTomatoes(std::shared_ptr<RottenTomatoes> v) { tomatoes_ = std::move(v); }
    const std::shared_ptr<UIColor>& seedColor() const { return seedColor_; }
    void setSeedColor(std::shared_ptr<UIColor> v) { seedColor_ = std::move(v); }
    const std::shared_ptr<UIColor>& textColor() const { return textColor_; }
    void setTextColor(std::shared_ptr<UIColor> v) { textColor_ = std::move(v); }
    const std::shared_ptr<UIColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::shared_ptr<UIColor> v) { backgroundColor_ = std::move(v); }
    const std::shared_ptr<UIColor>& detailsBackgroundColor() const { return detailsBackgroundColor_; }
    void setDetailsBackgroundColor(std::shared_ptr<UIColor> v) { detailsBackgroundColor_ = std::move(v); }
    const std::shared_ptr<Gallery>& gallery() const { return gallery_; }
    void setGallery(std::shared_ptr<Gallery> v) { gallery_ = std::move(v); }
    const std::vector<std::shared_ptr<SplashImage>>& splashPages() const { return splashPages_; }
    void setSplashPages(std::vector<std::shared_ptr<SplashImage>> v) { splashPages_ = std::move(v); }
    bool hasLargeSplashPages() const { return hasLargeSplashPages_; }
    void setHasLargeSplashPages(bool v) { hasLargeSplashPages_ = v; }
    const std::vector<std::string>& flavors() const { return flavors_; }
    void setFlavors(std::vector<std::string> v) { flavors_ = std::move(v); }
    const std::optional<std::vector<std::string>>& shortFlavors() const { return shortFlavors_; }
    void setShortFlavors(std::optional<std::vector<std::string>> v) { shortFlavors_ = std::move(v); }
    const std::shared_ptr<NSURL>& shareLink() const { return shareLink_; }
    void setShareLink(std::shared_ptr<NSURL> v) { shareLink_ = std::move(v); }
    const std::string& twitterMessage() const { return twitterMessage_; }
    void setTwitterMessage(std::string v) { twitterMessage_ = std::move(v); }
    void setEmailMessage(std::optional<std::string> v) { emailMessage_ = std::move(v); }
    const std::string& movieNotes() const { return movieNotes_; }
    void setMovieNotes(std::string v) { movieNotes_ = std::move(v); }

    // Fields of the details.
    std::string studio() const;
    std::string synopsis() const;
    std::string director() const;
    std::string writer() const;
    std::optional<std::string> cast() const;
    std::shared_ptr<NSURL> websiteLink() const;
    std::optional<std::string> genre() const;
    std::shared_ptr<NSURL> getRodudIrl() const;
    // The cast up to its second comma.
    std::optional<std::string> shortCast() const;

    // A movie's score and exclusivity come from its reviews and trailers, not from a list feed.
    int32_t rottenTomatoesRating() const override;
    std::shared_ptr<NSURL> rottenTomatoesLink() const;
    bool isExclusive() const override;

    bool hasTrailers() const { return !trailers_.empty(); }
    // The trailer played by default: the newest whose title begins with "trailer"/"Trailer", else the newest.
    std::shared_ptr<Trailer> getLatestTrailer() const;
    std::shared_ptr<NSURL> getLatestTrailerLink() const;

    bool hasGallery() const { return gallery_ && gallery_->hasGallery(); }
    Gallery::URLs galleryThumbnailImages() const { return gallery_ ? gallery_->thumbLinksArray() : Gallery::URLs{}; }
    Gallery::URLs galleryImages() const { return gallery_ ? gallery_->imageLinksArray() : Gallery::URLs{}; }
    Gallery::URLs sharingImageLinks() const { return gallery_ ? gallery_->sharingLinksArray() : Gallery::URLs{}; }

    // The preferred splash image: large-screen background, else phone background, else the poster image.
    std::shared_ptr<NSURL> splashPage() const;
    int64_t imageType() const;

    // The store item of kind "Movie" that is this movie's own store page.
    std::shared_ptr<RelatedContent> equivalentRelatedContent() const;

    // Fetches the send-to-a-friend text on every call (synchronous); nullopt when that fails.
    std::optional<std::string> emailMessage() const;
    // How emailMessage fetches: given the uid, the text or nullopt. Set by the application's services.
    using EmailMessageFetcher = std::function<std::optional<std::string>(const std::string& uid)>;
    static void setEmailMessageFetcher(EmailMessageFetcher fetcher);

    std::string copyright() const;
    std::string description() const override;

private:
    std::vector<std::shared_ptr<Trailer>> trailers_;
    std::vector<std::shared_ptr<RelatedContent>> relatedContent_;
    std::shared_ptr<RottenTomatoes> tomatoes_;
    std::shared_ptr<UIColor> seedColor_;
    std::shared_ptr<UIColor> textColor_;
    std::shared_ptr<UIColor> backgroundColor_;
    std::shared_ptr<UIColor> detailsBackgroundColor_;
    std::shared_ptr<Gallery> gallery_;
    std::vector<std::shared_ptr<SplashImage>> splashPages_;
    bool hasLargeSplashPages_ = false;
    std::vector<std::string> flavors_;
    std::optional<std::vector<std::string>> shortFlavors_;
    std::shared_ptr<NSURL> shareLink_;
    std::string twitterMessage_;
    std::optional<std::string> emailMessage_;
    std::string movieNotes_;
};
