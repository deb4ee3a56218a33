/*
 * Turns key-value observations of view frames into calls on weakly held callbacks. Adding a
 * callback stores a heap record and passes its address as the observation's context; a change
 * comes back with that context, which is looked up among the held records before use. Records
 * leave through drop(), or in a sweep at the next addition once their view has gone.
 */
#include "ObserverToCallbackAdapter.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIView.h"

OBJC_REGISTER_CLASS(ObserverToCallbackAdapter, NSObject);

namespace {
constexpr const char* kFrameKey = "frame";
}

ObserverToCallbackAdapter& ObserverToCallbackAdapter::shared() {
    // Never released: observations may outlive every other static object.
    static auto* adapter = new std::shared_ptr<ObserverToCallbackAdapter>(std::make_shared<ObserverToCallbackAdapter>());
    return **adapter;
}

void ObserverToCallbackAdapter::addCallback_forView(const std::shared_ptr<ResizeUtilCallback>& callback, UIView* view) {
    if (!callback || !view) return;
    // Registrations of views that have gone (their observations went with them) are dropped here.
    std::erase_if(registrations_, [](const auto& r) { return r->view.expired(); });
    // The record lives on the heap because its address is the context: it must stay put when the
    // vector grows or closes a gap.
    auto registration = std::make_unique<Registration>(Registration{callback, callback.get(), view->weak_from_this(), view});
    view->addObserver_forKeyPath_options_context(this, kFrameKey, NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld,
                                                 registration.get());
    registrations_.push_back(std::move(registration));
}

void ObserverToCallbackAdapter::removeCallback_forView(const ResizeUtilCallback* callback, UIView* view) {
    // The newest match goes first, and one call removes one registration, so a pair added twice
    // must be removed twice. Expired views are skipped because a new view may have the same
    // address.
    for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it) {
        const Registration& r = **it;
        if (r.callbackAddress != callback || r.viewAddress != view || r.view.expired()) continue;
        drop(&r);
        return;
    }
}

void ObserverToCallbackAdapter::drop(const Registration* registration) {
    auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const auto& r) { return r.get() == registration; });
    if (it == registrations_.end()) return;
    // The observation is taken off while the record still exists, since the record's address
    // identifies it. A view that has gone needs no removal.
    if (auto view = registration->view.lock())
        view->removeObserver_forKeyPath_context(this, kFrameKey, const_cast<Registration*>(registration));
    registrations_.erase(it);
}

void ObserverToCallbackAdapter::observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                                                const Value& change, void* context) {
    if (keyPath != kFrameKey) return;
    // The context is only compared as an address here, so one whose record was already dropped is
    // ignored without being read.
    const auto known = std::find_if(registrations_.begin(), registrations_.end(),
                                    [&](const auto& r) { return r.get() == context; });
    if (known == registrations_.end()) return;
    const Registration* registration = known->get();
    auto callback = registration->callback.lock();
    if (!callback) {
        // Its owner forgot to unregister: nobody is left to tell.
        drop(registration);
        return;
    }
    const CGRect oldFrame = NSValue::CGRectValueOf(change[NSKeyValueChangeOldKey]);
    const CGRect newFrame = NSValue::CGRectValueOf(change[NSKeyValueChangeNewKey]);
    if (CGRectEqualToRect(oldFrame, newFrame)) return;
    // The local shared pointer keeps the callback alive through the call, and the record is not
    // touched afterwards, so the callback may unregister itself from inside.
    callback->viewChanged_oldFrame_newFrame(dynamic_cast<UIView*>(object), oldFrame, newFrame);
}
