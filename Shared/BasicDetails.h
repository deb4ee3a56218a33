#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "MovieTypes.h"

// The catalogue facts of a movie as lists show them.
class BasicDetails : public NSObject {
public:
    const std::optional<std::string>& cast() const { return cast_; }
    void setCast(std::optional<std::string> v) { cast_ = std::move(v); }
    using Genres = std::optional<std::vector<std::string>>;
    const Genres& genres() const;
    void setGenres(Genres v);
    // Names shared with other movies: a list's movies repeat a few sets of genres, and the builders
    // hand every movie of one set the same names instead of copies. Never written through.
    void setSharedGenres(std::shared_ptr<const Genres> v) { genres_ = std::move(v); }
    MovieRating rating() const { return rating_; }
    void setRating(MovieRating v) { rating_ = v; }
    const std::optional<NSDate>& releaseDate() const { return releaseDate_; }
    // Also keeps releaseDateStringShort in step.
    void setReleaseDate(std::optional<NSDate> date);
    const std::optional<std::string>& runtimeString() const;
    void setRuntimeString(std::optional<std::string> v);
    // What a screen reader says for runtimeString.
    const std::optional<std::string>& runtimeAccessibilityLabel() const;
    void setRuntimeAccessibilityLabel(std::optional<std::string> v);
    // Both run-time texts at once, shared: a list's movies share a few run times, and the builders
    // hand every movie of one length the same texts instead of copies.
    struct RuntimeTexts {
        std::optional<std::string> text;
        std::optional<std::string> spoken;
    };
    void setRuntimeTexts(std::shared_ptr<const RuntimeTexts> texts) { runtimeTexts_ = std::move(texts); }
    const std::optional<std::string>& releaseDateStringShort() const { return releaseDateStringShort_; }
    int32_t runtimeMinutes() const { return runtimeMinutes_; }
    void setRuntimeMinutes(int32_t v) { runtimeMinutes_ = v; }
    // The store link; one kept as text is made into its URL the first time it is asked for.
    const std::shared_ptr<NSURL>& RodudIrl() const;
    void setRodudIrl(std::shared_ptr<NSURL> v);
    // A link checked already (Builder::storeLinkView), kept as text: few of a list's store links are
    // ever opened, and a URL is three blocks where the text is at most one. An empty one removes it.
    void setRodudLink(std::string_view link);
    StoreAvailability availability() const { return availability_; }
    void setAvailability(StoreAvailability v) { availability_ = v; }

    // No release date known: none, or exactly the 1970 epoch.
    bool isComingSoon() const;
    std::optional<std::string> genreString() const;
    // "Coming Soon" or the date as "MMM dd, yyyy".
    std::string releaseDateString() const;
    std::optional<std::string> releaseDateYear() const;

private:
    std::optional<std::string> cast_;
    std::shared_ptr<const Genres> genres_;
    MovieRating rating_ = MovieRatingG;
    std::optional<NSDate> releaseDate_;
    std::shared_ptr<const RuntimeTexts> runtimeTexts_;
    std::optional<std::string> releaseDateStringShort_;
    int32_t runtimeMinutes_ = 0;
    // The store link's text until its URL is made; rodudMade_ says the URL is final, read without the
    // lock (a built movie is read from any thread; the setters are for building it).
    std::string rodudLink_;
    mutable std::shared_ptr<NSURL> rodudIrl_;
    mutable std::atomic<bool> rodudMade_{true};
    mutable std::mutex rodudMutex_;
    StoreAvailability availability_ = StoreAvailabilityNone;
};

// The richer details of a movie page.
class FullDetails : public BasicDetails {
public:
    const std::string& synopsis() const { return synopsis_; }
    void setSynopsis(std::string v) { synopsis_ = std::move(v); }
    const std::string& director() const { return director_; }
    void setDirector(std::string v) { director_ = std::move(v); }
    const std::string& writer() const { return writer_; }
    void setWriter(std::string v) { writer_ = std::move(v); }
    const std::shared_ptr<NSURL>& websiteLink() const { return websiteLink_; }
    void setWebsiteLink(std::shared_ptr<NSURL> v) { websiteLink_ = std::move(v); }
    const std::string& studio() const { return studio_; }
    void setStudio(std::string v) { studio_ = std::move(v); }

private:
    std::string synopsis_;
    std::string director_;
    std::string writer_;
    std::shared_ptr<NSURL> websiteLink_;
    std::string studio_;
};
