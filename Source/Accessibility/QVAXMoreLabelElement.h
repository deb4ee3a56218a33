#pragma once

#include <memory>

#include "UIKit/Accessibility/UIAccessibilityElement.h"

class UIView;

// The text of an expanding label as one element of its own, beside the label's "more" button: it
// speaks and covers what its delegate (the label, held weakly) speaks and covers.
class QVAXMoreLabelElement : public UIAccessibilityElement {
public:
    QVAXMoreLabelElement(const std::shared_ptr<NSObject>& container, const std::shared_ptr<UIView>& delegate);

    std::shared_ptr<UIView> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIView>& delegate) { delegate_ = delegate; }

    // The delegate's label and frame (an empty label and the zero frame without one).
    std::string accessibilityLabel() const override;
    CGRect accessibilityFrame() const override;

private:
    std::weak_ptr<UIView> delegate_;
};
