#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class UIView;

enum NSLayoutRelation {
    NSLayoutRelationLessThanOrEqual = -1,
    NSLayoutRelationEqual = 0,
    NSLayoutRelationGreaterThanOrEqual = 1,
};

// Leading and trailing are left and right (text here runs left to right); both baselines are the
// item's bottom edge.
enum NSLayoutAttribute {
    NSLayoutAttributeNotAnAttribute = 0,
    NSLayoutAttributeLeft = 1,
    NSLayoutAttributeRight,
    NSLayoutAttributeTop,
    NSLayoutAttributeBottom,
    NSLayoutAttributeLeading,
    NSLayoutAttributeTrailing,
    NSLayoutAttributeWidth,
    NSLayoutAttributeHeight,
    NSLayoutAttributeCenterX,
    NSLayoutAttributeCenterY,
    NSLayoutAttributeLastBaseline,
    NSLayoutAttributeBaseline = NSLayoutAttributeLastBaseline,
    NSLayoutAttributeFirstBaseline,
};

using NSLayoutFormatOptions = unsigned long;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllLeft = 1ul << NSLayoutAttributeLeft;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllRight = 1ul << NSLayoutAttributeRight;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllTop = 1ul << NSLayoutAttributeTop;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllBottom = 1ul << NSLayoutAttributeBottom;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllLeading = 1ul << NSLayoutAttributeLeading;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllTrailing = 1ul << NSLayoutAttributeTrailing;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllCenterX = 1ul << NSLayoutAttributeCenterX;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllCenterY = 1ul << NSLayoutAttributeCenterY;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllLastBaseline = 1ul << NSLayoutAttributeLastBaseline;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllBaseline = NSLayoutFormatAlignAllLastBaseline;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignAllFirstBaseline = 1ul << NSLayoutAttributeFirstBaseline;
inline constexpr NSLayoutFormatOptions NSLayoutFormatAlignmentMask = 0xFFFF;
inline constexpr NSLayoutFormatOptions NSLayoutFormatDirectionLeadingToTrailing = 0ul << 16;
inline constexpr NSLayoutFormatOptions NSLayoutFormatDirectionLeftToRight = 1ul << 16;
inline constexpr NSLayoutFormatOptions NSLayoutFormatDirectionRightToLeft = 2ul << 16;
inline constexpr NSLayoutFormatOptions NSLayoutFormatDirectionMask = 3ul << 16;

using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;

enum UILayoutConstraintAxis {
    UILayoutConstraintAxisHorizontal = 0,
    UILayoutConstraintAxisVertical = 1,
};

// item1.attribute1 relation item2.attribute2 * multiplier + constant, at a priority (1 ... 1000;
// 1000 is required). Items are views or layout guides, held weakly: a constraint whose item is gone
// takes no part in layout. Positions (left, centre, ...) are measured from the view the constraint
// is installed on, so a multiplier on a position scales the distance from that view's edge.
// Active constraints are installed on the nearest common ancestor of their items. Main thread only.
class NSLayoutConstraint : public NSObject {
public:
    // Raises NSInvalidArgumentException for a missing first item, a size paired with a position,
    // a horizontal attribute paired with a vertical one, or a position equal to a constant.
    static std::shared_ptr<NSLayoutConstraint> constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        const std::shared_ptr<NSObject>& item1, NSLayoutAttribute attribute1, NSLayoutRelation relation,
        const std::shared_ptr<NSObject>& item2, NSLayoutAttribute attribute2, CGFloat multiplier, CGFloat constant);

    // The visual format language: an optional "H:" or "V:", then views in brackets joined by
    // connections, with "|" for the superview at either end.
    //   [a]-[b]          standard spacing (8 between views, 20 to the superview edge)
    //   [a][b]           flush;  [a]-10-[b], [a]-(gap)-[b]  a number or a metric
    //   [a]-(>=10@500)-[b], [a]-(>=10,<=30)-[b]  relations and priorities ("==" when none)
    //   [a(100)], [a(>=w@750)], [a(==b)]  the view's width (height in "V:") to a constant or a view
    // `metrics` maps names to numbers and `views` names to views. Alignment options add, between
    // each view and the next, an equal constraint on that attribute (which must be across the
    // format's direction). A malformed format raises NSInvalidArgumentException whose reason
    // starts "Unable to parse constraint format: ", names the problem and shows the place.
    static std::vector<std::shared_ptr<NSLayoutConstraint>> constraintsWithVisualFormat_options_metrics_views(
        const std::string& format, NSLayoutFormatOptions options, const Value& metrics, const Value& views);

    static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    std::shared_ptr<NSObject> firstItem() const { return firstItem_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutRelation relation() const { return relation_; }
    std::shared_ptr<NSObject> secondItem() const { return secondItem_.lock(); }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    CGFloat multiplier() const { return multiplier_; }
    CGFloat constant() const { return constant_; }
    void setConstant(CGFloat constant);
    UILayoutPriority priority() const { return priority_; }
    // Clamped to 1 ... 1000.
    void setPriority(UILayoutPriority priority);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    // Installed on a view. Activating installs it on the nearest common ancestor of its items (a
    // constraint whose items share no ancestor is logged and stays inactive).
    bool isActive() const { return owner_ != nullptr; }
    void setActive(bool active);
    // The view it is installed on, or nullptr.
    UIView* ownerView() const { return owner_; }

    std::string description() const override;

private:
    friend class UIView;
    void changed();

    std::weak_ptr<NSObject> firstItem_, secondItem_;
    NSLayoutAttribute firstAttribute_ = NSLayoutAttributeNotAnAttribute;
    NSLayoutAttribute secondAttribute_ = NSLayoutAttributeNotAnAttribute;
    NSLayoutRelation relation_ = NSLayoutRelationEqual;
    CGFloat multiplier_ = 1;
    CGFloat constant_ = 0;
    UILayoutPriority priority_ = UILayoutPriorityRequired;
    std::string identifier_;
    UIView* owner_ = nullptr;
};
using NSLayoutConstraintRef = std::shared_ptr<NSLayoutConstraint>;

// A rectangle that takes part in constraint layout like a view but draws nothing and takes no
// touches. Its frame (`layoutFrame`) is in its owning view's coordinates.
class UILayoutGuide : public NSObject {
public:
    UIView* owningView() const { return owningView_; }
    CGRect layoutFrame() const { return layoutFrame_; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    std::string description() const override;

private:
    friend class UIView;
    friend class UILayoutEngine;
    UIView* owningView_ = nullptr;
    CGRect layoutFrame_{};
    std::string identifier_;
};
using UILayoutGuideRef = std::shared_ptr<UILayoutGuide>;
