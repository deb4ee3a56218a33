/*
 * Declares the remote commands through which outside controls reach the player. The player
 * registers handlers as targets on the commands of a center; a sender picks a command, fills in an
 * event and calls send(), which runs the handlers on the sender's own thread. Each command has its
 * own mutex, so commands can be configured and sent from different threads independently.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"

// send() itself produces two of these: CommandFailed when the command is disabled and
// NoSuchContent when it has no targets. Otherwise the value comes from the first target.
enum MPRemoteCommandHandlerStatus : int {
    MPRemoteCommandHandlerStatusSuccess = 0,
    MPRemoteCommandHandlerStatusNoSuchContent = 100,
    MPRemoteCommandHandlerStatusCommandFailed = 200,
};

enum MPSeekCommandEventType : int { MPSeekCommandEventTypeBeginSeeking = 0, MPSeekCommandEventTypeEndSeeking = 1 };

// One remote command as it arrives: the fields of the command's kind of event (a skip's interval, a
// rate, a seek's begin or end, a position).
struct MPRemoteCommandEvent {
    // In seconds and without a direction: the MPRIS exporter chooses the forward or backward skip
    // command by sign and passes the absolute value.
    double interval = 0;
    float playbackRate = 1;
    int type = 0;
    // In seconds from the start of the track; the MPRIS exporter converts from microseconds.
    double positionTime = 0;
    bool isRequestingDefermentToPlaybackQueuePosition = false;
};

// A command the desktop (media keys, MPRIS) or a test can send; targets answer it.
class MPRemoteCommand : public NSObject {
public:
    using Handler = std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent&)>;

    // The pointer is only a key for removeTarget() and is never dereferenced or kept alive. Adding
    // the same target twice registers two handlers, and both are called.
    void addTarget(const void* target, Handler handler);
    // A send() already under way has its own copy of the handlers and may still call the removed
    // one after this returns, so what the handler captures must allow for that.
    void removeTarget(const void* target);
    bool hasTargets() const;
    bool isEnabled() const;
    void setEnabled(bool enabled);
    // Calls every target in order; the first target's answer (NoSuchContent without targets).
    MPRemoteCommandHandlerStatus send(const MPRemoteCommandEvent& event = {});

    // Of the skip commands.
    std::vector<double> preferredIntervals() const;
    void setPreferredIntervals(std::vector<double> intervals);
    // Of the rate command.
    std::vector<float> supportedPlaybackRates() const;
    void setSupportedPlaybackRates(std::vector<float> rates);
    // Of the position command.
    bool canBeControlledByScrubbing() const;
    void setCanBeControlledByScrubbing(bool can);

private:
    // Guards all the fields below; mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    // Kept in order of registration, which decides the calling order and whose answer send()
    // returns.
    std::vector<std::pair<const void*, Handler>> targets_;
    bool enabled_ = true;
    // The intervals, rates and scrubbing flag are only stored for whoever asks; send() does not
    // check an event against them.
    std::vector<double> intervals_;
    std::vector<float> rates_;
    bool scrubbing_ = false;
};

// The process's remote commands.
class MPRemoteCommandCenter : public NSObject {
public:
    // Created on the first call; later calls return the same center.
    static std::shared_ptr<MPRemoteCommandCenter> sharedCommandCenter();

    // The accessors return references to pointers that this class sets once at construction, so
    // they need no lock.
    const std::shared_ptr<MPRemoteCommand>& pauseCommand() const { return pause_; }
    const std::shared_ptr<MPRemoteCommand>& playCommand() const { return play_; }
    const std::shared_ptr<MPRemoteCommand>& stopCommand() const { return stop_; }
    const std::shared_ptr<MPRemoteCommand>& togglePlayPauseCommand() const { return toggle_; }
    const std::shared_ptr<MPRemoteCommand>& nextTrackCommand() const { return next_; }
    const std::shared_ptr<MPRemoteCommand>& previousTrackCommand() const { return previous_; }
    const std::shared_ptr<MPRemoteCommand>& seekForwardCommand() const { return seekForward_; }
    const std::shared_ptr<MPRemoteCommand>& seekBackwardCommand() const { return seekBackward_; }
    const std::shared_ptr<MPRemoteCommand>& changePlaybackRateCommand() const { return rate_; }
    const std::shared_ptr<MPRemoteCommand>& skipBackwardCommand() const { return skipBackward_; }
    const std::shared_ptr<MPRemoteCommand>& skipForwardCommand() const { return skipForward_; }
    const std::shared_ptr<MPRemoteCommand>& changePlaybackPositionCommand() const { return position_; }
    std::vector<std::shared_ptr<MPRemoteCommand>> allCommands() const;
    // The commands that have a target.
    std::vector<std::shared_ptr<MPRemoteCommand>> copySupportedCommands() const;

private:
    // Every command exists from the start, so the accessors never yield null. A command added here
    // must also be added to allCommands(), or copySupportedCommands() will miss it.
    std::shared_ptr<MPRemoteCommand> pause_ = std::make_shared<MPRemoteCommand>(), play_ = std::make_shared<MPRemoteCommand>(),
                                     stop_ = std::make_shared<MPRemoteCommand>(), toggle_ = std::make_shared<MPRemoteCommand>(),
                                     next_ = std::make_shared<MPRemoteCommand>(), previous_ = std::make_shared<MPRemoteCommand>(),
                                     seekForward_ = std::make_shared<MPRemoteCommand>(),
                                     seekBackward_ = std::make_shared<MPRemoteCommand>(),
                                     rate_ = std::make_shared<MPRemoteCommand>(),
                                     skipBackward_ = std::make_shared<MPRemoteCommand>(),
                                     skipForward_ = std::make_shared<MPRemoteCommand>(),
                                     position_ = std::make_shared<MPRemoteCommand>();
};
