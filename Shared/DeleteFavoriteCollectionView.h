#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "MovieSummarySwooshCollectionView.h"
#include "MovieSummarySwooshView.h"
#include "UIKit/UICollectionViewFlowLayout.h"

class DeleteFavoriteCollectionView;
class FavoritesKVSManager;
class UIButton;

// The delete badge over a poster's top-left corner. It answers touches up to 15 points outside its
// bounds, so it is easier to hit than it looks. A tap deletes the item the badge sits on now.
class DeleteView : public UICollectionReusableView {
public:
    static constexpr CGFloat kSize = 44;
    static constexpr CGFloat kTouchOutset = 15;

    explicit DeleteView(CGRect frame = CGRectZero);

    std::shared_ptr<DeleteFavoriteCollectionView> collectionView() const { return collectionView_.lock(); }
    void setCollectionView(std::weak_ptr<DeleteFavoriteCollectionView> view) { collectionView_ = std::move(view); }
    // The item the badge was handed out for (the accessibility layer's reference).
    const std::optional<NSIndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(std::optional<NSIndexPath> path) { indexPath_ = std::move(path); }
    const std::shared_ptr<UIButton>& deleteButton() const { return deleteButton_; }

    bool pointInside_withEvent(CGPoint point, UIEvent* event) const override;
    void onDelete();

private:
    std::weak_ptr<DeleteFavoriteCollectionView> collectionView_;
    std::optional<NSIndexPath> indexPath_;
    std::shared_ptr<UIButton> deleteButton_;
};

// The strip layout plus one delete badge per item, above the cells, shown only while editing.
class DeleteFavoriteCollectionViewFlowLayout : public UICollectionViewFlowLayout {
public:
    static constexpr CGFloat kBadgeOffset = -18;

    DeleteFavoriteCollectionView* deleteCollectionView() const;
    std::vector<UICollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(CGRect rect) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForSupplementaryViewOfKind_atIndexPath(
        const std::string& kind, const NSIndexPath& path) const override;
};

// A favourites strip's list: in editing mode each poster wears a delete badge and posters cannot be
// selected; a badge's tap removes its movie from the strip at once and from the favourites store.
class DeleteFavoriteCollectionView : public MovieSummarySwooshCollectionView {
public:
    static constexpr const char* kDeleteButtonKind = "DeleteButton";

    explicit DeleteFavoriteCollectionView(CGRect frame = CGRectZero);

    // Read by name by the accessibility layer.
    bool editing() const { return editing_; }
    // Shows or hides the badges: a change reloads the list, the same state again does nothing.
    void setEditing(bool editing);
    // The store a delete changes (the process's own unless set).
    std::shared_ptr<FavoritesKVSManager> favoritesManager() const;
    void setFavoritesManager(std::shared_ptr<FavoritesKVSManager> manager) { favoritesManager_ = std::move(manager); }

    // Removes the item from the strip (animated) and its movie from the favourites store; a row at or
    // beyond the strip's count is ignored.
    void deleteIndexPath(const NSIndexPath& path);
    // The item the badge sits on now, found from where the layout puts each item's badge (a badge may
    // outlive the index path it was handed out for); none when its item is gone.
    std::optional<NSIndexPath> indexPathForDeleteView(const DeleteView& badge);

    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView*,
                                                                                              const std::string& kind,
                                                                                              const NSIndexPath& path) override;
    bool collectionView_shouldSelectItemAtIndexPath(UICollectionView*, const NSIndexPath&) override { return !editing_; }

private:
    bool editing_ = false;
    std::shared_ptr<FavoritesKVSManager> favoritesManager_;
};

// A titled strip of favourite movies whose list is a DeleteFavoriteCollectionView. Make it with
// BaseSwooshView::create<DeleteFavoriteSwooshView>(frame, title).
class DeleteFavoriteSwooshView : public MovieSummarySwooshView {
public:
    using MovieSummarySwooshView::MovieSummarySwooshView;

    std::shared_ptr<DeleteFavoriteCollectionView> deleteCollectionView() const {
        return std::static_pointer_cast<DeleteFavoriteCollectionView>(collectionView());
    }

protected:
    UICollectionViewRef createCollectionView() override;
};
