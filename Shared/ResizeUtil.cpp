#include "ResizeUtil.h"

#include <memory>

#include "Foundation/NSObject.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIView.h"

namespace {

// Turns frame observations into calls on the plain object given as each observation's context.
class ObserverToCallbackAdapter : public NSObject {
public:
    void observeValueForKeyPath_ofObject_change_context(const std::string&, NSObject* object, const Value& change,
                                                        void* context) override {
        auto* view = dynamic_cast<UIView*>(object);
        auto* callback = static_cast<ResizeUtilCallback*>(context);
        if (!view || !callback) return;
        const CGRect before = NSValue::CGRectValueOf(change[NSKeyValueChangeOldKey]);
        const CGRect after = NSValue::CGRectValueOf(change[NSKeyValueChangeNewKey]);
        if (before != after) callback->viewChanged_oldFrame_newFrame(view, before, after);
    }
};

ObserverToCallbackAdapter& adapter() {
    static auto* shared = new std::shared_ptr<ObserverToCallbackAdapter>(std::make_shared<ObserverToCallbackAdapter>());
    return **shared;
}

}  // namespace

OBJC_REGISTER_CLASS(ObserverToCallbackAdapter, NSObject);

void ResizeUtil::registerCallback_forViewFrameChange(ResizeUtilCallback* callback, UIView* view) {
    if (!callback || !view) return;
    view->addObserver_forKeyPath_options_context(&adapter(), "frame",
                                                 NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld, callback);
}

void ResizeUtil::unregisterCallback_forViewFrameChange(ResizeUtilCallback* callback, UIView* view) {
    if (!callback || !view) return;
    view->removeObserver_forKeyPath_context(&adapter(), "frame", callback);
}
