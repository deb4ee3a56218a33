#include "InTheatersBaseMovieListViewController.h"

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(InTheatersBaseMovieListViewController, MovieSummaryCollectionViewController);

void InTheatersBaseMovieListViewController::loadView() {
    MovieSummaryCollectionViewController::loadView();
    auto list = collectionView();
    list->setStyle(MovieSummaryCollectionViewStyleList);
    list->setDefaultSection(TrailersViewSectionShowtimes);
    list->flowLayout()->setSectionInset(UIEdgeInsets{5, 0, 0, 0});
}

void InTheatersBaseMovieListViewController::setTheaters_andMovieSummaries(const std::optional<Theaters>&,
                                                                         const Summaries& summaries) {
    setMovieSummaries(summaries);
}

void InTheatersBaseMovieListViewController::showLoadFailure(bool failed) {
    auto list = collectionView();
    list->setEmptyMessage(failed ? NSBundle::mainBundle()->localizedStringForKey_value_table("ShowtimesLoadFailed") : "");
    if (!failed) return;
    loadingIndicator()->stopAnimating();
    list->setEmpty(list->movieSummaries().empty());
}
