/*
 * Turns a parsed review feed into a RottenTomatoes summary holding its RottenTomatoReview objects.
 * Small helpers read one field each and give a default for a missing or mistyped value, so a bad
 * field does not stop the build. The summary is created before its reviews because each review
 * points back to it.
 */
#include "RottenTomatoBuilder.h"

#include <algorithm>

namespace {

// Numbers and numeric texts; anything else reads 0.
int32_t int32Of(const Value& v) {
    if (!v.isNumber() && !v.isString()) return 0;
    // Clamped while still 64 bits wide, so an oversized number stops at the limit instead of
    // wrapping: 3000000000 becomes 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(v.integerValue(), INT32_MIN, INT32_MAX));
}

bool boolOf(const Value& v) { return (v.isNumber() || v.isString()) && v.boolValue(); }

// For text shown as it is: HTML formatting is replaced, and a missing text becomes an empty
// string.
std::string displayed(const Value& dictionary, std::string_view key) {
    const auto text = Builder::textFor(dictionary, key);
    return text ? Builder::replaceHtmlFormattingForDisplay(*text) : std::string();
}

// For text kept unaltered, such as URLs; nullopt keeps a missing text apart from an empty one.
std::optional<std::string> plain(const Value& dictionary, std::string_view key) {
    const auto text = Builder::textFor(dictionary, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

std::shared_ptr<RottenTomatoes> RottenTomatoBuilder::build(const Value& feed) {
    if (!feed.isDictionary()) return nullptr;
    // The film id is accepted under either spelling of its key; "filmID" wins unless it is null.
    const Value& idValue = feed["filmID"].isNull() ? feed["filmId"] : feed["filmID"];
    std::optional<std::string> filmId;
    if (idValue.isString() || idValue.isInteger() || idValue.isReal()) filmId = idValue.stringValue();

    auto summary = std::make_shared<RottenTomatoes>();
    summary->setTitle(displayed(feed, "title"));
    summary->setRtId(int32Of(feed["rtId"]));
    summary->setPercentage(int32Of(feed["tomatometerPercentage"]));
    const Value& average = feed["averageRating"];
    summary->setAverageRating(average.isNumber() || average.isString() ? static_cast<float>(average.doubleValue()) : 0);
    summary->setFreshReviewNum(int32Of(feed["numFreshReviews"]));
    summary->setRottenReviewNum(int32Of(feed["numRottenReviews"]));
    summary->setTotalReviewNum(int32Of(feed["numTotalReviews"]));
    summary->setRtUrlString(plain(feed, "rtUrl"));
    summary->setConsensus(plain(feed, "consensus"));
    summary->setIsFresh(boolOf(feed["isFresh"]));
    summary->setIsCertifiedFresh(boolOf(feed["isCertifiedFresh"]));

    NSDateFormatter& formatter = dateFormatter();
    // The formatter is obtained by reference from dateFormatter(), so the format is set here
    // before any review date is parsed.
    formatter.setDateFormat("yyy-MM-dd");
    std::vector<std::shared_ptr<RottenTomatoReview>> reviews;
    if (const auto* list = feed["criticReviews"].asArray()) {
        for (const Value& r : *list) {
            // An entry that is not a dictionary is skipped; the others keep their feed order.
            if (!r.isDictionary()) continue;
            auto review = std::make_shared<RottenTomatoReview>();
            // The review holds this link weakly, so summary and reviews do not keep each other
            // alive.
            review->setTomatoes(summary);
            review->setUid(filmId);
            review->setCriticName(displayed(r, "criticName"));
            review->setCriticSource(displayed(r, "reviewSource"));
            review->setCriticUrlString(plain(r, "reviewUrl"));
            // Without a date text the review's date stays unset.
            if (const auto day = textFor(r, "reviewDate")) review->setCriticDate(formatter.dateFromString(*day));
            review->setCriticText(displayed(r, "reviewText"));
            review->setIsCriticFresh(boolOf(r["isFresh"]));
            reviews.push_back(std::move(review));
        }
    }
    summary->setReviews(std::move(reviews));
    return summary;
}
