/*
 * Forwards each read to the delegate at the moment of asking, so nothing is cached and a change in
 * the label shows on the next read.
 */
#include "Accessibility/QVAXMoreLabelElement.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIView.h"

OBJC_REGISTER_CLASS(QVAXMoreLabelElement, UIAccessibilityElement);

QVAXMoreLabelElement::QVAXMoreLabelElement(const std::shared_ptr<NSObject>& container, const std::shared_ptr<UIView>& delegate)
    : UIAccessibilityElement(container), delegate_(delegate) {}

std::string QVAXMoreLabelElement::accessibilityLabel() const {
    // The locked pointer keeps the label alive until this call returns.
    auto delegate = delegate_.lock();
    return delegate ? delegate->accessibilityLabel() : std::string();
}

CGRect QVAXMoreLabelElement::accessibilityFrame() const {
    auto delegate = delegate_.lock();
    return delegate ? delegate->accessibilityFrame() : CGRectZero;
}
