/*
 * Shows video pictures by handing each one to the layer as its contents, over black, and takes no
 * touches itself.
 */
#include "MediaPlayer/MPVideoView.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIColor.h"

OBJC_REGISTER_CLASS(MPVideoView, UIView);

MPVideoView::MPVideoView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::blackColor());
    setUserInteractionEnabled(false);
    layer()->setContentsGravity(kCAGravityResizeAspect);
}

void MPVideoView::setFrameImage(CGImageRef image) { layer()->setContents(std::move(image)); }
