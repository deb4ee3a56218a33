#pragma once

#include <cstdint>

#include "Transitions/QVViewControllerTransition.h"

// The incoming view slides in from one side while the outgoing view slides out the other way and
// fades. `type`: 0 both move right, 1 left, 2 down, 3 up (reversed: the opposite way); any other
// value leaves the incoming view in place and only fades the outgoing one out.
class QVSlideTransition : public QVViewControllerTransition {
public:
    int32_t type() const { return type_; }
    void setType(int32_t type) { type_ = type; }

    void prepareTransition() override;
    void performTransition() override;
    void cleanupTransition() override;

protected:
    std::shared_ptr<QVTransition> makeInstance() const override { return std::make_shared<QVSlideTransition>(); }
    void copyFieldsTo(QVTransition& copy) const override;

private:
    int32_t type_ = 0;
};
