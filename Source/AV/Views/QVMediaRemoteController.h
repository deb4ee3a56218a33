#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSObject.h"
#include "MediaPlayer/MPRemoteCommandCenter.h"

class QVAVPlayer;

inline constexpr char QVMediaRemoteControllerDidUpdateSupportedCommands[] = "QVMediaRemoteControllerDidUpdateSupportedCommands";

// Connects the remote commands (media keys, the desktop's controls) to the engine: it is the target of
// twelve commands from its creation until it goes, and translates each into engine operations.
class QVMediaRemoteController : public NSObject {
public:
    static std::shared_ptr<QVMediaRemoteController> initWithPlayer(std::shared_ptr<QVAVPlayer> player,
                                                                   std::shared_ptr<MPRemoteCommandCenter> center = nullptr);
    ~QVMediaRemoteController() override;

    void setup();
    void tearDown();
    const std::shared_ptr<QVAVPlayer>& player() const { return player_; }
    const std::vector<float>& supportedPlaybackRates() const { return supportedPlaybackRates_; }
    void setSupportedPlaybackRates(std::vector<float> rates);
    // The commands with a target (a copy the caller owns).
    std::vector<std::shared_ptr<MPRemoteCommand>> copySupportedCommands() const;

    // The commands' handlers, each an engine operation; all answer success.
    MPRemoteCommandHandlerStatus remotePause(const MPRemoteCommandEvent& event);
    MPRemoteCommandHandlerStatus remotePlay(const MPRemoteCommandEvent& event);
    MPRemoteCommandHandlerStatus remoteStop(const MPRemoteCommandEvent& event);
    MPRemoteCommandHandlerStatus remoteTogglePlayPause(const MPRemoteCommandEvent& event);
    MPRemoteCommandHandlerStatus remoteNextTrack(const MPRemoteCommandEvent& event);
    // Back a chapter or an item; the event's deferment to the queue's position forces the item.
    MPRemoteCommandHandlerStatus remotePreviousTrack(const MPRemoteCommandEvent& event);
    // Begin (type 0) starts a seek, end (type 1) stops it; other types do nothing.
    MPRemoteCommandHandlerStatus remoteSeekForward(const MPRemoteCommandEvent& event);
    MPRemoteCommandHandlerStatus remoteSeekBackward(const MPRemoteCommandEvent& event);
    MPRemoteCommandHandlerStatus remoteChangePlaybackRate(const MPRemoteCommandEvent& event);
    MPRemoteCommandHandlerStatus remoteSkipBackward(const MPRemoteCommandEvent& event);
    MPRemoteCommandHandlerStatus remoteSkipForward(const MPRemoteCommandEvent& event);
    // Within the item: the position is held between 0 and the duration; nothing while that is unknown.
    MPRemoteCommandHandlerStatus remoteSetPlayhead(const MPRemoteCommandEvent& event);

private:
    QVMediaRemoteController(std::shared_ptr<QVAVPlayer> player, std::shared_ptr<MPRemoteCommandCenter> center);

    std::shared_ptr<QVAVPlayer> player_;
    std::vector<float> supportedPlaybackRates_;
    std::shared_ptr<MPRemoteCommandCenter> center_;
    bool registered_ = false;
};
