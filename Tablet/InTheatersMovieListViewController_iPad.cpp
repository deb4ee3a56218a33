/*
 * Keeps a movie selected in the tablet's list and works out, for each movie, which theaters show
 * it. New lists first rebuild the map, then go to the base class, and selectMovie comes last to
 * report the selection. The same report is made again whenever the list appears.
 */
#include "InTheatersMovieListViewController_iPad.h"

#include "MovieShowing.h"
#include "MovieShowings.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"

OBJC_REGISTER_CLASS(InTheatersMovieListViewController_iPad, InTheatersMovieListViewController_iOS);

InTheatersMovieListViewController_iPad::InTheatersMovieListViewController_iPad() {
    setClearsSelectionOnViewWillAppear(false);
}

// Turns theaters with their showings inside out. If theater A shows movies 1 and 2 and theater B
// shows movie 2, the result is 1 to {A} and 2 to {A, B}, each a separate copy.
InTheatersMovieListViewController_iPad::MovieTheatersMap
InTheatersMovieListViewController_iPad::buildMovieSummaryToTheatersMap(const Theaters& theaters) {
    MovieTheatersMap map;
    for (const auto& theater : theaters) {
        if (!theater || !theater->nowShowing()) continue;
        for (const auto& showing : theater->nowShowing()->sortedShowings()) {
            if (!showing || !showing->summary()) continue;
            // Movies without a uid all share one key.
            auto& copies = map[showing->summary()->uid().value_or("")];
            auto& copy = copies[theater->uid()];
            // Only the first showing of a movie at a theater makes the copy; later ones are added
            // to it.
            if (!copy) {
                copy = std::make_shared<Theater>();
                copy->setScreensTotal(theater->screensTotal());
                copy->setUid(theater->uid());
                copy->setTelephoneNumber(theater->telephoneNumber());
                copy->setName(theater->name());
                copy->setUrl(theater->url());
                copy->setTicketType(theater->ticketType());
                copy->setTicketURL(theater->ticketURL());
                copy->setAddress(theater->address());
                // Empty when set, so no showing is pointed at the copy.
                copy->setNowShowing(std::make_shared<MovieShowings>());
            }
            copy->nowShowing()->addShowing(showing);
        }
    }
    return map;
}

void InTheatersMovieListViewController_iPad::setTheaters_andMovieSummaries(const std::optional<Theaters>& theaters,
                                                                           const Summaries& summaries) {
    // Built before selectMovie runs, so a selection delegate that reads the map finds the new one.
    movieSummaryToTheatersMap_ = buildMovieSummaryToTheatersMap(theaters.value_or(Theaters{}));
    theaters_ = theaters;
    InTheatersMovieListViewController_iOS::setTheaters_andMovieSummaries(theaters, summaries);
    selectMovie();
}

void InTheatersMovieListViewController_iPad::viewDidAppear(bool animated) {
    InTheatersMovieListViewController_iOS::viewDidAppear(animated);
    selectMovie();
}

void InTheatersMovieListViewController_iPad::selectMovie() {
    auto list = collectionView();
    std::optional<NSIndexPath> path;
    const auto selected = list->indexPathsForSelectedItems();
    // With no selection the first movie is taken; an empty list selects and reports nothing.
    if (!selected.empty()) path = selected.front();
    else if (!list->movieSummaries().empty()) path = NSIndexPath::indexPathForItem_inSection(0, 0);
    if (!path) return;
    list->selectItemAtIndexPath_animated_scrollPosition(path, true, UICollectionViewScrollPositionNone);
    // Selecting in code does not call the delegate method, so it is called by hand.
    list->collectionView_didSelectItemAtIndexPath(list.get(), *path);
}
