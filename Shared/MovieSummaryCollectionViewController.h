#pragma once

#include <memory>
#include <vector>

#include "MovieSummaryCollectionView.h"
#include "PJActivityIndicatorView.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIViewController.h"

class MovieSummary;

// The base of every screen whose body is one movie list: the list fills the view over a delayed
// spinner (shown while the list is loading), and a tapped movie opens its page on this screen's
// navigation controller. The view, the list and the spinner are made with the view; asking for the
// list loads the view. Subclasses give their own list through createCollectionView. Main thread only.
class MovieSummaryCollectionViewController : public UIViewController, public MovieSummaryCollectionViewSelectionDelegate {
public:
    MovieSummaryCollectionViewController();

    const MovieSummaryCollectionViewRef& collectionView();
    const std::shared_ptr<PJActivityIndicatorView>& loadingIndicator();
    // The same without loading the view (nullptr before).
    const MovieSummaryCollectionViewRef& collectionViewIfLoaded() const { return collectionView_; }
    const std::shared_ptr<PJActivityIndicatorView>& loadingIndicatorIfLoaded() const { return loadingIndicator_; }
    bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelectionOnViewWillAppear_ = clears; }
    // A slot for a remote's play button; nothing fills it.
    const std::shared_ptr<UITapGestureRecognizer>& playButtonRecognizer() const { return playButtonRecognizer_; }

    // Hands the list over and drives the spinner: nil (still loading) starts it, a non-empty list stops
    // it, an empty one starts it when it is not started or pending and stops it when it is.
    void setMovieSummaries(const std::optional<std::vector<std::shared_ptr<MovieSummary>>>& summaries);

    // Opens the movie's page at the list's default section, without returning to the stack's root.
    void collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                       const std::shared_ptr<MovieSummary>& movie) override;
    // nil: no movie has the focus here.
    virtual std::shared_ptr<MovieSummary> focusedMovie() const { return nullptr; }

    // Plays the latest trailer of the focused movie, once fetched; nothing without one.
    void playPauseButtonAction(const std::shared_ptr<NSObject>& sender);

    void loadView() override;
    void viewDidAppear(bool animated) override;

protected:
    // A movie list over the view's bounds.
    virtual MovieSummaryCollectionViewRef createCollectionView();

private:
    MovieSummaryCollectionViewRef collectionView_;
    std::shared_ptr<PJActivityIndicatorView> loadingIndicator_;
    bool clearsSelectionOnViewWillAppear_ = true;
    std::shared_ptr<UITapGestureRecognizer> playButtonRecognizer_;
};
