#pragma once

#include <memory>
#include <string>

#include "RelatedContentView.h"
#include "UIKit/UITableViewCell.h"

// A table row holding one store item's view, inset 15 points from the left.
class RelatedContentTableViewCell : public UITableViewCell {
public:
    RelatedContentTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

    // Every row is this tall.
    static CGFloat height() { return 75; }
    const std::shared_ptr<RelatedContentView>& related() const { return related_; }

    void layoutSubviews() override;
    // The item's view shows nothing of the last item.
    void prepareForReuse() override;

private:
    std::shared_ptr<RelatedContentView> related_;
};
