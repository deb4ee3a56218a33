#pragma once

#include <memory>
#include <string>

#include "MediaPlayer/MPNowPlayingInfoCenter.h"
#include "MediaPlayer/MPRemoteCommandCenter.h"

// Puts the now-playing information and the remote commands on the desktop's session bus as an MPRIS
// player ("org.mpris.MediaPlayer2.<name>"), so that media keys, the desktop's media controls and
// playerctl drive the player. Calls arrive on a thread of the exporter's own (GIO's D-Bus on a
// private main context) and are handed to the command centre as remote commands; positions, rates and
// offsets that are not finite, or out of range, are refused, and SetPosition only acts on the track
// on show.
class MPRISExporter {
public:
    struct Options {
        std::string busAddress;  // empty: the session bus of the environment
        std::string name = "movie_browser";  // the bus name's last part (an instance suffix is added)
        std::string identity = "Movie Browser";
    };

    // nullptr and a message when there is no bus to join.
    static std::unique_ptr<MPRISExporter> start(const Options& options, std::shared_ptr<MPNowPlayingInfoCenter> info,
                                                std::shared_ptr<MPRemoteCommandCenter> commands, std::string* error);
    ~MPRISExporter();
    MPRISExporter(const MPRISExporter&) = delete;
    MPRISExporter& operator=(const MPRISExporter&) = delete;

    // The well-known name the player owns once start() returned.
    const std::string& busName() const;
    // The object path of the track on show ("/org/mpris/MediaPlayer2/Track/<n>").
    std::string trackId() const;

    struct State;

private:
    MPRISExporter() = default;
    std::shared_ptr<State> state_;
};
