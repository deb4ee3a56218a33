#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIView.h"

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

    UIView* watchView() const { return watchView_; }
    void setWatchView(UIView* view) { watchView_ = view; }

    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer*, UIGestureRecognizer*) override {
        return false;
    }

private:
    struct Target {
        const void* target;
        std::string action;
        Action block;
    };
    UIView* watchView_ = nullptr;
    std::vector<Target> targets_;
};
