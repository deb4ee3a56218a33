#pragma once

#include <memory>
#include <string>

#include "AV/Engine/QVAVPlayer.h"
#include "Foundation/NSObject.h"
#include "UIKit/UIAlertController.h"

class QVSleepTimerController;

class QVSleepTimerDelegate {
public:
    virtual ~QVSleepTimerDelegate() = default;
    virtual void sleepTimerViewController_didSelectStopMode(QVSleepTimerController& controller, unsigned mode) = 0;
};

// The sheet from which a person chooses when playback stops: never, after some minutes, at the end of
// the episode, or at the end of the chapter (only for an item with time chapters). A choice arms the
// engine's auto-stop and is reported to the delegate; the row in force is checked. The host presents it.
class QVSleepTimerController : public NSObject {
public:
    explicit QVSleepTimerController(std::shared_ptr<QVAVPlayer> player) : player_(std::move(player)) {}
    static std::shared_ptr<QVSleepTimerController> initWithPlayer(std::shared_ptr<QVAVPlayer> player) {
        return std::make_shared<QVSleepTimerController>(std::move(player));
    }

    std::shared_ptr<QVSleepTimerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVSleepTimerDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<QVAVPlayer>& player() const { return player_; }

    // The timer choices, in minutes and in order.
    static constexpr double kTimerMinutes[] = {0, 5, 10, 15, 30, 45, 60};

    std::shared_ptr<UIAlertController> alertControllerForSleepTimer();
    // The action for one timer choice: 0 "Off", 60 "In One Hour", others "In <n> Minutes".
    void addActionForTime_alertController(double minutes, UIAlertController& alert);
    void addActionWithTitle_autoStop_timerTime_alertController(const std::string& title, unsigned mode, double seconds,
                                                               UIAlertController& alert);

private:
    std::weak_ptr<QVSleepTimerDelegate> delegate_;
    std::shared_ptr<QVAVPlayer> player_;
};
