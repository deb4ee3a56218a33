#pragma once

#include <memory>
#include <string>

#include "UIKit/UICollectionViewLayout.h"
#include "UIKit/UIView.h"

// A view a collection view places from layout attributes and reuses by identifier: supplementary
// and decoration views, and the base of cells.
class UICollectionReusableView : public UIView {
public:
    UICollectionReusableView() : UICollectionReusableView(CGRectZero) {}
    explicit UICollectionReusableView(CGRect frame) : UIView(frame) {}

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called when the collection view hands the view out again from its reuse queue.
    virtual void prepareForReuse() {}
    // Called after the collection view has placed the view from the attributes (frame, transform,
    // alpha, hidden, z order); subclasses read their own attributes here.
    virtual void applyLayoutAttributes(const UICollectionViewLayoutAttributes&) {}

private:
    friend class UICollectionView;
    std::string reuseIdentifier_;
};
using UICollectionReusableViewRef = std::shared_ptr<UICollectionReusableView>;

// An item of a collection view: a content view for its own views, a background view and a selected
// background view shown while selected or highlighted.
class UICollectionViewCell : public UICollectionReusableView {
public:
    UICollectionViewCell() : UICollectionViewCell(CGRectZero) {}
    explicit UICollectionViewCell(CGRect frame);

    const UIViewRef& contentView() const { return contentView_; }
    const UIViewRef& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewRef view);
    const UIViewRef& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(UIViewRef view);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);

    // Clears the selection and highlight. Subclasses call it first.
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void updateSelectedBackground();

    UIViewRef contentView_, backgroundView_, selectedBackgroundView_;
    bool selected_ = false, highlighted_ = false;
};
using UICollectionViewCellRef = std::shared_ptr<UICollectionViewCell>;
