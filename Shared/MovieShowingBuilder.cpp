/*
 * Turns one showing entry of a theater feed into a MovieShowing. The summary is built first
 * because nothing can be made without it; identifiers, the format label, showtimes and dates
 * follow. Missing identifier texts become empty strings, while a missing film id leaves the uid
 * unset.
 */
#include "MovieShowingBuilder.h"

#include "MovieSummaryBuilder.h"
#include "ShowtimesBuilder.h"

namespace {

std::string textOr(const Value& showing, std::string_view key, std::string fallback) {
    const auto text = Builder::textFor(showing, key);
    return text ? std::string(*text) : std::move(fallback);
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string MovieShowingBuilder::formatLabel(const std::optional<std::string>& qualifiers, const std::string& title) {
    // The title serves as the text to search only when the qualifiers are missing or empty.
    const std::string& text = qualifiers && !qualifiers->empty() ? *qualifiers : title;
    const bool imax = contains(text, "IMAX");
    const bool xd = contains(text, "XD");
    // The title is searched for "3D" even when qualifiers exist: "XD" with the title "Space 3D"
    // gives "XD 3D". The tests below go from most to least specific, since "IMAX" tested first
    // would hide "IMAX 3D". Matching is case-sensitive.
    const bool threeD = contains(text, "3D") || contains(title, "3D");
    if (imax && threeD) return "IMAX 3D";
    if (imax) return "IMAX";
    if (xd && threeD) return "XD 3D";
    if (xd) return "XD";
    if (threeD) return "3D";
    if (contains(text, "Digital")) return "Digital";
    return "Standard";
}

std::shared_ptr<MovieShowing> MovieShowingBuilder::build_forDate(const Value& showing, NSDate day) {
    auto summary = MovieSummaryBuilder::build(showing);
    if (!summary) return nullptr;
    auto built = std::make_shared<MovieShowing>();
    if (const auto filmId = textFor(showing, "film_id")) built->setUid(std::string(*filmId));
    built->setTms_id({textOr(showing, "tms_id", "")});
    built->setAa_code(textOr(showing, "aa_code", ""));
    built->setFandango_id(textOr(showing, "fandango_id", ""));
    built->setMtickets_id(textOr(showing, "mtickets_id", ""));

    std::optional<std::string> qualifiers;
    if (const auto quals = textFor(showing, "quals")) {
        qualifiers = std::string(*quals);
        built->setClosedCaptioning(contains(*qualifiers, "Closed Captioned"));
    }
    // The label needs the summary's title, so it is made before the next line moves the summary
    // away.
    built->setSpecialNotes(formatLabel(qualifiers, summary->title()));
    built->setSummary(std::move(summary));
    // The showtimes builder is handed the showing itself, so the object must already exist, and
    // its identifiers, label and summary are set by then.
    built->setTimes(ShowtimesBuilder::build_forMovieShowing_forDate(showing["times"], built, day));

    std::vector<NSDate> dates;
    if (const auto* list = showing["showtime_dates"].asArray()) {
        NSDateFormatter& formatter = dateFormatter();
        // The formatter is held by reference, so the pattern is set here rather than relied on
        // from earlier use.
        formatter.setDateFormat("yyyy-MM-dd");
        for (const Value& element : *list) {
            if (const auto text = element.asString()) {
                // Elements that are not strings or do not parse as a day are skipped, and a feed
                // without the list leaves the dates empty.
                if (auto date = formatter.dateFromString(*text)) dates.push_back(*date);
            }
        }
    }
    built->setDates(std::move(dates));
    return built;
}
