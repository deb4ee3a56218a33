#pragma once

#include <memory>

#include "InTheatersMovieListCollectionView.h"
#include "NoLocationView.h"

// The phone's movie list: while no place is in use the header holds the no-location prompt in
// the day picker's place. Once a place is in use the day picker shows again.
class InTheatersMovieListCollectionView_iPhone : public InTheatersMovieListCollectionView {
public:
    explicit InTheatersMovieListCollectionView_iPhone(CGRect frame = CGRectZero);

    const std::shared_ptr<NoLocationView>& noLocation() const { return noLocation_; }

    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView* view,
                                                                                            const std::string& kind,
                                                                                            const NSIndexPath& path) override;
    std::optional<CGSize> collectionView_layout_referenceSizeForHeaderInSection(UICollectionView* view,
                                                                                UICollectionViewLayout* layout,
                                                                                int64_t section) override;

private:
    std::shared_ptr<NoLocationView> noLocation_;
};
