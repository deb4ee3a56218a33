#pragma once

#include <cstdint>

#include "QuartzCore/CALayer.h"
#include "Transitions/QVViewControllerTransition.h"

// Turns the two views over like the faces of a wooden box: the outgoing view is the front, the
// incoming one the back, two wooden strips (the image "WoodTile~iphone.jpg") the sides. The box,
// 0.2 of the container's width deep, turns half a turn about its centre (+π for flipSide 1, else
// -π) in perspective, sinking back by 0.4 of the width at mid-turn and coming forward again.
// Defaults: one second, live views inside clipping faces (useSnapshots off). Not for presentations.
class QVStoreFlipTransition : public QVViewControllerTransition {
public:
    QVStoreFlipTransition();

    int32_t flipSide() const { return flipSide_; }
    void setFlipSide(int32_t side) { flipSide_ = side; }
    const CALayerRef& leftSide() const { return leftSide_; }
    void setLeftSide(CALayerRef layer) { leftSide_ = std::move(layer); }
    const CALayerRef& rightSide() const { return rightSide_; }
    void setRightSide(CALayerRef layer) { rightSide_ = std::move(layer); }
    const UIViewRef& fromViewContainer() const { return fromViewContainer_; }
    void setFromViewContainer(UIViewRef view) { fromViewContainer_ = std::move(view); }
    const UIViewRef& toViewContainer() const { return toViewContainer_; }
    void setToViewContainer(UIViewRef view) { toViewContainer_ = std::move(view); }

    bool supportsPresentationTransition() const override { return false; }

    void prepareTransition() override;
    void performTransition() override;
    void cleanupTransition() override;

    // Turns the layer by `angle` about its vertical axis: the model takes the end transform, and a
    // keyframe animation (half-way at the middle, easing in then out) runs under "transform".
    void _rotateLayer_byAmount(CALayer& layer, CGFloat angle);
    // Moves the layer `distance` in depth and back (keyframes Z, Z + distance, Z) under "zPosition";
    // the model's zPosition does not change.
    void _translateLayer_byAmount(CALayer& layer, CGFloat distance);

    // The perspective of the box: m34 of the container's sublayer transform.
    static constexpr float kPerspective = -1.0f / 850.0f;
    // The name of the sides' picture.
    static constexpr const char* kWoodImageName = "WoodTile~iphone.jpg";

protected:
    std::shared_ptr<QVTransition> makeInstance() const override { return std::make_shared<QVStoreFlipTransition>(); }
    void copyFieldsTo(QVTransition& copy) const override;

private:
    int32_t flipSide_ = 0;
    CALayerRef leftSide_, rightSide_;
    UIViewRef fromViewContainer_, toViewContainer_;
};
