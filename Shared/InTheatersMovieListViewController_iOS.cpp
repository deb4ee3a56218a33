#include "InTheatersMovieListViewController_iOS.h"

#include "NoLocationView.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(InTheatersMovieListViewController_iOS, InTheatersBaseMovieListViewController);

MovieSummaryCollectionViewRef InTheatersMovieListViewController_iOS::createCollectionView() {
    auto list = MovieSummaryCollectionView::create<InTheatersMovieListCollectionView>(view()->bounds());
    list->connectHeader();
    return list;
}

std::shared_ptr<InTheatersMovieListCollectionView> InTheatersMovieListViewController_iOS::movieListView() {
    return std::static_pointer_cast<InTheatersMovieListCollectionView>(collectionView());
}

void InTheatersMovieListViewController_iOS::setTheaters_andMovieSummaries(const std::optional<Theaters>& theaters,
                                                                          const Summaries& summaries) {
    InTheatersBaseMovieListViewController::setTheaters_andMovieSummaries(theaters, summaries);
    movieListView()->nearLocation()->mapView()->setTheaters(theaters);
    // With a place in use, no theaters yet means movies are still to come (a failed fetch is told
    // apart by the container, which stops the spinner and says so). Theaters that came without
    // movies, or none at all near the place, are an answer: the spinner stops. (An empty list alone
    // would only turn the spinner over, and one left turning keeps a still window awake.)
    if (!theaters && !NoLocationView::isVisible()) loadingIndicator()->startAnimatingWithDelay();
    else loadingIndicator()->stopAnimating();
}
