#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "DeleteFavoriteCollectionView.h"
#include "FavoritesBaseContentViewController.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSDate.h"
#include "UIKit/UIScrollView.h"

class Movie;
class MovieSummary;

// The Movies segment of the Favorites tab: the favourite movies sorted into up to four titled strips
// stacked in a scroll view (Coming Soon, In Theaters, Pre-Orders, In the store); a strip shows only
// with movies, and a movie may sit in two (a store page and a coming release). In editing mode each
// poster wears a delete badge. Main thread only.
class FavoriteMoviesViewController : public FavoritesBaseContentViewController {
public:
    static constexpr CGFloat kFirstStripTop = 12;
    static constexpr CGFloat kStripGap = 10;

    // The four strips' lists, in the order they stack.
    enum Strip : size_t { ComingSoon, InTheaters, PreOrders, InStore, StripCount };
    using Lists = std::array<std::vector<std::shared_ptr<MovieSummary>>, StripCount>;
    // Sorts movies into the strips as of `now`: a store page puts a movie in Pre-Orders (its store
    // item not yet released) or In the store, with the store features on; no release date or a
    // release at least a whole day away puts it in Coming Soon; a release today or before, In
    // Theaters while it is in theaters. Each list favourites first, then by title.
    static Lists classify(const std::vector<std::shared_ptr<Movie>>& movies, NSDate now, bool storeEnabled);

    ~FavoriteMoviesViewController() override;

    const std::vector<std::shared_ptr<Movie>>& favorites() const { return favorites_; }
    // Ends loading and, when the list changed, classifies again.
    void setFavorites(std::vector<std::shared_ptr<Movie>> favorites);
    size_t favoriteCount() const override { return favorites_.size(); }
    // Whether any strip shows a movie (a favourite that fits no strip shows nowhere).
    bool hasFavorites() const override;
    std::string noContentLabel() const override;
    void loadData() override;
    // Classifies the favourites, stacks the strips with movies and reveals them.
    void updateLayout() override;

    const std::shared_ptr<DeleteFavoriteSwooshView>& strip(Strip which) const { return strips_[which]; }
    const std::shared_ptr<DeleteFavoriteSwooshView>& comingSoon() const { return strips_[ComingSoon]; }
    const std::shared_ptr<DeleteFavoriteSwooshView>& inTheaters() const { return strips_[InTheaters]; }
    const std::shared_ptr<DeleteFavoriteSwooshView>& onBrivoPreorder() const { return strips_[PreOrders]; }
    const std::shared_ptr<DeleteFavoriteSwooshView>& onBrivo() const { return strips_[InStore]; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    bool animateUpdateLayout() const { return animateUpdateLayout_; }
    void setAnimateUpdateLayout(bool animate) { animateUpdateLayout_ = animate; }

    void viewDidLoad() override;
    // Editing reaches every strip's list.
    void setEditing_animated(bool editing, bool animated) override;

protected:
    virtual std::shared_ptr<DeleteFavoriteSwooshView> createMovieSummarySwooshViewWithTitle(const std::string& title);

private:
    std::vector<std::shared_ptr<Movie>> favorites_;
    // Lists the change listener has delivered: a loaded list asked for before the latest of them is
    // older than what the screen shows, and is dropped.
    uint64_t changesHeard_ = 0;
    std::array<std::shared_ptr<DeleteFavoriteSwooshView>, StripCount> strips_;
    std::shared_ptr<UIScrollView> scrollView_;
    bool animateUpdateLayout_ = false;
    FavoritesKVSManager::ListenerHandle<Movie> favoritesChangeListener_;
    std::shared_ptr<FavoritesKVSManager> listenedManager_;
};
