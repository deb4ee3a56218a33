/*
 * Gives tests a controller that records its appearance and editing callbacks as text, so the calls
 * made on it can be compared in order with an expected list.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIViewController.h"

// A controller that writes its appearance calls into a shared log ("name willAppear 1").
class AppearanceRecorder : public UIViewController {
public:
    AppearanceRecorder(std::string name, std::shared_ptr<std::vector<std::string>> log) : name_(std::move(name)), log_(std::move(log)) {}

    void viewWillAppear(bool animated) override { note("willAppear", animated); }
    void viewDidAppear(bool animated) override { note("didAppear", animated); }
    void viewWillDisappear(bool animated) override { note("willDisappear", animated); }
    void viewDidDisappear(bool animated) override { note("didDisappear", animated); }
    void setEditing_animated(bool editing, bool animated) override {
        // The base class runs first, so a callback it triggers would be logged ahead of this
        // entry.
        UIViewController::setEditing_animated(editing, animated);
        note(editing ? "editing" : "notEditing", animated);
    }
    void loadView() override { setView(std::make_shared<UIView>(CGRectMake(0, 0, 100, 80))); }

    const std::string& name() const { return name_; }

private:
    void note(const char* what, bool animated) { log_->push_back(name_ + " " + what + " " + (animated ? "1" : "0")); }
    std::string name_;
    // Controllers given the same log build one sequence, which shows the order between them. It
    // must not be null, since note() writes through it.
    std::shared_ptr<std::vector<std::string>> log_;
};
