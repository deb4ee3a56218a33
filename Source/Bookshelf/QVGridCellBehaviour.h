#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QuartzCore/CAAnimation.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// The plain host: a view given the three cell operations a collection view cell already has.
class QVGridCellPlainHost : public UIView {
public:
    explicit QVGridCellPlainHost(CGRect frame) : UIView(frame) {}
    virtual void prepareForReuse() {}
    virtual void setHighlighted(bool) {}
    virtual void setSelected(bool) {}
};

// The look and behaviour of a grid cell, written once for the two views that host it: a plain view
// (QVGridViewCell, in a QVGridView) and a collection view cell (QVGridCollectionViewCell). A cover
// image placed by a gravity rule, an optional title below it, and decorations made only when first
// needed: a touch highlight, a spinner while working, a corner badge (a number or "new"), a close box
// in edit mode, a whitewash and check mark when selected, a jiggle while editing, a 1.25x lift when
// grabbed and an enlarged "open" state. The hosts differ only where this says virtual.
//
// Image gravity: 0 bottom centred, 1 centred, 2 top centred, 3 top right, 4 above the title.
template <class Host>
class QVGridCellBehaviour : public Host {
public:
    explicit QVGridCellBehaviour(CGRect frame);
    ~QVGridCellBehaviour() override = default;

    // Returns the cell to a plain state: no decorations but a hidden badge, identity transform, not
    // editing, selected, enlarged nor highlighted.
    void prepareForReuse() override;

    // --- Content ---
    const std::shared_ptr<UIImageView>& imageView();
    // Sets the cover (the cell lays out again for its shape).
    void setImage(const UIImageRef& image);
    UIImageRef image() const { return imageView_ ? imageView_->image() : nullptr; }
    const std::shared_ptr<UILabel>& textLabel();
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    int32_t imageGravity() const { return imageGravity_; }
    void setImageGravity(int32_t gravity);
    bool useMaskForHighlightView() const { return useMaskForHighlightView_; }
    void setUseMaskForHighlightView(bool use);
    bool showSelectionView() const { return showSelectionView_; }
    void setShowSelectionView(bool show) { showSelectionView_ = show; }
    const UIColorRef& borderColor() const { return borderColor_; }
    void setBorderColor(UIColorRef color) { borderColor_ = std::move(color); }

    // --- State ---
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) override;
    bool isWorking() const { return working_; }
    void setWorking(bool working);
    bool isEditing() const { return isEditing_; }
    void setEditing(bool editing) { setEditing_animated(editing, false); }
    void setEditing_animated(bool editing, bool animated);
    bool canDelete() const { return canDelete_; }
    void setCanDelete(bool canDelete);
    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected) override;
    bool hidesWhitewash() const { return hidesWhitewash_; }
    void setHidesWhitewash(bool hides) { hidesWhitewash_ = hides; }
    bool isOpenSelected() const { return openSelected_; }
    virtual void setEnlargedSelectedState(bool open);
    bool isGrabbed() const { return isGrabbed_; }
    void setGrabbed(bool grabbed);
    bool jiggleWhenEditing() const { return jiggleWhenEditing_; }
    void setJiggleWhenEditing(bool jiggle);
    bool isJiggling() const;
    void setJiggling(bool jiggling);
    // The grid cell fades the box in; a collection cell shows it at once unless asked to animate.
    void setShowCloseBox(bool show) { setShowCloseBox_animated(show, closeBoxAnimatesByDefault()); }
    void setShowCloseBox_animated(bool show, bool animated);
    CGPoint unjitterPoint() const { return unjitterPoint_; }

    // --- Badge ---
    const std::shared_ptr<UIImageView>& badgeView();
    const std::shared_ptr<UILabel>& badgeLabel();
    // nullopt hides the badge; an empty text shows an empty one.
    void setBadgeText(const std::optional<std::string>& text);
    // 0 hides the badge; otherwise the localized "UnwatchedNumber" text for n.
    void setBadgeLabelNumber(int n);
    void setNewBadge(bool isNew);

    // --- Parts made on demand (nullptr until then) ---
    const UIViewRef& highlightView() const { return highlightView_; }
    const std::shared_ptr<UIActivityIndicatorView>& workingView() const { return workingView_; }
    const std::shared_ptr<UIButton>& closeBox() const { return closeBox_; }
    const UIViewRef& selectedWhitewashView() const { return selectedWhitewashView_; }
    const std::shared_ptr<UIImageView>& selectedBadgeView() const { return selectedBadgeView_; }
    bool hasBadge() const { return badgeView_ != nullptr; }

    // --- Geometry ---
    CGSize scaledImageSizeForBounds(CGRect b) const;
    CGRect imageRectForBounds(CGRect b) const;
    CGRect contentRectForBounds(CGRect b) const { return imageRectForBounds(b); }
    virtual CGRect titleRectForBounds(CGRect b) const;
    CGRect selectionFrame() const { return contentRectForBounds(this->bounds()); }
    CGRect badgeFrameForImageFrame(CGRect f) const;
    CGRect selectedBadgeFrameForContentFrame(CGRect c) const;
    // The parts' layout steps: the badge over the image's corner, its label inside it, the
    // selection's whitewash over the image and its check mark inside the content's corner.
    void layoutBadgeViewForImageFrame(CGRect imageFrame);
    void layoutBadgeLabelForBadgeViewBounds(CGRect badgeBounds);
    void layoutSelectedWhitewashView();
    void layoutSelectedBadgeViewWithContentFrame(CGRect contentFrame);
    // Zero when every subview lies inside the bounds; negative where parts stick out (the badge).
    UIEdgeInsets snapshotEdgeInsets() const;

    void layoutSubviews() override;
    void setFrame(CGRect frame) override;
    bool pointInside_withEvent(CGPoint point, UIEvent* event) const override;
    UIView* hitTest_withEvent(CGPoint point, UIEvent* event) override;
    bool isAccessibilityElement() const override { return true; }
    // Its own label when given one, else the title.
    std::string accessibilityLabel() const override;
    std::string description() const override;

    // The close box was pressed.
    virtual void deleteConfirmationControlWasClicked() = 0;

    static std::shared_ptr<CAKeyframeAnimation> jitterPositionAnimation();
    static std::shared_ptr<CAKeyframeAnimation> jitterTransformAnimation();

protected:
    // The view that holds every part: the cell's own (made on first use) or the platform cell's.
    UIView* partsView();
    // How long a close box takes to fade: the plain cell always fades, the collection cell only
    // when asked to animate.
    virtual double closeBoxFadeDuration(bool animated) const = 0;
    virtual bool closeBoxAnimatesByDefault() const { return true; }
    UIViewRef ownContentView_;

private:
    void removePart(UIViewRef& part);
    void showHighlightView();
    // Makes the image view, behind every other part.
    void loadImageView();

    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> textLabel_;
    std::string title_;
    UIViewRef highlightView_;
    std::shared_ptr<UIActivityIndicatorView> workingView_;
    std::shared_ptr<UIButton> closeBox_;
    std::shared_ptr<UIImageView> badgeView_;
    std::shared_ptr<UILabel> badgeLabel_;
    UIViewRef selectedWhitewashView_;
    std::shared_ptr<UIImageView> selectedBadgeView_;
    bool useMaskForHighlightView_ = false;
    bool highlighted_ = false;
    bool working_ = false;
    bool showSelectionView_ = false;
    UIColorRef borderColor_;
    CGPoint unjitterPoint_{};
    int32_t imageGravity_ = 0;
    bool isGrabbed_ = false, isEditing_ = false, canDelete_ = false, jiggleWhenEditing_ = false, isSelected_ = false,
         hidesWhitewash_ = false, openSelected_ = false;
};
