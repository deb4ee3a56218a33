#pragma once

#include "Transitions/QVViewControllerTransition.h"

// The incoming view fades in while the outgoing one fades out; the outgoing view is opaque again
// afterwards, so it can be shown later.
class QVCrossfadeTransition : public QVViewControllerTransition {
public:
    void prepareTransition() override;
    void performTransition() override;
    void cleanupTransition() override;

protected:
    std::shared_ptr<QVTransition> makeInstance() const override { return std::make_shared<QVCrossfadeTransition>(); }
};
