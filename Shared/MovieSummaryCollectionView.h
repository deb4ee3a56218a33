#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actions/QVActionController.h"
#include "MovieSummaryCollectionViewCell.h"
#include "MovieSummaryCollectionViewTypes.h"
#include "TrailersViewSection.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UILabel.h"

class MovieSummary;
class MovieSummaryCollectionView;
class UIGestureRecognizer;
class UILongPressGestureRecognizer;
class UIViewController;

// What the owner of a movie list hears from it.
class MovieSummaryCollectionViewSelectionDelegate {
public:
    virtual ~MovieSummaryCollectionViewSelectionDelegate() = default;
    // A movie was tapped.
    virtual void collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                               const std::shared_ptr<MovieSummary>& movie) = 0;
    // Whether the contextual menu may open for the movie; nullopt: the owner has no say.
    virtual std::optional<bool> collectionView_showContextualMenuForMovie(MovieSummaryCollectionView*,
                                                                          const std::shared_ptr<MovieSummary>&) {
        return std::nullopt;
    }
    // Presents a sheet on the list's behalf; false: the owner does not, the root tab bar controller does.
    virtual bool collectionView_presentViewController_animated_completion(MovieSummaryCollectionView*,
                                                                          const std::shared_ptr<UIViewController>&, bool,
                                                                          std::function<void()>) {
        return false;
    }
    // A contextual action was picked for the movie (its block has run).
    virtual void collectionView_didPerformAction_forMovieSummary(MovieSummaryCollectionView*, const QVActionRef&,
                                                                 const std::shared_ptr<MovieSummary>&) {}
};

// The movie list: a collection view that is its own data source and flow-layout delegate, showing
// movie summaries in MovieSummaryCollectionViewCells as a poster grid, a strip, a calendar strip or
// rows, chosen by its style. Items take their sizes from the cell class (a grid line as tall as its
// tallest item); posters load only while scrolling is slower than kMaximumLoadingSpeed on both axes,
// and the visible ones load when scrolling settles. An empty list shows the empty message, if any.
// Make it with create() (it registers itself as its own data source and delegate). Main thread only.
//
// Contextual actions: a long press on a movie can offer the movie actions (play the trailer,
// showtimes, favourites) as an action sheet. The screens leave it off; installContextualMenu()
// turns it on.
class MovieSummaryCollectionView : public UICollectionView,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegateFlowLayout,
                                   public QVActionControllerDelegate {
public:
    // Points per millisecond.
    static constexpr double kMaximumLoadingSpeed = 4;

    template <class View = MovieSummaryCollectionView, class... Args>
    static std::shared_ptr<View> create(Args&&... args) {
        auto view = std::make_shared<View>(std::forward<Args>(args)...);
        view->becomeOwnDataSourceAndDelegate();
        return view;
    }
    explicit MovieSummaryCollectionView(CGRect frame = CGRectZero);
    MovieSummaryCollectionView(CGRect frame, UICollectionViewLayoutRef layout);

    const std::vector<std::shared_ptr<MovieSummary>>& movieSummaries() const { return movieSummaries_; }
    // Reloads only when the list differs element by element; always updates empty.
    void setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>> summaries);
    // Lists of several sections (the release calendar) answer these for their own sections.
    virtual std::shared_ptr<MovieSummary> movieSummaryAtIndexPath(const std::optional<NSIndexPath>& path) const;
    virtual std::optional<NSIndexPath> indexPathForMovieSummary(const std::shared_ptr<MovieSummary>& summary) const;

    MovieSummaryCollectionViewStyle style() const { return style_; }
    // Rebuilds the flow layout and the options for the style.
    void setStyle(MovieSummaryCollectionViewStyle style);
    MovieSummaryCollectionViewOptions options() const { return options_; }
    // Reloads the data.
    void setOptions(MovieSummaryCollectionViewOptions options);
    const UICollectionViewFlowLayoutRef& flowLayout() const { return flowLayout_; }
    int64_t separatorLeftInset() const { return separatorLeftInset_; }
    void setSeparatorLeftInset(int64_t inset) { separatorLeftInset_ = inset; }
    bool separatorHidden() const { return separatorHidden_; }
    void setSeparatorHidden(bool hidden) { separatorHidden_ = hidden; }
    TrailersViewSection defaultSection() const { return defaultSection_; }
    void setDefaultSection(TrailersViewSection section) { defaultSection_ = section; }
    std::shared_ptr<MovieSummaryCollectionViewSelectionDelegate> selectionDelegate() const { return selectionDelegate_.lock(); }
    // Held weakly.
    void setSelectionDelegate(const std::shared_ptr<MovieSummaryCollectionViewSelectionDelegate>& d) { selectionDelegate_ = d; }

    bool isEmpty() const { return empty_; }
    // Shows the empty message's label (true) or takes it away.
    void setEmpty(bool empty);
    std::string emptyMessage();
    void setEmptyMessage(const std::string& message);
    std::shared_ptr<UILabel> emptyMessageLabel();
    static UIColorRef _lightModeEmptyMessageLabelColor();
    static UIColorRef _darkModeEmptyMessageLabelColor();

    bool canLoadImages() const { return canLoadImages_; }
    bool imageLoadingWasDisabled() const { return imageLoadingWasDisabled_; }
    double scrollTrackingLastScrollTime() const { return lastScrollTime_; }
    double scrollTrackingContentOffsetX() const { return trackedX_; }
    double scrollTrackingContentOffsetY() const { return trackedY_; }
    void resetScrollTracking();
    void loadVisibleImages();

    // The height of an item for the summary (subclasses override it).
    virtual CGFloat heightForMovieSummary(const MovieSummary* summary);

    void setFrame(CGRect frame) override;
    // Not animated, also resets the scroll tracking.
    void setContentOffset_animated(CGPoint offset, bool animated);
    void layoutSubviews() override;

    // --- Data source and delegate ---
    int64_t numberOfSectionsInCollectionView(UICollectionView*) override { return 1; }
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override;
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath) override;
    std::optional<CGSize> collectionView_layout_sizeForItemAtIndexPath(UICollectionView*, UICollectionViewLayout*,
                                                                       const NSIndexPath& indexPath) override;
    std::optional<CGFloat> collectionView_layout_minimumInteritemSpacingForSectionAtIndex(UICollectionView*,
                                                                                          UICollectionViewLayout*,
                                                                                          int64_t) override;
    void collectionView_didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath) override;
    void scrollViewDidScroll(UIScrollView*) override;
    void scrollViewDidEndDecelerating(UIScrollView*) override;
    void scrollViewDidEndScrollingAnimation(UIScrollView*) override;
    void scrollViewDidScrollToTop(UIScrollView*) override;

    // --- Contextual actions ---
    // Whether the actions include showtimes; starts as the theater feature switch.
    bool supportsShowtimeMovieAction() const { return supportsShowtimeMovieAction_; }
    // A change gives the action controller the new list (reloading it when it is about a movie).
    void setSupportsShowtimeMovieAction(bool supports);
    // New actions: play trailer, showtimes (when supported), add to and remove from favourites.
    std::vector<QVActionRef> supportedMovieActions() const;
    const std::shared_ptr<UILongPressGestureRecognizer>& longPressRecognizer() const { return longPressRecognizer_; }
    void setLongPressRecognizer(std::shared_ptr<UILongPressGestureRecognizer> recognizer) {
        longPressRecognizer_ = std::move(recognizer);
    }
    const QVActionControllerRef& actionController() const { return actionController_; }
    void setActionController(QVActionControllerRef controller) { actionController_ = std::move(controller); }
    // Wires the menu: an action controller with supportedMovieActions() and this list as its delegate,
    // and a long-press recogniser on the list whose action is showContextualActions. Once only.
    void installContextualMenu();
    // The long press's handler: when it begins, the sheet of the movie (focusedMovie(), else the one
    // under the press) goes up from its cell, titled with the movie's title, unless the selection
    // delegate says no.
    void showContextualActions(UIGestureRecognizer& recognizer);
    // The movie a focus-driven device has in focus; none here.
    virtual std::shared_ptr<MovieSummary> focusedMovie() const { return nullptr; }
    // QVActionControllerDelegate: the application's root tab bar controller presents the sheet
    // unless the selection delegate does.
    std::shared_ptr<UIViewController> tabBarController() override;
    bool presentViewController_animated_completion(const std::shared_ptr<UIViewController>& controller, bool animated,
                                                   std::function<void()> completion) override;
    void didPerformActionInSheet(const QVActionRef& action) override;

    // The inter-item spacing of a grid line: the leftover width shared between the items, at least
    // 4; 4 when not even one item fits or only one does.
    static CGFloat gridSpacingForWidth_itemWidth(CGFloat width, CGFloat itemWidth);

protected:
    void becomeOwnDataSourceAndDelegate();
    // Replaces the list without reloading, for a batch of updates that deletes or inserts the items itself.
    void replaceMovieSummariesForBatchUpdate(std::vector<std::shared_ptr<MovieSummary>> summaries) {
        movieSummaries_ = std::move(summaries);
    }

private:
    // The width the items of a grid line share: the bounds less the content and section insets.
    CGFloat lineRoom() const;
    void updateFlowLayoutForStyle();
    // Asks the memory for the movies the scrolling brings next, a stage further each row (see the
    // definition): called as a row is configured.
    void warmUpcomingSummaries(int64_t item);

    std::vector<std::shared_ptr<MovieSummary>> movieSummaries_;
    MovieSummaryCollectionViewStyle style_ = -1;
    MovieSummaryCollectionViewOptions options_ = 0;
    UICollectionViewFlowLayoutRef flowLayout_;
    int64_t separatorLeftInset_ = 50;
    bool separatorHidden_ = false;
    TrailersViewSection defaultSection_ = TrailersViewSectionDetails;
    std::weak_ptr<MovieSummaryCollectionViewSelectionDelegate> selectionDelegate_;
    bool empty_ = false;
    std::shared_ptr<UILabel> emptyMessageLabel_;
    bool canLoadImages_ = true, imageLoadingWasDisabled_ = false;
    // The item configured last, for the direction the rows come into view from (-1: none yet).
    int64_t lastConfiguredItem_ = -1;
    double lastScrollTime_ = 0, trackedX_ = 0, trackedY_ = 0;
    bool ownDelegate_ = false;
    bool supportsShowtimeMovieAction_ = false;
    std::shared_ptr<UILongPressGestureRecognizer> longPressRecognizer_;
    QVActionControllerRef actionController_;
    // The layouts its rows solved (list styles), for rows showing the same again; forgotten when
    // the list's width changes.
    std::shared_ptr<MovieSummaryRowLayouts> rowLayouts_ = std::make_shared<MovieSummaryRowLayouts>();
};
using MovieSummaryCollectionViewRef = std::shared_ptr<MovieSummaryCollectionView>;
