/*
 * Passes the editor's two delegate callbacks, how the edit ended and which calendar a new event
 * goes into, to blocks set from outside. The constructor makes the object its own edit-view
 * delegate, so both callbacks arrive here and look up their block at the moment of the call.
 */
#include "ShowtimeEventEditViewController.h"

#include "ObjC/ObjCClass.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(ShowtimeEventEditViewController, EKEventEditViewController);

ShowtimeEventEditViewController::ShowtimeEventEditViewController() { makeOwnEditViewDelegate(this); }

ShowtimeEventEditViewController::~ShowtimeEventEditViewController() = default;

UIInterfaceOrientationMask ShowtimeEventEditViewController::supportedInterfaceOrientations() const {
    if (isPhone()) return UIInterfaceOrientationMaskPortrait;
    return EKEventEditViewController::supportedInterfaceOrientations();
}

void ShowtimeEventEditViewController::eventEditViewController_didCompleteWithAction(EKEventEditViewController*,
                                                                                    EKEventEditViewAction action) {
    if (!didCompleteWithActionBlock_) return;
    // A copy: the block may replace itself, or let go of the editor.
    auto block = didCompleteWithActionBlock_;
    // The local strong reference keeps the editor alive until the block returns, even if the block
    // drops the last other owner.
    auto self = std::static_pointer_cast<ShowtimeEventEditViewController>(sharedController());
    block(self, action);
}

std::shared_ptr<EKCalendar> ShowtimeEventEditViewController::eventEditViewControllerDefaultCalendarForNewEvents(
    EKEventEditViewController* editor) {
    if (!defaultCalendarBlock_) return nullptr;
    auto block = defaultCalendarBlock_;
    return block(editor);
}
