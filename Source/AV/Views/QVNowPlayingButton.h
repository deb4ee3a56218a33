#pragma once

#include <memory>

#include "AV/Views/QVNowPlayingContentLabel.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"

// The navigation bar's way to the now-playing screen: "Now Playing" beside a forward chevron, both
// in the tint colour and dimmed together while highlighted; at least 60 points wide.
class QVNowPlayingButton : public UIButton {
public:
    static constexpr CGFloat kMinimumWidth = 60;

    explicit QVNowPlayingButton(CGRect frame = CGRectZero);
    // A button of the system type.
    static std::shared_ptr<QVNowPlayingButton> make();

    const std::shared_ptr<QVNowPlayingContentLabel>& contentView() const { return contentView_; }
    const std::shared_ptr<UIImageView>& chevron() const { return chevron_; }
    CGFloat contentViewTopEdgeInset() const { return topInset_; }
    void setContentViewTopEdgeInset(CGFloat inset) { topInset_ = inset, setNeedsLayout(); }
    CGFloat contentViewBottomEdgeInset() const { return bottomInset_; }
    void setContentViewBottomEdgeInset(CGFloat inset) { bottomInset_ = inset, setNeedsLayout(); }

    CGSize sizeThatFits(CGSize size) const override;
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<QVNowPlayingContentLabel> contentView_;
    std::shared_ptr<UIImageView> chevron_;
    CGFloat topInset_ = 2, bottomInset_ = 4;
};
