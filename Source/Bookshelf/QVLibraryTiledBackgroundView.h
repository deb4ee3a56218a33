#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

// A column of equally high tiles that scrolls endlessly with a vertical offset: a tile that leaves
// the top by more than one tile height comes back below the last one. The tiles are made once,
// either from a block (one view per tile frame) or one image view per picture. Main thread.
class QVLibraryTiledBackgroundView : public UIView {
public:
    using ViewProvider = std::function<UIViewRef(int index, CGRect frame)>;

    QVLibraryTiledBackgroundView() : QVLibraryTiledBackgroundView(CGRectZero) {}
    explicit QVLibraryTiledBackgroundView(CGRect frame) : UIView(frame) {}

    // Only while there are no tiles; without a provider the tiles are plain views.
    void setTileCount_viewProvider(int count, const ViewProvider& provider);
    // Stores the pictures; they become the tiles when there are none yet, and tiles made from
    // pictures show the new ones. Tiles made by a provider keep what they show.
    void setImages(std::vector<UIImageRef> images);
    const std::vector<UIImageRef>& images() const { return images_; }
    // Only y counts.
    CGPoint offset() const { return offset_; }
    void setOffset(CGPoint offset);
    CGFloat height() const { return height_; }
    void setHeight(CGFloat h) { height_ = h; }
    CGSize tileSize() const { return tileSize_; }
    void setTileSize(CGSize s) { tileSize_ = s; }
    const std::vector<UIViewRef>& tiles() const { return tiles_; }
    // How many times the tiles were placed (setting the offset it has does not place them).
    int layoutCount() const { return layoutCount_; }

private:
    void addTile(const UIViewRef& view, int index);
    void adjustRowLayout();

    CGPoint offset_{};
    CGFloat height_ = 0;
    std::vector<UIImageRef> images_;
    std::vector<UIViewRef> tiles_;
    CGSize tileSize_{};
    int layoutCount_ = 0;
    bool tilesFromImages_ = false;
};
