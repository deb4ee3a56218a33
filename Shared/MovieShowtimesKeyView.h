#pragma once

#include <memory>

#include "KeyLabel.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// The legend under a list of showtime timelines: a hairline, one row of three colour keys (past,
// bargain and upcoming shows) and a hint that tapping the showtimes lists the times.
//
// Layout 1 (phones) centres the row and the hint in the width less the inset and 15 points; any
// other layout starts them at the inset. The legend is 64 points high on a tablet and 80 on a phone
// (its hint takes two lines there) whatever its width; its owner sets the width.
class MovieShowtimesKeyView : public UIView {
public:
    static constexpr int kLayoutInset = 0;
    static constexpr int kLayoutCentred = 1;
    static constexpr CGFloat kKeyGap = 15;

    MovieShowtimesKeyView(int layout, float edgeInset);

    int layout() const { return layout_; }
    void setLayout(int layout) { layout_ = layout, setNeedsLayout(); }
    float edgeInset() const { return edgeInset_; }
    void setEdgeInset(float inset) { edgeInset_ = inset, setNeedsLayout(); }
    const std::shared_ptr<UIView>& separator() const { return separator_; }
    const std::shared_ptr<KeyLabel>& pastShow() const { return pastShow_; }
    const std::shared_ptr<KeyLabel>& bargainShow() const { return bargainShow_; }
    const std::shared_ptr<KeyLabel>& upcomingShow() const { return upcomingShow_; }
    const std::shared_ptr<UILabel>& descriptionLabel() const { return descriptionLabel_; }

    void layoutSubviews() override;

private:
    int layout_;
    float edgeInset_;
    std::shared_ptr<UIView> separator_;
    std::shared_ptr<KeyLabel> pastShow_;
    std::shared_ptr<KeyLabel> bargainShow_;
    std::shared_ptr<KeyLabel> upcomingShow_;
    std::shared_ptr<UILabel> descriptionLabel_;
};
