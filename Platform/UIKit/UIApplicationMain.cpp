/*
 * Starts the program, runs it and tears it down. The application and the delegate are made by
 * class name and held in one process-wide frame until the finish step moves them out. A full run
 * goes through set up, run and finish in that order; a host with its own loop calls set up and
 * finish around it. The mutex guards the frame's fields, and calls into the application, the
 * delegate and the run loop are made after it is released: it is not recursive, and such a call
 * could come back to a function here that locks it.
 */
#include "UIKit/UIApplicationMain.h"

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSProcessInfo.h"
#include "Foundation/NSRunLoop.h"
#include "ObjC/ObjCClass.h"
#include "System/SystemLog.h"
#include "QuartzCore/CALayer.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {

// What UIApplicationMain's frame holds for the life of the program.
struct MainFrame {
    std::shared_ptr<UIApplication> application;
    std::shared_ptr<NSObject> delegateObject;
    Value pendingLaunchOptions;
};

std::mutex& frameMutex() {
    static std::mutex m;
    return m;
}

MainFrame& frame() {
    // Allocated on first use and never deleted, so static destruction at exit does not release
    // what the frame still holds; UIApplicationMainFinish does that.
    static auto& f = *new MainFrame();
    return f;
}

// Makes an instance through the class registry and casts it to T at run time. The delegate
// interface is not an NSObject, so that cast goes sideways and succeeds just for a class that
// derives from both. Null means the failure was logged.
template <class T>
std::shared_ptr<T> makeByName(std::string_view name, std::shared_ptr<NSObject>* object) {
    const ObjCClass* cls = NSClassFromString(name);
    if (!cls) {
        SystemLog::log(SystemLog::Priority::Error, "UIApplicationMain: no class named " + std::string(name));
        return nullptr;
    }
    auto made = cls->make();
    auto typed = std::dynamic_pointer_cast<T>(made);
    if (!typed) {
        SystemLog::log(SystemLog::Priority::Error,
                       "UIApplicationMain: class " + std::string(name) + " cannot be made as the " +
                           (std::is_same_v<T, UIApplication> ? "application" : "application delegate"));
        return nullptr;
    }
    // Both pointers share one instance; `object` is left untouched on failure.
    if (object) *object = std::move(made);
    return typed;
}

}  // namespace

void UIApplicationMainSetLaunchOptions(Value options) {
    std::lock_guard lock(frameMutex());
    frame().pendingLaunchOptions = std::move(options);
}

bool UIApplicationMainSetUp(int argc, char* argv[], std::string_view principalClassName,
                            std::string_view delegateClassName, const Value& launchOptions) {
    if (argc > 0 && argv) NSProcessInfo::setArguments(argc, argv);
    auto application = makeByName<UIApplication>(principalClassName.empty() ? "UIApplication" : principalClassName,
                                                 nullptr);
    if (!application) return false;
    std::shared_ptr<NSObject> delegateObject;
    std::shared_ptr<UIApplicationDelegate> delegate;
    if (!delegateClassName.empty()) {
        delegate = makeByName<UIApplicationDelegate>(delegateClassName, &delegateObject);
        // Nothing has been stored yet, so a failure here leaves the frame and the shared
        // application as they were.
        if (!delegate) return false;
    }
    {
        // The frame must own the delegate before this function returns: the application holds it
        // weakly, and the local pointers end here.
        std::lock_guard lock(frameMutex());
        frame().application = application;
        frame().delegateObject = delegateObject;
    }
    UIApplication::setSharedApplication(application);
    // The delegate has to be in place before the launch runs, or it would miss the launch calls.
    application->setDelegate(delegate);
    application->finishLaunchingWithOptions(launchOptions);
    return true;
}

int UIApplicationMainRun() {
    std::shared_ptr<UIApplication> application;
    {
        std::lock_guard lock(frameMutex());
        // The local copy keeps the application alive through the loop even if the finish step
        // empties the frame meanwhile. With no application the loop is skipped and the answer is
        // still 0.
        application = frame().application;
    }
    if (application) {
        auto loop = NSRunLoop::mainRunLoop();
        while (!application->isTerminationRequested()) loop->run();
    }
    UIApplicationMainFinish();
    return 0;
}

namespace {

void stopAnimationsOfControllers(UIViewController& controller) {
    // Asking for the view of a controller that has not loaded it could load it now, just to be
    // torn down.
    if (controller.isViewLoaded()) controller.view()->layer()->removeAllAnimationsInTree();
    const auto children = controller.childViewControllers();  // a completion may change them
    for (const auto& child : children) stopAnimationsOfControllers(*child);
    if (const auto presented = controller.presentedViewController()) stopAnimationsOfControllers(*presented);
}

}  // namespace

void UIApplicationMainFinish() {
    // Emptying the frame under the lock makes a second call find no application and do nothing.
    // The local holds both objects through the calls below and drops them on return, after the
    // shared application is reset.
    MainFrame finished;
    {
        std::lock_guard lock(frameMutex());
        finished.application = std::move(frame().application);
        finished.delegateObject = std::move(frame().delegateObject);
    }
    if (finished.application) {
        if (auto d = finished.application->delegate()) d->applicationWillTerminate(*finished.application);
        NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationWillTerminateNotification,
                                                                           finished.application);
        // Animations in flight hold what their completions captured (often the views they move), which
        // would keep the window's views alive past the application; their completions hear they did not
        // finish. Controllers off screen (another tab's stack) count too.
        if (auto window = finished.application->keyWindow()) {
            window->layer()->removeAllAnimationsInTree();
            if (const auto& root = window->rootViewController()) stopAnimationsOfControllers(*root);
        }
        UIApplication::setSharedApplication(nullptr);
    }
}

int UIApplicationMain(int argc, char* argv[], std::string_view principalClassName, std::string_view delegateClassName) {
    Value options;
    {
        std::lock_guard lock(frameMutex());
        // Taken and cleared in one step, so the options serve one launch; a later one gets a null
        // value unless they are set again.
        options = std::exchange(frame().pendingLaunchOptions, Value());
    }
    if (!UIApplicationMainSetUp(argc, argv, principalClassName, delegateClassName, options)) return 1;
    return UIApplicationMainRun();
}
