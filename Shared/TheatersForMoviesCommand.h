#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TheatersForMovieCommand.h"

// The theaters of several movies (by their tribune ids) and, optionally, one movie page, under
// "MultipleMovieTheatersRetrieved": {"movie_detail": Movie, "movie_data": [[Theater...]...],
// "movie_date": date}. Nothing in the application asks for it.
class TheatersForMoviesCommand : public TheatersForMovieCommand {
public:
    static constexpr const char* kResultName = "MultipleMovieTheatersRetrieved";

    const std::vector<std::string>& tids() const { return tids_; }
    void setTids(std::vector<std::string> v) { tids_ = std::move(v); }
    const std::optional<std::string>& detailUid() const { return detailUid_; }
    void setDetailUid(std::optional<std::string> v) { detailUid_ = std::move(v); }
    // Whether the date was set (a date is a value here).
    bool hasDate() const { return hasDate_; }
    void setDate(NSDate v) {
        TheatersForMovieCommand::setDate(v);
        hasDate_ = true;
    }

    Value runCommandAndReturnContent() override;
    // The detail movie page, fetched and built; null without a detail uid or a movie.
    Value fetchMovieDetail() const;

private:
    std::vector<std::string> tids_;
    std::optional<std::string> detailUid_;
    bool hasDate_ = false;
};
