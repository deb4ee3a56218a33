/*
 * Lays delete badges over the cells of a favourites list and removes a movie when its badge is
 * tapped. The layout supplies a badge for a cell whether or not the list is editing and hides it
 * when it is not, so switching the flag has to invalidate the layout. A tap goes from the badge's
 * button to the list, which finds the item by the badge's position, takes it out of data and
 * display in one batch, and then tells the favourites manager. The swoosh view builds itself
 * around this list by overriding the factory method.
 */
#include "DeleteFavoriteCollectionView.h"

#include "FavoritesKVSManager.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(DeleteView, UICollectionReusableView);
OBJC_REGISTER_CLASS(DeleteFavoriteCollectionViewFlowLayout, UICollectionViewFlowLayout);
// The accessibility layer reads the editing flag by name.
OBJC_REGISTER_CLASS(DeleteFavoriteCollectionView, MovieSummarySwooshCollectionView)
    .property("editing", &DeleteFavoriteCollectionView::editing, &DeleteFavoriteCollectionView::setEditing);
OBJC_REGISTER_CLASS(DeleteFavoriteSwooshView, MovieSummarySwooshView);

// --- DeleteView ---

DeleteView::DeleteView(CGRect frame) : UICollectionReusableView(frame) {
    setUserInteractionEnabled(true);
    deleteButton_ = std::make_shared<UIButton>(CGRectMake(0, 0, kSize, kSize));
    deleteButton_->setImage_forState(UIImage::imageNamed("edit_closex"), UIControlStateNormal);
    deleteButton_->addAction_forControlEvents(
        [this](UIControl&, UIEvent*) { onDelete(); },  // the button lives and dies with the badge
        UIControlEventTouchUpInside);
    addSubview(deleteButton_);
}

bool DeleteView::pointInside_withEvent(CGPoint point, UIEvent*) const {
    const CGRect b = bounds();
    // The origin moves back by kTouchOutset and the size grows by twice that, so the touch area
    // widens equally on all four sides.
    return CGRectContainsPoint(CGRectMake(b.origin.x - kTouchOutset, b.origin.y - kTouchOutset,
                                          b.size.width + 2 * kTouchOutset, b.size.height + 2 * kTouchOutset),
                               point);
}

void DeleteView::onDelete() {
    auto list = collectionView();
    if (!list) return;
    // A badge is not handed out again when items before it go: where it sits tells its item.
    if (auto path = list->indexPathForDeleteView(*this)) list->deleteIndexPath(*path);
}

// --- DeleteFavoriteCollectionViewFlowLayout ---

DeleteFavoriteCollectionView* DeleteFavoriteCollectionViewFlowLayout::deleteCollectionView() const {
    return dynamic_cast<DeleteFavoriteCollectionView*>(collectionView());
}

std::vector<UICollectionViewLayoutAttributesRef> DeleteFavoriteCollectionViewFlowLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
    auto attributes = UICollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
    const size_t count = attributes.size();
    // The count is taken before the loop, so badges appended on the way are not visited
    // themselves. Access is by index because push_back may reallocate the vector and would
    // invalidate iterators.
    for (size_t i = 0; i < count; ++i) {
        if (attributes[i]->representedElementCategory() != UICollectionElementCategoryCell) continue;
        if (auto badge = layoutAttributesForSupplementaryViewOfKind_atIndexPath(DeleteFavoriteCollectionView::kDeleteButtonKind,
                                                                                attributes[i]->indexPath()))
            attributes.push_back(badge);
    }
    return attributes;
}

UICollectionViewLayoutAttributesRef DeleteFavoriteCollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind_atIndexPath(
    const std::string& kind, const NSIndexPath& path) const {
    if (kind != DeleteFavoriteCollectionView::kDeleteButtonKind)
        return UICollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind_atIndexPath(kind, path);
    auto badge = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind_withIndexPath(kind, path);
    // The badge follows its cell: a cell at (120, 10) puts it at (120 + kBadgeOffset, 10 +
    // kBadgeOffset). A path without item attributes falls back to an origin of zero.
    const auto item = layoutAttributesForItemAtIndexPath(path);
    const CGPoint origin = item ? item->frame().origin : CGPointZero;
    badge->setFrame(CGRectMake(origin.x + kBadgeOffset, origin.y + kBadgeOffset, DeleteView::kSize, DeleteView::kSize));
    badge->setZIndex(100);
    const auto* list = deleteCollectionView();
    // The flag is read when the attributes are made, so attributes handed out earlier keep the old
    // state until the layout is asked again.
    badge->setHidden(!list || !list->editing());
    return badge;
}

// --- DeleteFavoriteCollectionView ---

DeleteFavoriteCollectionView::DeleteFavoriteCollectionView(CGRect frame)
    : MovieSummarySwooshCollectionView(frame, std::make_shared<DeleteFavoriteCollectionViewFlowLayout>()) {
    // The kind doubles as the reuse identifier; the dequeue call for badges must pass the same
    // pair.
    registerClass_forSupplementaryViewOfKind_withReuseIdentifier<DeleteView>(kDeleteButtonKind, kDeleteButtonKind);
    setClipsToBounds(false);
}

std::shared_ptr<FavoritesKVSManager> DeleteFavoriteCollectionView::favoritesManager() const {
    return favoritesManager_ ? favoritesManager_ : FavoritesKVSManager::sharedInstance();
}

// The switch arrives more than once per change (the container passes it to both screens, and the
// screen that changed tells the container): a repeat would reload for nothing, handing the posters
// out again and cutting short a delete still fading out.
void DeleteFavoriteCollectionView::setEditing(bool editing) {
    if (editing == editing_) return;
    editing_ = editing;
    // editing_ is already updated here, so the attributes made after this call carry the new
    // hidden state.
    collectionViewLayout()->invalidateLayout();
    reloadData();
}

UICollectionReusableViewRef DeleteFavoriteCollectionView::collectionView_viewForSupplementaryElementOfKind_atIndexPath(
    UICollectionView* view, const std::string& kind, const NSIndexPath& path) {
    if (kind != kDeleteButtonKind)
        return MovieSummarySwooshCollectionView::collectionView_viewForSupplementaryElementOfKind_atIndexPath(view, kind, path);
    auto badge = std::dynamic_pointer_cast<DeleteView>(
        dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, kDeleteButtonKind, path));
    if (!badge) return nullptr;
    badge->setIndexPath(path);
    badge->setCollectionView(std::static_pointer_cast<DeleteFavoriteCollectionView>(shared_from_this()));
    badge->setUserInteractionEnabled(true);
    return badge;
}

std::optional<NSIndexPath> DeleteFavoriteCollectionView::indexPathForDeleteView(const DeleteView& badge) {
    const CGPoint at = badge.frame().origin;
    const auto& layout = collectionViewLayout();
    const int64_t count = numberOfItemsInSection(0);
    for (int64_t row = 0; row < count; ++row) {
        const NSIndexPath path = NSIndexPath::indexPathForItem_inSection(row, 0);
        auto attributes = layout->layoutAttributesForSupplementaryViewOfKind_atIndexPath(kDeleteButtonKind, path);
        // Exact comparison of coordinates works because a badge at rest has the frame this same
        // layout computed for it. After item 0 is deleted, the badge that belonged to item 1 sits
        // in the first slot and matches row 0, whatever path it was given when dequeued. A badge
        // that matches no slot gives nullopt, and onDelete then ignores the tap.
        if (attributes && attributes->frame().origin.x == at.x && attributes->frame().origin.y == at.y) return path;
    }
    return std::nullopt;
}

void DeleteFavoriteCollectionView::deleteIndexPath(const NSIndexPath& path) {
    const auto& summaries = movieSummaries();
    if (path.item() < 0 || static_cast<size_t>(path.item()) >= summaries.size()) return;
    // Taken as a copy before the batch, since the list behind summaries is replaced there and the
    // movie is still needed afterwards.
    const auto movie = summaries[static_cast<size_t>(path.item())];
    performBatchUpdates_completion(
        [&] {
            // The data and the display must change in the same batch, as the collection view
            // checks its item counts around it: with five items and path 2, four remain, the old
            // item 3 becomes item 2, and the one deletion accounts for the difference.
            auto remaining = movieSummaries();
            remaining.erase(remaining.begin() + path.item());
            replaceMovieSummariesForBatchUpdate(std::move(remaining));
            deleteItemsAtIndexPaths({path});
        },
        nullptr);
    setEmpty(movieSummaries().empty());
    // Runs after the list has dropped the item. A movie without a uid disappears from the list
    // only, as there is nothing to look it up by in the manager.
    if (movie && movie->uid()) favoritesManager()->removeFavoriteMovie(*movie->uid());
}

// --- DeleteFavoriteSwooshView ---

UICollectionViewRef DeleteFavoriteSwooshView::createCollectionView() {
    return MovieSummaryCollectionView::create<DeleteFavoriteCollectionView>(CGRectZero);
}
