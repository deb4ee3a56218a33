#include "Transitions/QVSlideTransition.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVSlideTransition, QVViewControllerTransition);

void QVSlideTransition::copyFieldsTo(QVTransition& copy) const {
    QVViewControllerTransition::copyFieldsTo(copy);
    static_cast<QVSlideTransition&>(copy).type_ = type_;
}

namespace {
// Where a view of size (W, H) lies at `sign` (+1 or -1) times a full width or height away along the
// type's axis; other types keep it where it is.
CGRect shifted(CGRect frame, int32_t type, CGFloat sign, CGSize size) {
    switch (type) {
    case 0: frame.origin.x = -sign * size.width; break;
    case 1: frame.origin.x = sign * size.width; break;
    case 2: frame.origin.y = -sign * size.height; break;
    case 3: frame.origin.y = sign * size.height; break;
    default: break;
    }
    return frame;
}
} // namespace

void QVSlideTransition::prepareTransition() {
    QVViewControllerTransition::prepareTransition();
    auto to = toView();
    if (!to) return;
    const CGFloat d = reverse() ? -1 : 1;
    to->setFrame(shifted(to->frame(), type_, d, to->bounds().size));
}

void QVSlideTransition::performTransition() {
    auto to = toView();
    auto from = fromView();
    if (!to || !from) return;
    const CGFloat d = reverse() ? -1 : 1;
    const CGSize size = to->bounds().size;
    to->setFrame(from->frame());
    // The outgoing view ends on the other side: the opposite sign of where the incoming one began.
    from->setFrame(shifted(from->frame(), type_, -d, size));
    from->setAlpha(0);
}

void QVSlideTransition::cleanupTransition() {
    auto from = fromView();
    QVViewControllerTransition::cleanupTransition();
    if (from) from->setAlpha(1);
}
