/*
 * Forwards both calls to the one shared ObserverToCallbackAdapter and keeps no state here, so
 * unregistering must name the same callback and view.
 */
#include "ResizeUtil.h"

#include "ObserverToCallbackAdapter.h"

void ResizeUtil::registerCallback_forViewFrameChange(const std::shared_ptr<ResizeUtilCallback>& callback, UIView* view) {
    ObserverToCallbackAdapter::shared().addCallback_forView(callback, view);
}

void ResizeUtil::unregisterCallback_forViewFrameChange(const ResizeUtilCallback* callback, UIView* view) {
    ObserverToCallbackAdapter::shared().removeCallback_forView(callback, view);
}
