/*
 * One slide of the slideshow: an asynchronously loaded image with a thin border and a shadow that
 * can grow and shrink. initWithURL_andDelegate, not the constructor, assembles the view, because
 * the tap handling needs it to be owned by a shared_ptr. A tap ends in a notification carrying the
 * view itself, so observers can tell which slide was touched.
 */
#include "FeaturedItemView.h"

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAAnimation.h"
#include "QuartzCore/CAMediaTimingFunction.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITapGestureRecognizer.h"

OBJC_REGISTER_CLASS(FeaturedItemView, UIView)
    .property("uid", [](const FeaturedItemView& v) { return v.uid() ? Value(*v.uid()) : Value(); })
    .property("imageView", [](const FeaturedItemView& v) { return Value(v.imageView()); });

FeaturedItemView::FeaturedItemView() : UIView(CGRectZero) {}

std::shared_ptr<FeaturedItemView> FeaturedItemView::initWithURL_andDelegate(
    std::shared_ptr<const NSURL> url, const std::shared_ptr<AsynchronousImageViewDelegate>& delegate) {
    auto view = std::make_shared<FeaturedItemView>();
    view->setUserInteractionEnabled(true);
    // The view owns its recognizer, so a strong capture in the tap block would form a cycle and
    // neither would be freed.
    std::weak_ptr<FeaturedItemView> weak = view;
    view->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(view.get(), [weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->handleTap();
    }));
    view->imageView_ = AsynchronousImageView::initWithURL_andDelegate(std::move(url), delegate);
    view->imageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->addSubview(view->imageView_);
    view->setupLayerEffects();
    return view;
}

void FeaturedItemView::setupLayerEffects() {
    layer()->setBorderColor(UIColor::colorWithWhite_alpha(1.0, 0.2)->CGColor());
    // One device pixel: 0.5 points at scale 2.
    layer()->setBorderWidth(1 / UIScreen::mainScreen()->scale());
}

void FeaturedItemView::layoutSubviews() {
    UIView::layoutSubviews();
    updateLayerEffects();
}

void FeaturedItemView::handleTap() {
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kFeaturedSlideshowItemTappedNotification,
                                                                       shared_from_this());
}

void FeaturedItemView::setShadowEnlarged(bool enlarged) {
    // Repeating the present state must not restart the animations.
    if (enlarged == shadowEnlarged_) return;
    shadowEnlarged_ = enlarged;
    auto animate = [this](const std::string& key, double from, double to) {
        auto animation = CABasicAnimation::animationWithKeyPath(key);
        animation->setFromValue(CAValue(from));
        animation->setToValue(CAValue(to));
        animation->setDuration(0.25);
        animation->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
        layer()->addAnimation_forKey(animation, key);
    };
    const double opacity = enlarged ? 0.5 : 0.25, radius = enlarged ? 30 : 6;
    // The start values are read from the layer before the new ones are set below; in the other
    // order both ends would be equal and nothing would move. Each animation's key is its property
    // name, so a change made midway replaces the one still running.
    animate("shadowOpacity", layer()->shadowOpacity(), opacity);
    animate("shadowRadius", layer()->shadowRadius(), radius);
    // The shadow keeps its new look once the animation is over.
    layer()->setShadowOpacity(static_cast<float>(opacity));
    layer()->setShadowRadius(radius);
}
