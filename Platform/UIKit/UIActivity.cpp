/*
 * Makes activity kinds from text and reports an activity's end to the callback its sheet
 * installed, on the main thread and once per installation.
 */
#include "UIKit/UIActivity.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSThread.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UIActivity, NSObject);

UIActivityType UIActivityType::withText(std::string_view text) {
    UIActivityType type;
    type.owned_ = std::make_shared<const std::string>(text);
    type.text_ = type.owned_->data();
    type.size_ = type.owned_->size();
    return type;
}

UIActivityType UIActivity::activityType() const { return UIActivityType::withText(className()); }

void UIActivity::activityDidFinish(bool completed) {
    if (!NSThread::isMainThread()) {
        auto self = std::static_pointer_cast<UIActivity>(shared_from_this());
        dispatch_async(dispatch_get_main_queue(), [self, completed] { self->activityDidFinish(completed); });
        return;
    }
    // The callback is taken out before it runs, so a second finish, even one made from inside it,
    // finds nothing to call.
    auto finished = std::move(finished_);
    finished_ = nullptr;
    if (finished) finished(completed);
}
