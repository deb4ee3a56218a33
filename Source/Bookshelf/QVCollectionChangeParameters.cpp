/*
 * Makes the image view on demand from the stored picture, and formats the stored values as one
 * line of text.
 */
#include "Bookshelf/QVCollectionChangeParameters.h"

#include <cstdio>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCollectionChangeParameters, NSObject);

const std::shared_ptr<UIImageView>& QVCollectionChangeParameters::imageView() {
    // While there is no picture nothing is stored, so a call made after setImage can still create
    // the view.
    if (!imageView_ && image_) imageView_ = std::make_shared<UIImageView>(image_);
    return imageView_;
}

std::string QVCollectionChangeParameters::description() const {
    // Without a primary view the text shows a zero rect, "origin:[0.0,0.0], size:[0.0,0.0]".
    const CGRect f = primaryView_ ? primaryView_->frame() : CGRectZero;
    std::string path = "(null)";
    if (indexPath_) path = "{" + std::to_string(indexPath_->section) + ", " + std::to_string(indexPath_->row) + "}";
    char self[32];
    std::snprintf(self, sizeof self, "%p", static_cast<const void*>(this));
    char rect[160];
    std::snprintf(rect, sizeof rect, "origin:[%0.1f,%0.1f], size:[%0.1f,%0.1f]", static_cast<double>(f.origin.x),
                  static_cast<double>(f.origin.y), static_cast<double>(f.size.width), static_cast<double>(f.size.height));
    return "<" + className() + ": " + self + "> {_image:[" + (image_ ? image_->description() : std::string("(null)")) + "]; _rect:[" +
           rect + "]; _indexPath:[" + path + "]}";
}
