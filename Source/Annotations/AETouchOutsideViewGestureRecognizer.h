#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIView.h"

// One target of a touch-outside recognizer: the target (not retained, compared by identity), the
// action's name and the block that performs it. Two records are equal when target and action match.
class AETouchOutsideViewGestureRecognizerTarget : public NSObject {
public:
    using Action = UIGestureRecognizer::Action;

    AETouchOutsideViewGestureRecognizerTarget(const void* target, std::string action, Action block)
        : target_(target), action_(std::move(action)), block_(std::move(block)) {}

    const void* target() const { return target_; }
    const std::string& action() const { return action_; }
    const Action& block() const { return block_; }

    bool isEqualToTarget(const AETouchOutsideViewGestureRecognizerTarget& other) const {
        return target_ == other.target_ && action_ == other.action_;
    }
    bool isEqual(const Value& other) const override;
    size_t hash() const override { return std::hash<const void*>()(target_); }

private:
    const void* target_;
    std::string action_;
    Action block_;
};
using AETouchOutsideViewGestureRecognizerTargetRef = std::shared_ptr<AETouchOutsideViewGestureRecognizerTarget>;

// Watches one view and sends its actions when a lone touch begins outside it. It never recognizes
// for a touch inside (the view's own controls keep working) nor for one more finger landing
// outside while another is down.
class AETouchOutsideViewGestureRecognizer : public UIGestureRecognizer, public UIGestureRecognizerDelegate {
public:
    // `action` names the action, so that adding the same target and action twice keeps one.
    AETouchOutsideViewGestureRecognizer(const void* target, std::string action, Action block, UIView* watchView);

    void addTarget_action(const void* target, std::string action, Action block);
    // Every record of the target (any target for nullptr) with the action (any action when empty).
    void removeTarget_action(const void* target, const std::string& action);
    size_t targetCount() const { return targets_.size(); }
    const std::vector<AETouchOutsideViewGestureRecognizerTargetRef>& targets() const { return targets_; }

    UIView* watchView() const { return watchView_; }
    void setWatchView(UIView* view) { watchView_ = view; }

    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer*, UIGestureRecognizer*) override {
        return false;
    }

private:
    UIView* watchView_ = nullptr;
    std::vector<AETouchOutsideViewGestureRecognizerTargetRef> targets_;
};
