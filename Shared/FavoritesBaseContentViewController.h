#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FavoritesBaseViewControllerDelegate.h"
#include "MovieSummaryCollectionView.h"
#include "PJActivityIndicatorView.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIViewController.h"

class FavoritesKVSManager;

// The common part of the Favorites tab's two screens: a delayed spinner until the first list of
// favourites arrives, the empty state (a star over a line of text, faded in when there is nothing to
// show), and Edit / Done in the container's navigation bar while there are favourites. The subclasses
// keep their typed list, ask the favourites store for it and follow its changes; the store answers
// on a global queue, so every answer hops to the main queue holding the screen weakly. Main thread only.
class FavoritesBaseContentViewController : public UIViewController, public MovieSummaryCollectionViewSelectionDelegate {
public:
    static constexpr CGFloat kEmptyStateGap = 22;
    static constexpr double kEmptyStateFadeSeconds = 0.3;

    FavoritesBaseContentViewController();

    std::shared_ptr<FavoritesBaseViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FavoritesBaseViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // The store the screen reads and changes (the process's own unless set before the view loads).
    std::shared_ptr<FavoritesKVSManager> favoritesManager() const;
    void setFavoritesManager(std::shared_ptr<FavoritesKVSManager> manager) { favoritesManager_ = std::move(manager); }

    const std::shared_ptr<UIImageView>& noImage() const { return noImage_; }
    const std::shared_ptr<UILabel>& noLabel() const { return noLabel_; }
    const UIBarButtonItemRef& editButton() const { return editButton_; }
    const UIBarButtonItemRef& doneButton() const { return doneButton_; }
    const std::shared_ptr<PJActivityIndicatorView>& loadingIndicator() const { return loadingIndicator_; }
    // From the view's loading until the first list arrives.
    bool isLoading() const { return isLoading_; }

    // How many favourites the screen holds; nothing shows while it has none.
    virtual size_t favoriteCount() const = 0;
    virtual bool hasFavorites() const { return favoriteCount() > 0; }
    // The empty state's text.
    virtual std::string noContentLabel() const { return {}; }
    // Asks the store for the list.
    virtual void loadData() {}
    // Fades the empty state in or out and sets the bar's button; subclasses lay out their content first.
    virtual void updateLayout();
    void updateEditButtons();
    void startEdit() { setEditing(true); }
    void endEdit() { setEditing(false); }
    // A change of the editing state updates the bar's button and tells the delegate.
    void setEditing_animated(bool editing, bool animated) override;
    static UIFontRef noLabelFont() { return UIFont::systemFontOfSize(14); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    // Opens the movie page at the strip's section, without returning to the stack's root.
    void collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                       const std::shared_ptr<MovieSummary>& movie) override;

protected:
    // A list arrived: loading ends; the layout follows for the first list and whenever the list changed.
    void favoritesArrived(bool changed);
    // Whether two lists hold the same objects (by uid) in the same order.
    template <class T>
    static bool sameFavorites(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                   return x == y || (x && y && x->uid() == y->uid());
               });
    }

private:
    std::weak_ptr<FavoritesBaseViewControllerDelegate> delegate_;
    std::shared_ptr<FavoritesKVSManager> favoritesManager_;
    std::shared_ptr<UIImageView> noImage_;
    std::shared_ptr<UILabel> noLabel_;
    UIBarButtonItemRef editButton_, doneButton_;
    std::shared_ptr<PJActivityIndicatorView> loadingIndicator_;
    bool isLoading_ = false;
    bool hasList_ = false;
};
