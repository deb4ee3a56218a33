/*
 * Keeps the geometry of single elements and supplies the default behaviour of a layout. Every
 * change to an element's centre, size or transform ends in updateFrame, so the cached frame stays
 * in step with them. The base layout's queries answer with nothing, and subclasses override those
 * they support; the shared list is built through the virtual rectangle query, so it follows such
 * an override. Invalidation is passed on to the collection view.
 */
#include "UIKit/UICollectionViewLayout.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UICollectionView.h"

OBJC_REGISTER_CLASS(UICollectionViewLayoutAttributes, NSObject);
OBJC_REGISTER_CLASS(UICollectionViewLayout, NSObject);

// The field defaults already describe a cell with an empty kind, so the other two makers start
// from this one and overwrite both.
UICollectionViewLayoutAttributesRef UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(const NSIndexPath& path) {
    auto a = std::make_shared<UICollectionViewLayoutAttributes>();
    a->indexPath_ = path;
    return a;
}

UICollectionViewLayoutAttributesRef UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind_withIndexPath(
    const std::string& kind, const NSIndexPath& path) {
    auto a = layoutAttributesForCellWithIndexPath(path);
    a->category_ = UICollectionElementCategorySupplementaryView;
    a->kind_ = kind;
    return a;
}

UICollectionViewLayoutAttributesRef UICollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind_withIndexPath(
    const std::string& kind, const NSIndexPath& path) {
    auto a = layoutAttributesForCellWithIndexPath(path);
    a->category_ = UICollectionElementCategoryDecorationView;
    a->kind_ = kind;
    return a;
}

// Creates the base class, so a subclass with fields of its own has to override this or they are
// lost.
UICollectionViewLayoutAttributesRef UICollectionViewLayoutAttributes::copy() const {
    auto a = std::make_shared<UICollectionViewLayoutAttributes>();
    copyInto(*a);
    return a;
}

void UICollectionViewLayoutAttributes::copyInto(UICollectionViewLayoutAttributes& a) const {
    a.category_ = category_;
    a.kind_ = kind_;
    a.center_ = center_;
    a.size_ = size_;
    a.transform_ = transform_;
    a.alpha_ = alpha_;
    a.zIndex_ = zIndex_;
    a.hidden_ = hidden_;
    a.indexPath_ = indexPath_;
    // Copied without recomputing, since it depends only on fields copied above.
    a.frame_ = frame_;
}

void UICollectionViewLayoutAttributes::updateFrame() {
    const CGRect r{{center_.x - size_.width / 2, center_.y - size_.height / 2}, size_};
    if (CGAffineTransformIsIdentity(transform_)) {
        frame_ = r;
        return;
    }
    // The transformed rectangle's bounding box, about the centre.
    const CGAffineTransform t = CGAffineTransformConcat(
        CGAffineTransformConcat(CGAffineTransformMakeTranslation(-center_.x, -center_.y), transform_),
        CGAffineTransformMakeTranslation(center_.x, center_.y));
    frame_ = CGRectApplyAffineTransform(r, t);
}

// The rectangle is taken as the untransformed one: with a transform set, frame() afterwards
// returns the bounding box and not f.
void UICollectionViewLayoutAttributes::setFrame(CGRect f) {
    f = CGRectStandardize(f);
    center_ = {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    size_ = f.size;
    updateFrame();
}

// The frame is left out because it follows from the centre, size and transform.
bool UICollectionViewLayoutAttributes::isEqual(const UICollectionViewLayoutAttributes& o) const {
    return center_ == o.center_ && size_ == o.size_ && CGAffineTransformEqualToTransform(transform_, o.transform_) &&
           alpha_ == o.alpha_ && zIndex_ == o.zIndex_ && hidden_ == o.hidden_ && indexPath_ == o.indexPath_ &&
           category_ == o.category_ && kind_ == o.kind_;
}

std::vector<UICollectionViewLayoutAttributesRef> UICollectionViewLayout::layoutAttributesForElementsInRect(CGRect) const {
    return {};
}

std::shared_ptr<const std::vector<UICollectionViewLayoutAttributesRef>>
UICollectionViewLayout::sharedLayoutAttributesForElementsInRect(CGRect rect) const {
    // The member itself counts as one owner, so a count above one means a caller still holds the
    // list and needs it unchanged; a new list is made then.
    if (!handedOut_ || handedOut_.use_count() > 1) handedOut_ = std::make_shared<std::vector<UICollectionViewLayoutAttributesRef>>();
    *handedOut_ = layoutAttributesForElementsInRect(rect);
    return handedOut_;
}

UICollectionViewLayoutAttributesRef UICollectionViewLayout::layoutAttributesForItemAtIndexPath(const NSIndexPath&) const {
    return nullptr;
}

UICollectionViewLayoutAttributesRef UICollectionViewLayout::layoutAttributesForSupplementaryViewOfKind_atIndexPath(
    const std::string&, const NSIndexPath&) const {
    return nullptr;
}

UICollectionViewLayoutAttributesRef UICollectionViewLayout::layoutAttributesForDecorationViewOfKind_atIndexPath(
    const std::string&, const NSIndexPath&) const {
    return nullptr;
}

bool UICollectionViewLayout::shouldInvalidateLayoutForBoundsChange(CGRect) const { return false; }

void UICollectionViewLayout::invalidateLayout() {
    // A layout not attached to a collection view has nobody to tell.
    if (collectionView_) collectionView_->layoutInvalidated();
}

void UICollectionViewLayout::registerDecorationFactory_forKind(DecorationFactory factory, const std::string& kind) {
    // An empty factory removes the registration, and a second one for the same kind replaces the
    // first. As no empty factory is stored, makeDecorationViewOfKind can call what it finds
    // without a check.
    if (factory) decorationFactories_[kind] = std::move(factory);
    else decorationFactories_.erase(kind);
}

std::shared_ptr<UICollectionReusableView> UICollectionViewLayout::makeDecorationViewOfKind(const std::string& kind) const {
    auto it = decorationFactories_.find(kind);
    return it != decorationFactories_.end() ? it->second() : nullptr;
}
