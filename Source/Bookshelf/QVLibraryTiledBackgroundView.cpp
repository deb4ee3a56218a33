/*
 * Keeps a fixed set of tiles covering a scrolling column by moving them instead of adding more.
 * Tiles come from a provider or from pictures, and a new offset, new pictures or new tiles lead to
 * adjustRowLayout, which places the subviews in turn. The height must be set before the tiles are
 * made, as addTile uses it for their frames.
 */
#include "Bookshelf/QVLibraryTiledBackgroundView.h"

#include <cmath>

#include "UIKit/UIImageView.h"

void QVLibraryTiledBackgroundView::addTile(const UIViewRef& view, int index) {
    const CGRect b = bounds();
    view->setFrame(CGRectMake(b.origin.x, b.origin.y + index * height_, b.size.width, height_));
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    view->setOpaque(true);
    view->layer()->removeAnimationForKey("position");
    view->setUserInteractionEnabled(false);
    addSubview(view);
    tiles_.push_back(view);
}

void QVLibraryTiledBackgroundView::setTileCount_viewProvider(int count, const ViewProvider& provider) {
    if (!tiles_.empty()) return;
    const CGRect b = bounds();
    for (int i = 0; i < count; ++i) {
        const CGRect frame = CGRectMake(b.origin.x, b.origin.y + i * height_, b.size.width, height_);
        UIViewRef view = provider ? provider(i, frame) : nullptr;
        addTile(view ? view : std::make_shared<UIView>(frame), i);
    }
    adjustRowLayout();
}

void QVLibraryTiledBackgroundView::setImages(std::vector<UIImageRef> images) {
    if (images == images_) return;
    images_ = std::move(images);
    if (!tilesFromImages_ && !tiles_.empty()) {
        adjustRowLayout();
        return;
    }
    // Tiles made from pictures follow new ones (another orientation's rows); their count may change.
    if (tiles_.size() == images_.size()) {
        // The cast holds because only tiles made from pictures, which are image views, get here
        // with tiles present.
        for (size_t i = 0; i < tiles_.size(); ++i) static_cast<UIImageView&>(*tiles_[i]).setImage(images_[i]);
    } else {
        for (const auto& tile : tiles_) tile->removeFromSuperview();
        tiles_.clear();
        int i = 0;
        for (const auto& image : images_) addTile(std::make_shared<UIImageView>(image), i++);
        tilesFromImages_ = !tiles_.empty();
    }
    adjustRowLayout();
}

void QVLibraryTiledBackgroundView::setOffset(CGPoint offset) {
    if (offset.x == offset_.x && offset.y == offset_.y) return;
    offset_ = offset;
    adjustRowLayout();
}

void QVLibraryTiledBackgroundView::adjustRowLayout() {
    const auto& views = subviews();
    const size_t n = views.size();
    if (n == 0 || height_ <= 0) return;
    ++layoutCount_;
    const CGFloat h = height_;
    // The offset wraps after one full set of tiles. With 5 tiles of 100 and an offset of 730 this
    // is 230: tile 0 falls at -230 and moves to 270, tile 1 goes from -130 to 370, and tile 2
    // stays at -30, partly visible at the top.
    const CGFloat c = std::fmod(offset_.y, n * h);
    for (size_t i = 0; i < n; ++i) {
        CGFloat y = i * h - c;
        if (y < -h) y += n * h;
        CGRect f = views[i]->frame();
        f.origin.y = y;
        views[i]->setFrame(f);
    }
}
