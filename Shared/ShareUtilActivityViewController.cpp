/*
 * A share sheet that remembers its movie behind a mutex, tints its views through an appearance
 * rule and renames the copy row.
 */
#include "ShareUtilActivityViewController.h"

#include "Foundation/NSBundle.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewAppearance.h"

OBJC_REGISTER_CLASS(ShareUtilActivityViewController, UIActivityViewController);

ShareUtilActivityViewController::ShareUtilActivityViewController(std::vector<Value> activityItems,
                                                                 std::vector<UIActivityRef> applicationActivities)
    : UIActivityViewController(std::move(activityItems), std::move(applicationActivities)) {
    // The rule belongs to the class, not to this sheet, so each new sheet sets the same one again.
    // It is set before the sheet's views are shown.
    UIView::appearanceWhenContainedIn<ShareUtilActivityViewController>().setTintColor(
        UIColor_PJTheme::colorForSeparator());
}

std::shared_ptr<Movie> ShareUtilActivityViewController::movie() const {
    std::lock_guard lock(movieMutex_);
    // Copied while the lock is held, so the caller's movie stays alive even if setMovie replaces
    // it.
    return movie_;
}

void ShareUtilActivityViewController::setMovie(std::shared_ptr<Movie> movie) {
    std::lock_guard lock(movieMutex_);
    movie_ = std::move(movie);
}

std::string ShareUtilActivityViewController::_titleForActivity(const UIActivityType& type) const {
    if (type.isIdenticalTo(UIActivityTypeCopyToPasteboard)) return NSLocalizedString("CopyToPasteboard");
    return UIActivityViewController::_titleForActivity(type);
}
