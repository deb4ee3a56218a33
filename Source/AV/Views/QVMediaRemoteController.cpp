/*
 * Connects the system's remote commands to the player. initWithPlayer creates the controller,
 * fills in the offered rates and calls setup, which registers one handler per command under this
 * object as the target; tearDown, also run by the destructor, removes them by that same target. An
 * event goes from the command center through a weak pointer to its handler, which translates it
 * into player calls. The registered_ flag keeps setup and tearDown paired however often they are
 * called.
 */
#include "AV/Views/QVMediaRemoteController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"

namespace {

// The skip intervals offered for both skip commands.
const std::vector<double>& remoteSkipIntervals() {
    // Allocated once and deliberately never freed, so the list stays valid even while static
    // objects are destroyed at exit.
    static const auto& intervals = *new std::vector<double>{15, 30};
    return intervals;
}

}  // namespace

// Registers nothing yet, since setup needs a shared_ptr to the object and none exists during
// construction.
QVMediaRemoteController::QVMediaRemoteController(std::shared_ptr<QVAVPlayer> player, std::shared_ptr<MPRemoteCommandCenter> center)
    : player_(std::move(player)), center_(std::move(center)) {}

std::shared_ptr<QVMediaRemoteController> QVMediaRemoteController::initWithPlayer(std::shared_ptr<QVAVPlayer> player,
                                                                                 std::shared_ptr<MPRemoteCommandCenter> center) {
    // Without a center of the caller's own, the shared one is used.
    if (!center) center = MPRemoteCommandCenter::sharedCommandCenter();
    auto controller = std::shared_ptr<QVMediaRemoteController>(new QVMediaRemoteController(std::move(player), std::move(center)));
    // The rates of speeds 1, 0, 2 and 3; 1.25 is not offered.
    controller->supportedPlaybackRates_ = {0.5f, 1.0f, 1.5f, 2.0f};
    // Runs after the rates are filled in, because it passes them on to the rate command.
    controller->setup();
    return controller;
}

QVMediaRemoteController::~QVMediaRemoteController() { tearDown(); }

void QVMediaRemoteController::setup() {
    // A second call would otherwise add every handler again, and one press would act twice.
    if (registered_) return;
    registered_ = true;
    auto& c = *center_;
    // Each command calls its handler while the controller lives (a command already on its way when the
    // controller goes finds it gone); the controller removes them when it goes.
    using Handler = MPRemoteCommandHandlerStatus (QVMediaRemoteController::*)(const MPRemoteCommandEvent&);
    // The table pairs commands with member functions, so a new command needs one row here and a
    // handler of the same signature.
    const std::pair<std::shared_ptr<MPRemoteCommand>, Handler> handlers[] = {
        {c.pauseCommand(), &QVMediaRemoteController::remotePause},
        {c.playCommand(), &QVMediaRemoteController::remotePlay},
        {c.stopCommand(), &QVMediaRemoteController::remoteStop},
        {c.togglePlayPauseCommand(), &QVMediaRemoteController::remoteTogglePlayPause},
        {c.nextTrackCommand(), &QVMediaRemoteController::remoteNextTrack},
        {c.previousTrackCommand(), &QVMediaRemoteController::remotePreviousTrack},
        {c.seekForwardCommand(), &QVMediaRemoteController::remoteSeekForward},
        {c.seekBackwardCommand(), &QVMediaRemoteController::remoteSeekBackward},
        {c.changePlaybackRateCommand(), &QVMediaRemoteController::remoteChangePlaybackRate},
        {c.skipBackwardCommand(), &QVMediaRemoteController::remoteSkipBackward},
        {c.skipForwardCommand(), &QVMediaRemoteController::remoteSkipForward},
        {c.changePlaybackPositionCommand(), &QVMediaRemoteController::remoteSetPlayhead},
    };
    std::weak_ptr<QVMediaRemoteController> weak = std::static_pointer_cast<QVMediaRemoteController>(shared_from_this());
    for (const auto& [command, handler] : handlers)
        command->addTarget(this, [weak, handler = handler](const MPRemoteCommandEvent& e) {
            // The lock also keeps the controller alive until the handler returns.
            auto self = weak.lock();
            return self ? ((*self).*handler)(e) : MPRemoteCommandHandlerStatusCommandFailed;
        });
    // These settings tell the system what to offer; the handlers do not check that an incoming
    // rate or interval is among them.
    c.changePlaybackRateCommand()->setSupportedPlaybackRates(supportedPlaybackRates_);
    c.skipBackwardCommand()->setPreferredIntervals(remoteSkipIntervals());
    c.skipForwardCommand()->setPreferredIntervals(remoteSkipIntervals());
    c.changePlaybackPositionCommand()->setCanBeControlledByScrubbing(true);
}

// Like the handlers below, it uses player_ without a test, so the controller has to be created
// with a player.
MPRemoteCommandHandlerStatus QVMediaRemoteController::remotePause(const MPRemoteCommandEvent&) {
    player_->pause();
    return MPRemoteCommandHandlerStatusSuccess;
}

MPRemoteCommandHandlerStatus QVMediaRemoteController::remotePlay(const MPRemoteCommandEvent&) {
    player_->play();
    return MPRemoteCommandHandlerStatusSuccess;
}

MPRemoteCommandHandlerStatus QVMediaRemoteController::remoteStop(const MPRemoteCommandEvent&) {
    // Stop is carried out as a pause, through the same call as remotePause.
    player_->pause();
    return MPRemoteCommandHandlerStatusSuccess;
}

MPRemoteCommandHandlerStatus QVMediaRemoteController::remoteTogglePlayPause(const MPRemoteCommandEvent&) {
    player_->togglePlayPause();
    return MPRemoteCommandHandlerStatusSuccess;
}

MPRemoteCommandHandlerStatus QVMediaRemoteController::remoteNextTrack(const MPRemoteCommandEvent&) {
    player_->nextRemote();
    return MPRemoteCommandHandlerStatusSuccess;
}

MPRemoteCommandHandlerStatus QVMediaRemoteController::remotePreviousTrack(const MPRemoteCommandEvent& e) {
    // The event's deferment flag is passed through untouched, leaving the decision to the player.
    player_->previousRemote(e.isRequestingDefermentToPlaybackQueuePosition);
    return MPRemoteCommandHandlerStatusSuccess;
}

// A held button sends two events, one that starts the seek and one that ends it. Another event
// type changes nothing and still reports success.
MPRemoteCommandHandlerStatus QVMediaRemoteController::remoteSeekForward(const MPRemoteCommandEvent& e) {
    if (e.type == MPSeekCommandEventTypeBeginSeeking) player_->startSeek(true);
    else if (e.type == MPSeekCommandEventTypeEndSeeking) player_->endSeek();
    return MPRemoteCommandHandlerStatusSuccess;
}

MPRemoteCommandHandlerStatus QVMediaRemoteController::remoteSeekBackward(const MPRemoteCommandEvent& e) {
    if (e.type == MPSeekCommandEventTypeBeginSeeking) player_->startSeek(false);
    else if (e.type == MPSeekCommandEventTypeEndSeeking) player_->endSeek();
    return MPRemoteCommandHandlerStatusSuccess;
}

// The player takes a speed number, not a rate, so the rate is translated first: in the list set by
// initWithPlayer, rate 1.5 belongs to speed 2.
MPRemoteCommandHandlerStatus QVMediaRemoteController::remoteChangePlaybackRate(const MPRemoteCommandEvent& e) {
    // -1 and -2 ask for the next speed up and down.
    if (e.playbackRate == -1) player_->setPlaybackSpeed(QVAVPlayer::incrementPlaybackSpeed(player_->playbackSpeed()));
    else if (e.playbackRate == -2) player_->setPlaybackSpeed(QVAVPlayer::decrementPlaybackSpeed(player_->playbackSpeed()));
    else player_->setPlaybackSpeed(QVAVPlayer::playbackSpeedForRate(e.playbackRate));
    return MPRemoteCommandHandlerStatusSuccess;
}

MPRemoteCommandHandlerStatus QVMediaRemoteController::remoteSkipBackward(const MPRemoteCommandEvent& e) {
    // The interval comes from the event: at 100 seconds, a skip of 15 asks for 85.
    player_->setCurrentTime(player_->currentTime() - e.interval);
    return MPRemoteCommandHandlerStatusSuccess;
}

MPRemoteCommandHandlerStatus QVMediaRemoteController::remoteSkipForward(const MPRemoteCommandEvent& e) {
    player_->setCurrentTime(player_->currentTime() + e.interval);
    return MPRemoteCommandHandlerStatusSuccess;
}

MPRemoteCommandHandlerStatus QVMediaRemoteController::remoteSetPlayhead(const MPRemoteCommandEvent& e) {
    auto item = player_->currentItem();
    // With no current item the duration counts as 0, so the request ends up at 0.
    const double duration = item ? item->duration() : 0;
    // An unknown duration leaves the position alone. Without this test, max would turn the NaN
    // into 0 and every request would jump to the start.
    if (std::isnan(duration)) return MPRemoteCommandHandlerStatusSuccess;
    // With a duration of 200, a request for 250 lands on 200. The inner max keeps the upper bound
    // from falling below the lower one, which clamp requires.
    player_->setCurrentTime(std::clamp(e.positionTime, 0.0, std::max(0.0, duration)));
    return MPRemoteCommandHandlerStatusSuccess;
}

void QVMediaRemoteController::tearDown() {
    if (!registered_) return;
    registered_ = false;
    // Goes through all of the center's commands instead of repeating the table in setup, so the
    // two cannot drift apart. Targets of other objects stay, as removal goes by this pointer.
    for (auto& command : center_->allCommands()) command->removeTarget(this);
}

void QVMediaRemoteController::setSupportedPlaybackRates(std::vector<float> rates) {
    // An unchanged list is not sent to the center again.
    if (rates == supportedPlaybackRates_) return;
    supportedPlaybackRates_ = std::move(rates);
    center_->changePlaybackRateCommand()->setSupportedPlaybackRates(supportedPlaybackRates_);
}

std::vector<std::shared_ptr<MPRemoteCommand>> QVMediaRemoteController::copySupportedCommands() const {
    // The answer is the center's own; the controller keeps no list of commands.
    return center_->copySupportedCommands();
}
