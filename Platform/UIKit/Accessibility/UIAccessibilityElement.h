#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "UIKit/Accessibility/UIAccessibility.h"

// An element that stands for part of a view (a run of text, a region of a drawing): the reader
// speaks it like a view. It belongs to its container (held weakly), usually the view that lists it
// in accessibilityElements. Make elements with std::make_shared. Main thread only.
class UIAccessibilityElement : public NSObject, public UIAccessibilityProtocol {
public:
    UIAccessibilityElement() = default;
    explicit UIAccessibilityElement(const std::shared_ptr<NSObject>& container) : container_(container) {}

    bool isAccessibilityElement() const override;
    void setIsAccessibilityElement(bool v) { isAccessibilityElement_ = v; }
    std::string accessibilityLabel() const override;
    void setAccessibilityLabel(std::string v) { label_ = std::move(v); }
    std::string accessibilityHint() const override;
    void setAccessibilityHint(std::string v) { hint_ = std::move(v); }
    std::string accessibilityValue() const override;
    void setAccessibilityValue(std::string v) { value_ = std::move(v); }
    UIAccessibilityTraits accessibilityTraits() const override;
    void setAccessibilityTraits(UIAccessibilityTraits v) { traits_ = v; }
    // In screen coordinates.
    CGRect accessibilityFrame() const override;
    void setAccessibilityFrame(CGRect v) { frame_ = v; }
    std::string accessibilityIdentifier() const override;
    void setAccessibilityIdentifier(std::string v) { identifier_ = std::move(v); }
    CGPoint accessibilityActivationPoint() const override;
    void setAccessibilityActivationPoint(CGPoint p) { activationPoint_ = p, hasActivationPoint_ = true; }
    bool accessibilityElementsHidden() const override;
    bool accessibilityViewIsModal() const override;

    // An element may itself list elements (a group inside a view).
    std::vector<std::shared_ptr<NSObject>> accessibilityElements() const;
    void setAccessibilityElements(std::vector<std::shared_ptr<NSObject>> v) { elements_ = std::move(v); }
    int64_t accessibilityElementCount() const override;
    std::shared_ptr<NSObject> accessibilityElementAtIndex(int64_t index) const override;
    int64_t indexOfAccessibilityElement(const NSObject* element) const override;
    NSObject* accessibilityContainer() const override;
    void setAccessibilityContainer(const std::shared_ptr<NSObject>& container) { container_ = container; }

    bool accessibilityActivate() override;
    bool accessibilityPerformEscape() override;
    bool accessibilityScroll(UIAccessibilityScrollDirection direction) override;
    bool accessibilityScrollToVisible() override;
    void accessibilityElementDidBecomeFocused() override;

    std::string description() const override;

private:
    std::weak_ptr<NSObject> container_;
    bool isAccessibilityElement_ = true;
    std::string label_, hint_, value_, identifier_;
    UIAccessibilityTraits traits_ = UIAccessibilityTraitNone;
    CGRect frame_{};
    CGPoint activationPoint_{};
    bool hasActivationPoint_ = false;
    std::vector<std::shared_ptr<NSObject>> elements_;
};
