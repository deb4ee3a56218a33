#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FavoritesBaseContentViewController.h"
#include "FavoritesKVSManager.h"
#include "Theater.h"
#include "UIKit/UITableView.h"

class MovieSummary;

// The Theaters segment of the Favorites tab: a row per favourite theater (nearer first, then by name)
// with a strip of the movies it shows today. Editing shows the rows' delete controls; a delete removes
// the theater from the favourites store at once. On a phone a tap opens the theater's page; on a
// tablet rows are not selectable. Main thread only.
class FavoriteTheaterViewController : public FavoritesBaseContentViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr MovieSummaryCollectionViewOptions kSwooshOptions =
        MovieSummaryCollectionViewOptionTitle | MovieSummaryCollectionViewOptionCriticsScore;

    ~FavoriteTheaterViewController() override;

    const Theaters& favorites() const { return favorites_; }
    // Sorts the list, ends loading (laying out only when the list changed), rebuilds the strips' movies
    // and reloads the table.
    void setFavorites(Theaters favorites);
    size_t favoriteCount() const override { return favorites_.size(); }
    std::string noContentLabel() const override;
    void loadData() override;
    void updateLayout() override;
    // Each movie once, favourites first, then by title.
    const std::vector<std::shared_ptr<MovieSummary>>& moviesForTheater(const Theater& theater) const;
    std::shared_ptr<Theater> theaterAtIndexPath(const NSIndexPath& path) const;
    const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
    MovieSummaryCollectionViewOptions swooshOptions() const { return swooshOptions_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void setEditing_animated(bool editing, bool animated) override;
    // A movie in a strip opens its page at the showtimes.
    void collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                       const std::shared_ptr<MovieSummary>& movie) override;

    int64_t numberOfSectionsInTableView(UITableView*) override { return 1; }
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return static_cast<int64_t>(favorites_.size()); }
    CGFloat tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath& path) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& path) override;
    bool tableView_canEditRowAtIndexPath(UITableView*, const NSIndexPath&) override { return isEditing(); }
    void tableView_commitEditingStyle_forRowAtIndexPath(UITableView* tableView, UITableViewCellEditingStyle style,
                                                        const NSIndexPath& path) override;
    void tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& path) override;

private:
    Theaters favorites_;
    // Lists the change listener has delivered: a loaded list asked for before the latest of them is
    // older than what the screen shows, and is dropped.
    uint64_t changesHeard_ = 0;
    std::map<std::string, std::vector<std::shared_ptr<MovieSummary>>> theaterToMoviesMap_;
    std::shared_ptr<UITableView> tableView_;
    MovieSummaryCollectionViewOptions swooshOptions_ = 0;
    FavoritesKVSManager::ListenerHandle<Theater> favoritesChangeListener_;
    std::shared_ptr<FavoritesKVSManager> listenedManager_;
};
