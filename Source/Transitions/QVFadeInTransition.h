#pragma once

#include "Transitions/QVViewControllerTransition.h"

// The incoming view fades in over the outgoing one, which does not change. The incoming layer is
// rasterized at the screen's scale while it fades, so its subtree is drawn once per frame.
class QVFadeInTransition : public QVViewControllerTransition {
public:
    void prepareTransition() override;
    void performTransition() override;
    void cleanupTransition() override;

protected:
    std::shared_ptr<QVTransition> makeInstance() const override { return std::make_shared<QVFadeInTransition>(); }
};
