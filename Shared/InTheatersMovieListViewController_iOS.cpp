#include "InTheatersMovieListViewController_iOS.h"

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
}
