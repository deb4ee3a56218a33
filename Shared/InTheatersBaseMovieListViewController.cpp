#include "InTheatersBaseMovieListViewController.h"

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UITapGestureRecognizer.h"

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

void InTheatersBaseMovieListViewController::showLoadFailure(bool failed, std::function<void()> retry) {
    auto list = collectionView();
    retry_ = failed ? std::move(retry) : nullptr;
    if (failed && !retryTapInstalled_) {
        retryTapInstalled_ = true;
        auto label = list->emptyMessageLabel();
        label->setUserInteractionEnabled(true);
        std::weak_ptr<NSObject> weak = weak_from_this();
        label->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(label.get(), [weak](UIGestureRecognizer&) {
            auto self = std::static_pointer_cast<InTheatersBaseMovieListViewController>(weak.lock());
            if (!self || !self->retry_) return;
            auto retryNow = self->retry_;
            retryNow();
        }));
    }
    list->setEmptyMessage(failed ? NSBundle::mainBundle()->localizedStringForKey_value_table("ShowtimesLoadFailed") : "");
    if (!failed) return;
    loadingIndicator()->stopAnimating();
    list->setEmpty(list->movieSummaries().empty());
}
