/*
 * Controller subclasses that let a test observe or fix what UIKit asks of a view controller. The
 * recording one turns each overridden callback into a text line appended to a log, and controllers
 * given the same log interleave their lines, so a test can compare the order of calls across a
 * parent and its children. The others return a fixed preference or count trait changes.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIViewController.h"

// A controller that writes every life-cycle call it gets into a shared log, prefixed by its name.
class RecordingController : public UIViewController {
public:
    // Without a log the controller makes its own, so the pointer starts out non-null, which add()
    // relies on.
    explicit RecordingController(std::string name, std::shared_ptr<std::vector<std::string>> log = nullptr)
        : name_(std::move(name)), log(log ? std::move(log) : std::make_shared<std::vector<std::string>>()) {}

    const std::string& name() const { return name_; }

    void loadView() override {
        // Logged before the base call, so anything recorded while the base loads the view comes
        // after this entry.
        add("loadView");
        UIViewController::loadView();
    }
    void viewDidLoad() override { add("viewDidLoad"); }
    // The bool prints as 1 or 0: a controller named A appearing animated logs "A viewWillAppear
    // 1", plus the suffix from moving() if logMoving is set.
    void viewWillAppear(bool animated) override { add("viewWillAppear " + std::to_string(animated) + moving()); }
    void viewDidAppear(bool animated) override { add("viewDidAppear " + std::to_string(animated) + moving()); }
    void viewWillDisappear(bool animated) override { add("viewWillDisappear " + std::to_string(animated) + moving()); }
    void viewDidDisappear(bool animated) override { add("viewDidDisappear " + std::to_string(animated) + moving()); }
    void viewWillLayoutSubviews() override {
        if (logLayout) add("viewWillLayoutSubviews");
    }
    void viewDidLayoutSubviews() override {
        if (logLayout) add("viewDidLayoutSubviews");
    }
    void willMoveToParentViewController(UIViewController* parent) override { add("willMoveToParent " + nameOf(parent)); }
    void didMoveToParentViewController(UIViewController* parent) override { add("didMoveToParent " + nameOf(parent)); }
    void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation o, double d) override {
        add("willRotate " + std::to_string(o));
        UIViewController::willRotateToInterfaceOrientation_duration(o, d);
    }
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override {
        add("didRotate " + std::to_string(from));
        UIViewController::didRotateFromInterfaceOrientation(from);
    }

    // Appearance entries say so when the controller is moving to or from its parent.
    bool logMoving = false;
    // Turn off when a test compares whole logs and layout passes would add entries it does not
    // care about.
    bool logLayout = true;

private:
    std::string name_;

public:
    std::shared_ptr<std::vector<std::string>> log;

private:
    void add(const std::string& entry) { log->push_back(name_ + " " + entry); }
    std::string moving() const {
        if (!logMoving) return "";
        // Checked first, so moving to the parent wins if both flags are set.
        if (isMovingToParentViewController()) return " moving to parent";
        if (isMovingFromParentViewController()) return " moving from parent";
        return "";
    }
    static std::string nameOf(UIViewController* c) {
        if (!c) return "nil";
        // Recording parents appear under their test name, others under their class name, and a
        // null parent as "nil".
        if (auto* r = dynamic_cast<RecordingController*>(c)) return r->name();
        return c->className();
    }
};

class LightStatusBarController : public UIViewController {
public:
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }
};

class TraitRecordingController : public UIViewController {
public:
    int changes = 0;
    void traitCollectionDidChange(const UITraitCollectionRef&) override { ++changes; }
};

class PortraitOnlyController : public UIViewController {
public:
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override { return UIInterfaceOrientationMaskPortrait; }
};
