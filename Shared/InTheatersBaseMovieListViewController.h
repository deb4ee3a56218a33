#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MovieSummaryCollectionViewController.h"

class Theater;

// The Movies segment's plain list: list rows, and a tapped movie opens its page on the showtimes.
class InTheatersBaseMovieListViewController : public MovieSummaryCollectionViewController {
public:
    using Theaters = std::vector<std::shared_ptr<Theater>>;
    using Summaries = std::vector<std::shared_ptr<MovieSummary>>;

    // The summaries go to the list; the theaters are for the variants. An answer (theaters, even
    // none) without a movie shows "No showtimes found near <place> on this day.".
    virtual void setTheaters_andMovieSummaries(const std::optional<Theaters>& theaters, const Summaries& summaries);

    // A failed fetch: the spinner stops and the list says the showtimes could not be loaded; a tap
    // on the message runs retry.
    void showLoadFailure(bool failed, std::function<void()> retry = {});

    void loadView() override;

private:
    // The failure's message wins over the empty answer's.
    void updateEmptyMessage();

    std::function<void()> retry_;
    bool retryTapInstalled_ = false;
    bool loadFailed_ = false;
    bool noShowtimes_ = false;
};
