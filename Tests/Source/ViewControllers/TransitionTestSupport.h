/*
 * Supplies recording doubles and a ready-made container for tests of child transitions. The
 * children append their callbacks to one shared list, so the order of calls across both can be
 * compared as a whole, while the parent keeps a separate list of the transition hooks it hears.
 * The fixture shows the first child and then empties the shared list, so a test reads just what
 * its own transition caused.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "ViewControllers/QVViewController.h"

// A child that writes its appearance calls into a shared log ("a willAppear", ...).
class RecordingController : public UIViewController {
public:
    RecordingController(std::string name, std::shared_ptr<std::vector<std::string>> log) : name_(std::move(name)), log_(std::move(log)) {}
    void viewWillAppear(bool) override { log_->push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name_ + " didDisappear"); }
    void didMoveToParentViewController(UIViewController* parent) override {
        // A null parent, which means the child was removed, leaves no entry.
        if (parent) log_->push_back(name_ + " didMoveToParent");
    }

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

// A parent that may refuse transitions and records what it hears.
class RecordingParent : public QVViewController {
public:
    bool refuse = false;
    std::vector<std::string> heard;
    // The entry is made before the decision, so a refused transition still leaves "should" in the
    // list. With `refuse` set the base class is not asked; otherwise its answer stands.
    bool shouldPerformChildTransition(QVTransition& transition) override {
        heard.push_back("should");
        return !refuse && QVViewController::shouldPerformChildTransition(transition);
    }
    void childTransitionWillStart(QVTransition&) override { heard.push_back("willStart"); }
    void childTransitionDidStart(QVTransition&) override { heard.push_back("didStart"); }
    void childTransitionDidComplete_finished(QVTransition& transition, bool finished) override {
        heard.push_back(finished ? "complete YES" : "complete NO");
        QVViewController::childTransitionDidComplete_finished(transition, finished);
    }
    void prepareForTransition(QVTransition& transition) override {
        heard.push_back("prepare");
        QVViewController::prepareForTransition(transition);
    }
    void cleanupAfterTransition(QVTransition& transition) override {
        heard.push_back("cleanup");
        QVViewController::cleanupAfterTransition(transition);
    }
};

// A parent in a window (when `window` is given) with two children, the first one showing.
struct ContainerFixture {
    // Must stay above the children: members are initialised in order of declaration, and both
    // children take this pointer.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<RecordingParent> parent = QVViewController::create<RecordingParent>();
    std::shared_ptr<RecordingController> a = std::make_shared<RecordingController>("a", log);
    std::shared_ptr<RecordingController> b = std::make_shared<RecordingController>("b", log);

    explicit ContainerFixture(UIWindow* window, CGSize size = {100, 100}) {
        if (window) window->setRootViewController(parent);
        parent->view()->setFrame(CGRectMake(0, 0, size.width, size.height));
        for (const auto& child : {a, b}) child->view()->setFrame(CGRectMake(0, 0, size.width, size.height));
        // Two different colours let a test tell from a pixel which child is showing.
        a->view()->setBackgroundColor(UIColor::redColor());
        b->view()->setBackgroundColor(UIColor::blueColor());
        // The order UIKit expects of a container: add the child, insert its view, then send
        // didMove, which addChildViewController leaves to the caller.
        parent->addChildViewController(a);
        parent->view()->addSubview(a->view());
        a->didMoveToParentViewController(parent.get());
        // Drops "a didMoveToParent" and whatever else the set-up logged.
        log->clear();
    }
};
