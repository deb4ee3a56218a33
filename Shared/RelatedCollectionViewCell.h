#pragma once

#include <memory>

#include "RelatedContentView.h"
#include "UIKit/UICollectionViewCell.h"

// A grid cell holding one store item's view, inset 15 points from the top and left.
class RelatedCollectionViewCell : public UICollectionViewCell {
public:
    explicit RelatedCollectionViewCell(CGRect frame);

    const std::shared_ptr<RelatedContentView>& related() const { return related_; }

    void layoutSubviews() override;
    // The item's view shows nothing of the last item.
    void prepareForReuse() override;

private:
    std::shared_ptr<RelatedContentView> related_;
};
