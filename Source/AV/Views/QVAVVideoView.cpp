/*
 * Shows the player's picture inside the app or on an external screen, and a panel in its place
 * while it plays elsewhere. The layer view is held as soon as it is set but joins the view tree
 * when its layer reports a frame ready, through an observer that hops to the main thread. The
 * AirPlay and external display flags decide whether the panel exists, and layout then places both
 * the picture and the panel. The panel has to stay above the picture, so it is added again
 * whenever the picture goes in.
 */
#include "AV/Views/QVAVVideoView.h"

#include "AV/Engine/QVAVPlayer.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "QuartzCore/CATransaction.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

// Narrower views (and phones) get the small panel.
constexpr double kVideoViewSmallWidth = 768;
// The band at the top that the panel's picture stays below.
constexpr double kVideoViewTopBand = 44;

}  // namespace

QVAVVideoView::QVAVVideoView() : QVAVVideoView(CGRectZero) {}

QVAVVideoView::QVAVVideoView(CGRect frame) : UIView(frame) {}

QVAVVideoView::~QVAVVideoView() {
    // The observer is registered under this raw pointer, and the layer is shared and may outlive
    // the view, so the entry has to go first.
    if (videoLayerView_) videoLayerView_->videoLayer()->observers().remove(this);
}

// Lets go of the old view and its observer before taking the new one. The view must already be
// owned by a shared_ptr, since shared_from_this is used below. Passing null just clears the slot.
void QVAVVideoView::setVideoLayerView(std::shared_ptr<QVAVPlayerLayerView> view) {
    if (view == videoLayerView_) return;
    if (videoLayerView_) {
        videoLayerView_->removeFromSuperview();
        videoLayerView_->videoLayer()->observers().remove(this);
    }
    videoLayerView_ = std::move(view);
    if (!videoLayerView_) return;
    std::weak_ptr<QVAVVideoView> weak = std::static_pointer_cast<QVAVVideoView>(shared_from_this());
    // The weak pointer keeps the layer's observer from holding this view alive, and it is locked
    // when the main thread work runs, as the view may be gone by then.
    videoLayerView_->videoLayer()->observers().add(this, {"readyForDisplay"}, [weak](const std::string&, const Value&) {
        QVAVPlayer::mainThread([weak] {
            if (auto self = weak.lock()) self->videoLayerReady();
        });
    });
    // A layer that is ready already may send no further change, so it is checked at once. The
    // observer is in place before this, so a change in between is not missed.
    if (videoLayerView_->videoLayer()->isReadyForDisplay()) videoLayerReady();
}

// Can be reached from the observer and directly, possibly after the layer view was replaced, so it
// tests the current state again and does nothing when the view is already in place.
void QVAVVideoView::videoLayerReady() {
    if (!videoLayerView_ || !videoLayerView_->videoLayer()->isReadyForDisplay()) return;
    if (videoLayerView_->superview() == this) return;
    addSubview(videoLayerView_);
    // Adding a subview again moves it to the front, which puts the panel back over the picture.
    if (airplayBackground_) addSubview(airplayBackground_);
    setNeedsLayout();
}

void QVAVVideoView::setAirplayActive(bool active) {
    if (airplayActive_ == active) return;
    airplayActive_ = active;
    updateAirplayNoContentView();
}

void QVAVVideoView::setAirplayRouteName(std::string name) {
    airplayRouteName_ = std::move(name);
    updateAirplayNoContentView();
}

// Works from the current width, so the answer can change when the view is resized; layout asks
// again on every pass.
bool QVAVVideoView::smallAirplayBackground() const { return bounds().size.width < kVideoViewSmallWidth || isPhone(); }

void QVAVVideoView::updateAirplayNoContentView() {
    // With neither flag set the panel is taken apart and its pointers cleared, and layout takes
    // the empty airplayBackground_ as the sign that there is no panel.
    if (!airplayActive_ && !externalDisplay_) {
        const std::shared_ptr<UIView> parts[] = {airplayTVImage_, airplayLabel_, airplayRouteLabel_, airplayBackground_};
        for (const auto& part : parts)
            if (part) part->removeFromSuperview();
        airplayTVImage_.reset();
        airplayLabel_.reset();
        airplayRouteLabel_.reset();
        airplayBackground_.reset();
        return;
    }
    if (airplayBackground_) {
        addSubview(airplayBackground_);
        return;
    }
    airplayBackground_ = std::make_shared<UIView>(bounds());
    airplayBackground_->setBackgroundColor(UIColor::colorWithWhite_alpha(0.12, 1));
    auto picture = customAirplayTVImage_ ? customAirplayTVImage_ : UIImage::imageNamed("NoContentVideosOverlay");
    airplayTVImage_ = std::make_shared<UIImageView>(picture);
    airplayTVImage_->setContentMode(UIViewContentModeScaleAspectFit);
    airplayLabel_ = std::make_shared<UILabel>();
    airplayRouteLabel_ = std::make_shared<UILabel>();
    for (auto& label : {airplayLabel_, airplayRouteLabel_}) {
        label->setBackgroundColor(nullptr);
        label->setOpaque(false);
        label->setContentMode(UIViewContentModeCenter);
        label->setTextAlignment(NSTextAlignmentCenter);
    }
    airplayLabel_->setTextColor(UIColor::colorWithWhite_alpha(1, 0.25));
    airplayRouteLabel_->setTextColor(UIColor::colorWithWhite_alpha(1, 0.45));
    airplayRouteLabel_->setNumberOfLines(0);
    std::string route;
    // AirPlay wins when both flags are set, so the text names the receiver and not the connected
    // screen.
    if (airplayActive_) {
        airplayLabel_->setText(NSLocalizedString("AirPlay"));
        route = airplayRouteName_;
    } else {
        airplayLabel_->setText(NSLocalizedString("TV Connected"));
        route = NSLocalizedString("TV");
    }
    // Without a route name the second label stays without text, rather than showing a sentence
    // with empty quotes.
    if (!route.empty())
        airplayRouteLabel_->setText(NSString::stringWithFormat(NSLocalizedString("The video is playing on \"%@\"."), route));
    airplayBackground_->addSubview(airplayTVImage_);
    airplayBackground_->addSubview(airplayLabel_);
    airplayBackground_->addSubview(airplayRouteLabel_);
    addSubview(airplayBackground_);
}

// Stacks picture, title and route text from the top down, each position built on the one before.
// The fonts are set first because the line height and the measured text depend on them.
void QVAVVideoView::layout(bool portrait) {
    if (videoLayerView_) videoLayerView_->setFrame(bounds());
    if (!airplayBackground_) return;
    const bool small = smallAirplayBackground();
    airplayBackground_->setFrame(bounds());
    airplayLabel_->setFont(UIFont::systemFontOfSize(small ? 17 : 24));
    airplayRouteLabel_->setFont(UIFont::systemFontOfSize(small ? 12 : 17));
    const double w = airplayBackground_->bounds().size.width, h = airplayBackground_->bounds().size.height;
    // The share of the space below the band whose half gives the picture's centre: 0.8 puts it 40
    // percent down, 0.5 a quarter.
    const double f = portrait ? 0.8 : (small ? 0.5 : 0.8);
    const auto& image = airplayTVImage_->image();
    const double pictureHeight = image ? image->size().height * (small ? 0.5 : 1) : 0;
    // For a large panel 768 high with a picture 200 high: 0.8 * 724 * 0.5 + 44 - 100 = 233.6, and
    // the title then starts at 233.6 + 200 + 15 = 448.6.
    const double y = f * (h - kVideoViewTopBand) * 0.5 + kVideoViewTopBand - pictureHeight * 0.5;
    airplayTVImage_->setFrame({{0, y}, {w, pictureHeight}});
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(airplayRouteLabel_->font()));
    // The route label may wrap over several lines, so its height is measured at the full width.
    const CGRect text = NSStringDrawing::boundingRectWithSize_options_attributes_context(
        airplayRouteLabel_->text(), {w, bounds().size.height}, NSStringDrawingUsesLineFragmentOrigin, attributes, nullptr);
    const double gap = small ? 0 : 15;
    const double titleY = y + pictureHeight + gap;
    airplayLabel_->setFrame({{0, titleY}, {w, airplayLabel_->font()->lineHeight()}});
    airplayRouteLabel_->setFrame({{0, titleY + airplayLabel_->font()->lineHeight() + gap}, {w, text.size.height}});
}

void QVAVVideoView::willMoveToWindow(UIWindow* window) {
    // A null window means the view is leaving its window, which the delegate is not told.
    if (!window) return;
    if (auto d = delegate()) d->videoView_willMoveToWindow(*this, window);
}

void QVAVVideoView::layoutSubviews() {
    UIView::layoutSubviews();
    layout(isPortrait());
}

QVAVExternalVideoView::~QVAVExternalVideoView() {
    // The layer is shared and may live on elsewhere, so it is detached from this view's layer
    // here.
    if (videoLayer_) videoLayer_->removeFromSuperlayer();
}

void QVAVExternalVideoView::setVideoLayer(std::shared_ptr<AVPlayerLayer> layer) {
    if (layer == videoLayer_) return;
    if (videoLayer_) videoLayer_->removeFromSuperlayer();
    videoLayer_ = std::move(layer);
    if (videoLayer_) this->layer()->addSublayer(videoLayer_);
}

void QVAVExternalVideoView::layoutSubviews() {
    UIView::layoutSubviews();
    if (!videoLayer_) return;
    // Read before the frame changes, because the same answer must decide both the begin and the
    // commit.
    const bool first = videoLayer_->bounds().size.width == 0 || videoLayer_->bounds().size.height == 0;
    if (first) {
        CATransaction::begin();
        // A layer's frame change animates by default, so without this the picture would grow from
        // nothing on its first layout. Later size changes keep the animation.
        CATransaction::setDisableActions(true);
    }
    videoLayer_->setFrame(bounds());
    if (first) CATransaction::commit();
}
