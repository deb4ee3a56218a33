#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreGraphics/CGAffineTransform.h"
#include "Foundation/NSIndexPath.h"
#include "Foundation/NSObject.h"

class UICollectionView;
class UICollectionReusableView;

enum UICollectionElementCategory {
    UICollectionElementCategoryCell,
    UICollectionElementCategorySupplementaryView,
    UICollectionElementCategoryDecorationView,
};

inline constexpr char UICollectionElementKindSectionHeader[] = "UICollectionElementKindSectionHeader";
inline constexpr char UICollectionElementKindSectionFooter[] = "UICollectionElementKindSectionFooter";

// Where and how one element (cell, supplementary or decoration view) of a collection view shows.
// The frame is kept as a centre and a size; the transform turns about the centre.
class UICollectionViewLayoutAttributes : public NSObject {
public:
    static std::shared_ptr<UICollectionViewLayoutAttributes> layoutAttributesForCellWithIndexPath(const NSIndexPath& path);
    static std::shared_ptr<UICollectionViewLayoutAttributes>
    layoutAttributesForSupplementaryViewOfKind_withIndexPath(const std::string& kind, const NSIndexPath& path);
    static std::shared_ptr<UICollectionViewLayoutAttributes>
    layoutAttributesForDecorationViewOfKind_withIndexPath(const std::string& kind, const NSIndexPath& path);

    // A copy of the same class: layouts hand out their own attributes, so change a copy.
    virtual std::shared_ptr<UICollectionViewLayoutAttributes> copy() const;

    // With a transform, the bounding box of the transformed rectangle.
    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint c) { center_ = c, updateFrame(); }
    CGSize size() const { return size_; }
    void setSize(CGSize s) { size_ = s, updateFrame(); }
    CGRect bounds() const { return {{0, 0}, size_}; }
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform t) { transform_ = t, updateFrame(); }
    // Whether the frame and the rectangle overlap in a non-empty area (the rectangle standardized).
    bool frameIntersectsRect(CGRect r) const {
        return frame_.origin.x < r.origin.x + r.size.width && r.origin.x < frame_.origin.x + frame_.size.width &&
               frame_.origin.y < r.origin.y + r.size.height && r.origin.y < frame_.origin.y + frame_.size.height;
    }
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat a) { alpha_ = a; }
    long zIndex() const { return zIndex_; }
    void setZIndex(long z) { zIndex_ = z; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    const NSIndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(const NSIndexPath& p) { indexPath_ = p; }
    UICollectionElementCategory representedElementCategory() const { return category_; }
    // Empty for cells.
    const std::string& representedElementKind() const { return kind_; }

    using NSObject::isEqual;
    bool isEqual(const UICollectionViewLayoutAttributes& other) const;

protected:
    // Copies this class's fields (subclasses overriding copy() call it, then copy their own).
    void copyInto(UICollectionViewLayoutAttributes& other) const;
    UICollectionElementCategory category_ = UICollectionElementCategoryCell;
    std::string kind_;

private:
    void updateFrame();
    CGPoint center_{};
    CGSize size_{};
    CGRect frame_{};
    CGAffineTransform transform_ = CGAffineTransformIdentity;
    CGFloat alpha_ = 1;
    long zIndex_ = 0;
    bool hidden_ = false;
    NSIndexPath indexPath_{};
};
using UICollectionViewLayoutAttributesRef = std::shared_ptr<UICollectionViewLayoutAttributes>;

// Places the elements of a collection view. Subclasses compute in prepareLayout and answer the
// queries; the collection view calls prepareLayout again after invalidateLayout, a reload, a batch of
// updates, or a bounds change the layout asks to be invalidated for.
class UICollectionViewLayout : public NSObject {
public:
    using DecorationFactory = std::function<std::shared_ptr<UICollectionReusableView>()>;

    UICollectionViewLayout() = default;
    ~UICollectionViewLayout() override = default;

    // The collection view using this layout, or nullptr.
    UICollectionView* collectionView() const { return collectionView_; }

    virtual void prepareLayout() {}
    virtual CGSize collectionViewContentSize() const { return {0, 0}; }
    virtual std::vector<UICollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(CGRect rect) const;
    // The same elements as one shared list, what the collection view's layout pass reads. A layout
    // that keeps its attributes can hand out the list it made last while what shows is unchanged,
    // so a scroll step pays no reference count per element. The list is not changed while a caller
    // holds it. By default a fresh list from layoutAttributesForElementsInRect.
    virtual std::shared_ptr<const std::vector<UICollectionViewLayoutAttributesRef>>
    sharedLayoutAttributesForElementsInRect(CGRect rect) const;
    virtual UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPath& path) const;
    virtual UICollectionViewLayoutAttributesRef layoutAttributesForSupplementaryViewOfKind_atIndexPath(
        const std::string& kind, const NSIndexPath& path) const;
    virtual UICollectionViewLayoutAttributesRef layoutAttributesForDecorationViewOfKind_atIndexPath(
        const std::string& kind, const NSIndexPath& path) const;
    // Whether scrolling or resizing to newBounds needs prepareLayout again; the base says no.
    virtual bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const;
    // Marks the layout for prepareLayout before the collection view's next layout pass.
    virtual void invalidateLayout();

    // Decoration views are made by the layout's collection view from these registrations.
    template <class View>
    void registerClass_forDecorationViewOfKind(const std::string& kind) {
        registerDecorationFactory_forKind([] { return std::make_shared<View>(); }, kind);
    }
    void registerDecorationFactory_forKind(DecorationFactory factory, const std::string& kind);
    std::shared_ptr<UICollectionReusableView> makeDecorationViewOfKind(const std::string& kind) const;

private:
    friend class UICollectionView;
    UICollectionView* collectionView_ = nullptr;
    std::unordered_map<std::string, DecorationFactory> decorationFactories_;
    // The last list handed out, refilled in place once no caller holds it.
    mutable std::shared_ptr<std::vector<UICollectionViewLayoutAttributesRef>> handedOut_;
};
using UICollectionViewLayoutRef = std::shared_ptr<UICollectionViewLayout>;
