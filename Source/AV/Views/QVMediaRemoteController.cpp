#include "AV/Views/QVMediaRemoteController.h"

#include <cmath>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"

namespace {

// The skip intervals offered for both skip commands.
const std::vector<double>& remoteSkipIntervals() {
    static const auto& intervals = *new std::vector<double>{15, 30};
    return intervals;
}

}  // namespace

QVMediaRemoteController::QVMediaRemoteController(std::shared_ptr<QVAVPlayer> player, std::shared_ptr<MPRemoteCommandCenter> center)
    : player_(std::move(player)), center_(std::move(center)) {}

std::shared_ptr<QVMediaRemoteController> QVMediaRemoteController::initWithPlayer(std::shared_ptr<QVAVPlayer> player,
                                                                                 std::shared_ptr<MPRemoteCommandCenter> center) {
    if (!center) center = MPRemoteCommandCenter::sharedCommandCenter();
    auto controller = std::shared_ptr<QVMediaRemoteController>(new QVMediaRemoteController(std::move(player), std::move(center)));
    // The rates of speeds 1, 0, 2 and 3; 1.25 is not offered.
    controller->supportedPlaybackRates_ = {0.5f, 1.0f, 1.5f, 2.0f};
    controller->setup();
    return controller;
}

QVMediaRemoteController::~QVMediaRemoteController() { tearDown(); }

void QVMediaRemoteController::setup() {
    if (registered_) return;
    registered_ = true;
    auto& c = *center_;
    // The handlers hold the engine, not the controller: the controller removes them when it goes.
    auto p = player_;
    auto ok = [](auto&& f) {
        return [f](const MPRemoteCommandEvent& e) {
            f(e);
            return MPRemoteCommandHandlerStatusSuccess;
        };
    };
    c.pauseCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent&) { p->pause(); }));
    c.playCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent&) { p->play(); }));
    c.stopCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent&) { p->pause(); }));
    c.togglePlayPauseCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent&) { p->togglePlayPause(); }));
    c.nextTrackCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent&) { p->nextRemote(); }));
    c.previousTrackCommand()->addTarget(
        this, ok([p](const MPRemoteCommandEvent& e) { p->previousRemote(e.isRequestingDefermentToPlaybackQueuePosition); }));
    c.seekForwardCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent& e) {
                                          if (e.type == MPSeekCommandEventTypeBeginSeeking) p->startSeek(true);
                                          else if (e.type == MPSeekCommandEventTypeEndSeeking) p->endSeek();
                                      }));
    c.seekBackwardCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent& e) {
                                           if (e.type == MPSeekCommandEventTypeBeginSeeking) p->startSeek(false);
                                           else if (e.type == MPSeekCommandEventTypeEndSeeking) p->endSeek();
                                       }));
    c.changePlaybackRateCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent& e) {
                                                 if (e.playbackRate == -1) p->setPlaybackSpeed(QVAVPlayer::incrementPlaybackSpeed(p->playbackSpeed()));
                                                 else if (e.playbackRate == -2) p->setPlaybackSpeed(QVAVPlayer::decrementPlaybackSpeed(p->playbackSpeed()));
                                                 else p->setPlaybackSpeed(QVAVPlayer::playbackSpeedForRate(e.playbackRate));
                                             }));
    c.skipBackwardCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent& e) { p->setCurrentTime(p->currentTime() - e.interval); }));
    c.skipForwardCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent& e) { p->setCurrentTime(p->currentTime() + e.interval); }));
    c.changePlaybackPositionCommand()->addTarget(this, ok([p](const MPRemoteCommandEvent& e) {
                                                     auto item = p->currentItem();
                                                     const double duration = item ? item->duration() : 0;
                                                     if (std::isnan(duration)) return;
                                                     p->setCurrentTime(std::clamp(e.positionTime, 0.0, std::max(0.0, duration)));
                                                 }));
    c.changePlaybackRateCommand()->setSupportedPlaybackRates(supportedPlaybackRates_);
    c.skipBackwardCommand()->setPreferredIntervals(remoteSkipIntervals());
    c.skipForwardCommand()->setPreferredIntervals(remoteSkipIntervals());
    c.changePlaybackPositionCommand()->setCanBeControlledByScrubbing(true);
}

void QVMediaRemoteController::tearDown() {
    if (!registered_) return;
    registered_ = false;
    for (auto& command : center_->allCommands()) command->removeTarget(this);
}

void QVMediaRemoteController::setSupportedPlaybackRates(std::vector<float> rates) {
    if (rates == supportedPlaybackRates_) return;
    supportedPlaybackRates_ = std::move(rates);
    center_->changePlaybackRateCommand()->setSupportedPlaybackRates(supportedPlaybackRates_);
}

std::vector<std::shared_ptr<MPRemoteCommand>> QVMediaRemoteController::copySupportedCommands() const {
    return center_->copySupportedCommands();
}
