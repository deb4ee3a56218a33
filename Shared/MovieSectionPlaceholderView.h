#pragma once

#include <memory>
#include <string>

#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// Stands in for a section of the movie page whose view is not available: the section's name, centred
// near the top in the secondary text colour, on the page's background.
class MovieSectionPlaceholderView : public UIView {
public:
    MovieSectionPlaceholderView(CGRect frame, const std::string& title);
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    // Where the content starts (below bars that overlap the view).
    void setContentTop(CGFloat top) {
        contentTop_ = top;
        setNeedsLayout();
    }
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> titleLabel_;
    CGFloat contentTop_ = 0;
};
