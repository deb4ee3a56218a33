/*
 * Builds the phone's list view and hides its separator when there are no movies.
 */
#include "InTheatersMovieListViewController_iPhone.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(InTheatersMovieListViewController_iPhone, InTheatersMovieListViewController_iOS);

MovieSummaryCollectionViewRef InTheatersMovieListViewController_iPhone::createCollectionView() {
    auto list = MovieSummaryCollectionView::create<InTheatersMovieListCollectionView_iPhone>(view()->bounds());
    list->connectHeader();
    return list;
}

std::shared_ptr<InTheatersMovieListCollectionView_iPhone> InTheatersMovieListViewController_iPhone::phoneListView() {
    // The cast is unchecked: it holds only as long as createCollectionView makes exactly this type
    // of list.
    return std::static_pointer_cast<InTheatersMovieListCollectionView_iPhone>(collectionView());
}

void InTheatersMovieListViewController_iPhone::setTheaters_andMovieSummaries(const std::optional<Theaters>& theaters,
                                                                             const Summaries& summaries) {
    // The base class takes the new data first. The separator then depends on the summaries alone,
    // whatever the theaters are.
    InTheatersMovieListViewController_iOS::setTheaters_andMovieSummaries(theaters, summaries);
    auto list = phoneListView();
    list->separator()->setHidden(summaries.empty());
}
