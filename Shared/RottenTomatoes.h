/*
 * Holds a movie's critics' summary and its reviews as plain data, filled through setters by
 * RottenTomatoBuilder and read by the icon and button code. Ownership runs one way: the summary
 * owns its reviews and a review refers back weakly. Whoever uses a review's fallback page must
 * therefore keep the summary alive. Defaults are zero, false, empty or unset, so a fresh object
 * reads as having no score.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataObject.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSURL.h"

// Declared ahead because the summary's list names the type before its definition; a shared_ptr to
// it needs no more than that.
class RottenTomatoReview;

// The critics' summary of a movie with its reviews.
class RottenTomatoes : public DataObject {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string v) { title_ = std::move(v); }
    int32_t rtId() const { return rtId_; }
    void setRtId(int32_t v) { rtId_ = v; }
    int32_t percentage() const { return percentage_; }
    void setPercentage(int32_t v) { percentage_ = v; }
    float averageRating() const { return averageRating_; }
    void setAverageRating(float v) { averageRating_ = v; }
    int32_t freshReviewNum() const { return freshReviewNum_; }
    void setFreshReviewNum(int32_t v) { freshReviewNum_ = v; }
    int32_t rottenReviewNum() const { return rottenReviewNum_; }
    void setRottenReviewNum(int32_t v) { rottenReviewNum_ = v; }
    int32_t totalReviewNum() const { return totalReviewNum_; }
    void setTotalReviewNum(int32_t v) { totalReviewNum_ = v; }
    const std::optional<std::string>& rtUrlString() const { return rtUrlString_; }
    void setRtUrlString(std::optional<std::string> v) { rtUrlString_ = std::move(v); }
    const std::optional<std::string>& consensus() const { return consensus_; }
    void setConsensus(std::optional<std::string> v) { consensus_ = std::move(v); }
    bool isFresh() const { return isFresh_; }
    void setIsFresh(bool v) { isFresh_ = v; }
    bool isCertifiedFresh() const { return isCertifiedFresh_; }
    void setIsCertifiedFresh(bool v) { isCertifiedFresh_ = v; }
    const std::vector<std::shared_ptr<RottenTomatoReview>>& reviews() const { return reviews_; }
    // Replaces the whole list and does not touch the reviews' back links; the builder sets those
    // with setTomatoes before handing the list over.
    void setReviews(std::vector<std::shared_ptr<RottenTomatoReview>> v) { reviews_ = std::move(v); }

    std::shared_ptr<NSURL> rtUrl() const;

private:
    std::string title_;
    int32_t rtId_ = 0;
    // In percent. RottenTomatoUtil shows no icon for 0 or less, so the default means no score.
    int32_t percentage_ = 0;
    float averageRating_ = 0;
    int32_t freshReviewNum_ = 0;
    int32_t rottenReviewNum_ = 0;
    int32_t totalReviewNum_ = 0;
    // Unset when the feed had no such text, which leaves rtUrl() null and the footer's button
    // without effect.
    std::optional<std::string> rtUrlString_;
    std::optional<std::string> consensus_;
    // Stored from the feed's own flag, not derived from the percentage; RottenTomatoUtil chooses
    // icons by the percentage and the certified flag instead.
    bool isFresh_ = false;
    bool isCertifiedFresh_ = false;
    // Shared ownership, so a review taken from the list can outlive the summary.
    std::vector<std::shared_ptr<RottenTomatoReview>> reviews_;
};

// One critic's review; its uid is the movie's film id. Holds its summary weakly.
class RottenTomatoReview : public DataObject {
public:
    const std::string& criticName() const { return criticName_; }
    void setCriticName(std::string v) { criticName_ = std::move(v); }
    const std::string& criticSource() const { return criticSource_; }
    void setCriticSource(std::string v) { criticSource_ = std::move(v); }
    const std::optional<std::string>& criticUrlString() const { return criticUrlString_; }
    void setCriticUrlString(std::optional<std::string> v) { criticUrlString_ = std::move(v); }
    const std::optional<NSDate>& criticDate() const { return criticDate_; }
    void setCriticDate(std::optional<NSDate> v) { criticDate_ = v; }
    const std::string& criticText() const { return criticText_; }
    void setCriticText(std::string v) { criticText_ = std::move(v); }
    bool isCriticFresh() const { return isCriticFresh_; }
    void setIsCriticFresh(bool v) { isCriticFresh_ = v; }
    // Gives a strong reference for the caller's use, or nullptr once the summary has been
    // destroyed; test it before use.
    std::shared_ptr<RottenTomatoes> tomatoes() const { return tomatoes_.lock(); }
    void setTomatoes(const std::shared_ptr<RottenTomatoes>& v) { tomatoes_ = v; }

    // The review's own page, else the summary's page.
    std::shared_ptr<NSURL> criticUrl() const;
    // "MMMM d, y" in the device's locale and time zone.
    std::optional<std::string> criticFormattedDate() const;

private:
    std::string criticName_;
    std::string criticSource_;
    // Unset or empty both make criticUrl() fall back to the summary's page.
    std::optional<std::string> criticUrlString_;
    // Unset when the feed gave no date; criticFormattedDate() then returns nullopt.
    std::optional<NSDate> criticDate_;
    std::string criticText_;
    bool isCriticFresh_ = false;
    // Weak because the summary's list owns this review; a strong link would form a cycle and
    // neither would be freed.
    std::weak_ptr<RottenTomatoes> tomatoes_;
};
