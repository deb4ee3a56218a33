#pragma once

#include "UIKit/UIViewController.h"

class QVTransition;

// Hooks a view controller adopts to get ready for, and tidy up after, a transition of an ancestor.
// The defaults pass the call to every child in order, so a whole tree hears it; an override calls
// the default to keep it going down.
class QVTransitionPreparing {
public:
    virtual ~QVTransitionPreparing() = default;
    virtual void prepareForTransition(QVTransition& transition);
    virtual void cleanupAfterTransition(QVTransition& transition);
};

namespace UIViewController_QVTransition {
// The controller's hook when it adopts QVTransitionPreparing, else the default (each child's, in order).
void prepareForTransition(UIViewController& controller, QVTransition& transition);
void cleanupAfterTransition(UIViewController& controller, QVTransition& transition);
// The defaults: the call to each child in order.
void prepareChildrenForTransition(UIViewController& controller, QVTransition& transition);
void cleanupChildrenAfterTransition(UIViewController& controller, QVTransition& transition);
} // namespace UIViewController_QVTransition
