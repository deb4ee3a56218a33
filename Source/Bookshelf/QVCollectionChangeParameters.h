#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSIndexPath.h"
#include "Foundation/NSObject.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIView.h"

// Where an item sits on screen, for animating it into or out of a collection: its picture, the
// view showing it (primary) and any views moving with it, and its index path. The image view is
// made on first read from the picture (none while there is no picture).
class QVCollectionChangeParameters : public NSObject {
public:
    const UIImageRef& image() const { return image_; }
    void setImage(UIImageRef image) { image_ = std::move(image); }
    const UIViewRef& primaryView() const { return primaryView_; }
    void setPrimaryView(UIViewRef view) { primaryView_ = std::move(view); }
    const std::vector<UIViewRef>& secondaryViews() const { return secondaryViews_; }
    void setSecondaryViews(std::vector<UIViewRef> views) { secondaryViews_ = std::move(views); }
    const std::optional<NSIndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(std::optional<NSIndexPath> path) { indexPath_ = path; }
    const std::shared_ptr<UIImageView>& imageView();

    // The class and address, the picture, the primary view's frame and the index path.
    std::string description() const override;

private:
    UIImageRef image_;
    UIViewRef primaryView_;
    std::vector<UIViewRef> secondaryViews_;
    std::optional<NSIndexPath> indexPath_;
    std::shared_ptr<UIImageView> imageView_;
};
using QVCollectionChangeParametersRef = std::shared_ptr<QVCollectionChangeParameters>;
