/*
 * Shows movie summaries as a plain list and explains an empty one. One flag set with each list and
 * another set with each fetch result are merged by updateEmptyMessage into the collection view's
 * single message, so neither setter has to know what the other did. The failure message doubles as
 * a retry button: its tap recognizer looks up the current retry handler at the moment of the tap.
 */
#include "InTheatersBaseMovieListViewController.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "LocationDateManager.h"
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

void InTheatersBaseMovieListViewController::setTheaters_andMovieSummaries(const std::optional<Theaters>& theaters,
                                                                         const Summaries& summaries) {
    // An answer without a movie says so; a blank list reads as one still loading, or broken.
    noShowtimes_ = theaters && summaries.empty();
    setMovieSummaries(summaries);
    updateEmptyMessage();
}

void InTheatersBaseMovieListViewController::updateEmptyMessage() {
    const auto bundle = NSBundle::mainBundle();
    std::string message;
    // With neither flag set the message stays empty, which replaces one left from an earlier
    // answer.
    if (loadFailed_)
        message = bundle->localizedStringForKey_value_table("ShowtimesLoadFailed");
    else if (noShowtimes_)
        message = NSString::stringWithFormat(bundle->localizedStringForKey_value_table("NoShowtimesNearCityFormat"),
                                             LocationDateManager::sharedInstance()->locationCity());
    collectionView()->setEmptyMessage(message);
}

void InTheatersBaseMovieListViewController::showLoadFailure(bool failed, std::function<void()> retry) {
    auto list = collectionView();
    retry_ = failed ? std::move(retry) : nullptr;
    // The recognizer is added once and stays on the label; a second one would run the retry twice
    // for a tap. After a success retry_ is null, so a tap does nothing.
    if (failed && !retryTapInstalled_) {
        retryTapInstalled_ = true;
        auto label = list->emptyMessageLabel();
        label->setUserInteractionEnabled(true);
        std::weak_ptr<NSObject> weak = weak_from_this();
        label->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(label.get(), [weak](UIGestureRecognizer&) {
            auto self = std::static_pointer_cast<InTheatersBaseMovieListViewController>(weak.lock());
            if (!self || !self->retry_) return;
            // Copied before the call because a retry may lead back into showLoadFailure(false),
            // which clears retry_ while the handler is still running.
            auto again = self->retry_;
            again();
        }));
    }
    loadFailed_ = failed;
    updateEmptyMessage();
    if (!failed) return;
    loadingIndicator()->stopAnimating();
    // Movies can still be listed here, since the container skips list updates in the background.
    list->setEmpty(list->movieSummaries().empty());
}
