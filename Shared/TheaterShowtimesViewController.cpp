/*
 * Turns a theater's showings into a sorted movie list plus a map from movie uid to showings, and
 * feeds both to the collection view. A theater set before the list exists is only stored; loadView
 * then applies it through setTheater, which ends in setMovieShowings and a full reload.
 */
#include "TheaterShowtimesViewController.h"

#include <algorithm>
#include <map>

#include "Foundation/NSBundle.h"
#include "MovieShowing.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"

OBJC_REGISTER_CLASS(TheaterShowtimesViewController, MovieSummaryCollectionViewController);

TheaterShowtimesViewController::TheaterShowtimesViewController(std::shared_ptr<Theater> theater)
    : theater_(std::move(theater)) {
    setTitle(NSBundle::mainBundle()->localizedStringForKey_value_table("Showtimes"));
}

MovieSummaryCollectionViewRef TheaterShowtimesViewController::createCollectionView() {
    // theaterCollectionView casts without a check, so an override must still return this type or a
    // subclass.
    return MovieSummaryCollectionView::create<TheaterShowtimesCollectionView>(view()->bounds());
}

std::shared_ptr<TheaterShowtimesCollectionView> TheaterShowtimesViewController::theaterCollectionView() {
    return std::static_pointer_cast<TheaterShowtimesCollectionView>(collectionView());
}

void TheaterShowtimesViewController::loadView() {
    MovieSummaryCollectionViewController::loadView();
    setTheater(theater_);
}

void TheaterShowtimesViewController::setTheater(std::shared_ptr<Theater> theater) {
    theater_ = std::move(theater);
    // The list is made with the view; until then the theater waits for loadView.
    if (!collectionViewIfLoaded()) return;
    theaterCollectionView()->setTheater(theater_);
    std::vector<std::shared_ptr<MovieShowing>> showings;
    if (theater_ && theater_->nowShowing()) showings = theater_->nowShowing()->sortedShowings();
    setMovieShowings(showings);
}

void TheaterShowtimesViewController::setMovieShowings(const std::vector<std::shared_ptr<MovieShowing>>& showings) {
    std::vector<std::shared_ptr<MovieSummary>> summaries;
    TheaterShowtimesCollectionView::ShowingMap byMovie;
    for (const auto& showing : showings) {
        if (!showing || !showing->summary()) continue;
        const std::string uid = showing->summary()->uid().value_or("");
        // Showings need not arrive grouped: for movies A, B, A, summaries becomes A, B while A's
        // entry holds two showings and B's one.
        auto [it, added] = byMovie.try_emplace(uid);
        if (added) summaries.push_back(showing->summary());
        it->second.push_back(showing);
    }
    // Stable, so movies that compare equal keep the order of their first showing.
    std::stable_sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) {
        return MovieSummarySortFavoritesFirst(*a, *b) == NSOrderedAscending;
    });
    auto list = theaterCollectionView();
    // The map goes in before the summaries, because row heights and cells look up their showings
    // in it.
    list->setMovieToShowingMap(std::move(byMovie));
    list->clearDisclosures();
    setMovieSummaries(summaries);
    // The same movies with new showings are a new list too: the rows must be built again.
    list->reloadData();
}
