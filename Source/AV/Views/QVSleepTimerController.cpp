/*
 * Builds an action sheet of stop choices from the player's present state. The timer rows and the
 * two end rows meet in one method, which checks the row in force and installs the handler that
 * writes mode and time to the player, then tells the delegate. Checkmarks are set while the sheet
 * is built, so a later change shows in a newly built sheet.
 */
#include "AV/Views/QVSleepTimerController.h"

#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"

std::shared_ptr<UIAlertController> QVSleepTimerController::alertControllerForSleepTimer() {
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle({}, {}, UIAlertControllerStyleActionSheet);
    for (double minutes : kTimerMinutes) addActionForTime_alertController(minutes, *alert);
    addActionWithTitle_autoStop_timerTime_alertController(NSLocalizedString("When Current Episode Ends"),
                                                          QVAVPlayerAutoStopEndOfItem, 0, *alert);
    auto item = player_ ? player_->currentItem() : nullptr;
    if (item && !item->timeChapters().empty())
        addActionWithTitle_autoStop_timerTime_alertController(NSLocalizedString("When Current Chapter Ends"),
                                                              QVAVPlayerAutoStopEndOfChapter, 0, *alert);
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("Cancel"), UIAlertActionStyleCancel, nullptr));
    return alert;
}

void QVSleepTimerController::addActionForTime_alertController(double minutes, UIAlertController& alert) {
    std::string title;
    unsigned mode = QVAVPlayerAutoStopTimer;
    if (minutes == 0) {
        title = NSLocalizedString("Off");
        mode = QVAVPlayerAutoStopOff;
    } else if (minutes == 60) {
        title = NSLocalizedString("In One Hour");
    } else {
        title = NSString::stringWithFormat(NSLocalizedString("In %@ Minutes"), QVAccessibilityLocalizedNumber(minutes));
    }
    // The player's time is in seconds: 15 minutes become 900, and "Off" passes 0.
    addActionWithTitle_autoStop_timerTime_alertController(title, mode, minutes * 60, alert);
}

void QVSleepTimerController::addActionWithTitle_autoStop_timerTime_alertController(const std::string& title, unsigned mode,
                                                                                    double seconds, UIAlertController& alert) {
    // The sheet does not keep this controller alive. The host must hold it while the sheet is up,
    // or a tap does nothing.
    std::weak_ptr<NSObject> weak = weak_from_this();
    auto action = UIAlertAction::actionWithTitle_style_handler(title, UIAlertActionStyleDefault, [weak, mode, seconds](UIAlertAction&) {
        auto self = std::static_pointer_cast<QVSleepTimerController>(weak.lock());
        if (!self) return;
        if (self->player_) {
            self->player_->setAutoStop(static_cast<QVAVPlayerAutoStopMode>(mode));
            self->player_->setAutoStopTimerTime(seconds);
        }
        // The delegate hears of the choice after the player has it, and also when there is no
        // player.
        if (auto d = self->delegate()) d->sleepTimerViewController_didSelectStopMode(*self, mode);
    });
    // Timer rows share one mode, so the time must match too: 300 marks the 5 minute row and 600
    // the 10 minute row.
    if (player_ && player_->autoStop() == mode && player_->autoStopTimerTime() == seconds) action->_setChecked(true);
    alert.addAction(action);
}
