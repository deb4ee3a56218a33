/*
 * Builds a box from up to four layers in the container, two faces and two sides, and turns it by
 * giving each layer the same rotation and the same dip in depth. The layers move as one body
 * because their z positions and anchor depths put them on one axis. prepareTransition places them,
 * performTransition adds two tracked animations per layer, and cleanupTransition runs once the
 * last tracked animation has ended.
 */
#include "Transitions/QVStoreFlipTransition.h"

#include <numbers>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaTimingFunction.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(QVStoreFlipTransition, QVViewControllerTransition);

namespace {
constexpr CGFloat kPi = std::numbers::pi;

// One function per interval: three key times make two intervals, so the turn speeds up to the
// middle and slows down after it.
std::vector<CAMediaTimingFunctionRef> easeInThenOut() {
    return {CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn),
            CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut)};
}
} // namespace

QVStoreFlipTransition::QVStoreFlipTransition() {
    setDuration(1.0);
    setUseSnapshots(false);
}

// The faces and sides are left out, since they belong to a single run and prepareTransition builds
// them anew.
void QVStoreFlipTransition::copyFieldsTo(QVTransition& copy) const {
    QVViewControllerTransition::copyFieldsTo(copy);
    static_cast<QVStoreFlipTransition&>(copy).flipSide_ = flipSide_;
}

void QVStoreFlipTransition::prepareTransition() {
    QVViewControllerTransition::prepareTransition();
    // The base call above has to come first: it makes the container dereferenced here.
    UIView& container = *view();
    const CGFloat width = container.frame().size.width, height = container.frame().size.height;
    const CGFloat depth = 0.2 * width;

    // The sides: strips as deep as the box, standing at its left and right edges.
    auto wood = UIImage::imageNamed(kWoodImageName);
    auto makeSide = [&](CGFloat angle) {
        auto side = CALayer::layer();
        side->setBounds(CGRectMake(0, 0, depth, height));
        if (wood) {
            side->setContents(wood->CGImage());
            side->setContentsGravity(kCAGravityResize);
        }
        side->setAnchorPoint(CGPointMake(0.5, 0.5));
        side->setPosition(CGPointMake(width / 2, height / 2));
        side->setTransform(CATransform3DMakeRotation(angle, 0, 1, 0));
        side->setZPosition(-depth / 2);
        // The strip lies width / 2 behind its anchor, and the rotation swings it sideways: at
        // width 320, a quarter turn puts it 160 left of the centre, the opposite turn 160 right.
        // Its depth of 64 then spans z 0 to -64.
        side->setAnchorPointZ(width / 2);
        container.layer()->addSublayer(side);
        return side;
    };
    leftSide_ = makeSide(kPi / 2);
    rightSide_ = makeSide(-kPi / 2);

    // The faces: the snapshots themselves, or clipping views holding the live views.
    auto makeFace = [&](const UIViewRef& content) -> UIViewRef {
        if (useSnapshots()) return content;
        auto face = std::make_shared<UIView>(container.bounds());
        face->setClipsToBounds(true);
        if (content) face->addSubview(content);
        return face;
    };
    fromViewContainer_ = makeFace(fromView());
    toViewContainer_ = makeFace(toView());
    // The box turns about its centre, half its depth behind the screen.
    for (const auto& face : {fromViewContainer_, toViewContainer_}) {
        if (!face) continue;
        face->layer()->setZPosition(-depth / 2);
        // With a depth of 64 the axis is at z -32 and the face stands 32 in front of it, at 0. The
        // half turn given to the back face below puts it at -64.
        face->layer()->setAnchorPointZ(-depth / 2);
    }
    if (fromViewContainer_) container.addSubview(fromViewContainer_);
    if (toViewContainer_) {
        // Starts facing away, so the box's half turn brings it to face the viewer: -π + π = 0, or
        // -π - π = -2π.
        toViewContainer_->layer()->setTransform(CATransform3DMakeRotation(-kPi, 0, 1, 0));
        container.addSubview(toViewContainer_);
    }

    CATransform3D perspective = CATransform3DIdentity;
    perspective.m34 = kPerspective;
    container.layer()->setSublayerTransform(perspective);
}

void QVStoreFlipTransition::performTransition() {
    const CGFloat width = view() ? view()->frame().size.width : 0;
    const CGFloat amount = flipSide_ == 1 ? kPi : -kPi;
    std::vector<CALayer*> layers;
    for (const auto& face : {fromViewContainer_, toViewContainer_})
        if (face) layers.push_back(face->layer().get());
    for (const auto& side : {leftSide_, rightSide_})
        if (side) layers.push_back(side.get());
    for (CALayer* layer : layers) _rotateLayer_byAmount(*layer, amount);
    for (CALayer* layer : layers) _translateLayer_byAmount(*layer, -0.4 * width);
}

void QVStoreFlipTransition::_rotateLayer_byAmount(CALayer& layer, CGFloat angle) {
    const CATransform3D start = layer.transform();
    const CATransform3D end = CATransform3DRotate(start, angle, 0, 1, 0);
    layer.setTransform(end);
    auto turn = CAKeyframeAnimation::animationWithKeyPath("transform");
    turn->setKeyTimes({0, 0.5, 1});
    // The middle value fixes the direction: turns of +π and -π end in the same matrix, so start
    // and end alone could not tell them apart.
    turn->setValues({CAValue(start), CAValue(CATransform3DRotate(start, angle / 2, 0, 1, 0)), CAValue(end)});
    turn->setTimingFunctions(easeInThenOut());
    turn->setDuration(duration());
    turn->setFillMode(kCAFillModeBoth);
    turn->setRemovedOnCompletion(true);
    addTrackedAnimation(layer, turn, "transform");
}

void QVStoreFlipTransition::_translateLayer_byAmount(CALayer& layer, CGFloat distance) {
    const CGFloat z = layer.zPosition();
    auto sink = CAKeyframeAnimation::animationWithKeyPath("zPosition");
    sink->setKeyTimes({0, 0.5, 1});
    // At width 320 the distance is -128, so a layer at z -32 goes to -160 and returns. Ending on
    // the model's own value, it needs no fill mode.
    sink->setValues({CAValue(z), CAValue(z + distance), CAValue(z)});
    sink->setTimingFunctions(easeInThenOut());
    sink->setDuration(duration());
    addTrackedAnimation(layer, sink, "zPosition");
}

void QVStoreFlipTransition::cleanupTransition() {
    // The outgoing view leaves with its face, as it would with the container.
    if (!useSnapshots() && fromViewContainer_)
        if (auto from = fromView(); from && from->superview() == fromViewContainer_.get()) from->removeFromSuperview();
    if (fromViewContainer_) fromViewContainer_->removeFromSuperview();
    if (toViewContainer_) toViewContainer_->removeFromSuperview();
    QVViewControllerTransition::cleanupTransition();
    // Released last, because the steps above still use the faces.
    leftSide_.reset();
    rightSide_.reset();
    fromViewContainer_.reset();
    toViewContainer_.reset();
}
