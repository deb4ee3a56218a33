/*
 * Lets the no-location prompt and the day picker share the header of the movie list. The callback
 * for the header view puts the prompt in place, while the callback for the header size also hides
 * or shows the picker, so both change with the same check.
 */
#include "InTheatersMovieListCollectionView_iPhone.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(InTheatersMovieListCollectionView_iPhone, InTheatersMovieListCollectionView);

InTheatersMovieListCollectionView_iPhone::InTheatersMovieListCollectionView_iPhone(CGRect frame)
    : InTheatersMovieListCollectionView(frame) {
    noLocation_ = std::make_shared<NoLocationView>(CGRectMake(15, 118, frame.size.width - 30, 50));
}

UICollectionReusableViewRef InTheatersMovieListCollectionView_iPhone::collectionView_viewForSupplementaryElementOfKind_atIndexPath(
    UICollectionView* view, const std::string& kind, const NSIndexPath& path) {
    auto header = InTheatersMovieListCollectionView::collectionView_viewForSupplementaryElementOfKind_atIndexPath(view, kind, path);
    // There is one prompt view for the whole list, so adding it to another header takes it out of
    // the one before.
    if (header && path.row == 0) header->addSubview(noLocation_);
    return header;
}

std::optional<CGSize> InTheatersMovieListCollectionView_iPhone::collectionView_layout_referenceSizeForHeaderInSection(
    UICollectionView* view, UICollectionViewLayout* layout, int64_t section) {
    // The picker hides while the prompt shows and comes back once a place is in use.
    const bool prompt = section == 0 && NoLocationView::isVisible();
    datePicker_->setHidden(prompt);
    // With the frame set in the constructor the prompt ends at 118 + 50 = 168, which becomes the
    // height of the header.
    if (prompt) return CGSizeMake(bounds().size.width, CGRectGetMaxY(noLocation_->frame()));
    return InTheatersMovieListCollectionView::collectionView_layout_referenceSizeForHeaderInSection(view, layout, section);
}
