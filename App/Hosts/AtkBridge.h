#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Dispatch/MonotonicClock.h"
#include "Hosts/AtkBridgeTree.h"
#include "Hosts/GLibContextPump.h"

// The program on the desktop's accessibility bus: the screen's elements as ATK objects (AtkBridgeTree)
// published through the ATK bridge, so that a desktop screen reader or accessibility browser reads
// and uses the running window. One per process, main thread only.
//
// `start` needs a session bus (DBUS_SESSION_BUS_ADDRESS, or the user's bus in XDG_RUNTIME_DIR) that
// answers; without one it answers nullptr with the reason and nothing is started. The host calls
// `turn()` once per run-loop turn: GLib's main context runs there (GLibContextPump), and the tree is
// read again when the screen said it changed (`screenChanged`) or, while the window keeps drawing,
// at most every `kRereadInterval` seconds. While it runs, a screen reader is attached for the
// platform (UIAccessibilityIsVoiceOverRunning), and the screen's notifications reach it: screen,
// layout and page changes read the screen again, announcements are spoken.
class AtkBridge {
public:
    static constexpr double kRereadInterval = 0.5;

    static std::unique_ptr<AtkBridge> start(AtkBridgeSource source, std::string applicationName, std::string* reason);
    ~AtkBridge();
    AtkBridge(const AtkBridge&) = delete;
    AtkBridge& operator=(const AtkBridge&) = delete;

    // Once per run-loop turn, before the loop waits.
    void turn();
    // The window drew a new picture: what it shows may have changed.
    void windowDrew() { drewSinceRead_ = true; }
    // The screen or its layout changed: read it again at the next turn.
    void screenChanged() { changed_ = true; }
    // The window moved or changed size on the desktop.
    void placementChanged() { tree_->placementChanged(); }
    // Speaks a text through the desktop's screen reader.
    void announce(const std::string& text);

    AtkBridgeTree& tree() { return *tree_; }

    // Whether the desktop has a session bus that answers (the reason when not).
    static bool hasSessionBus(std::string* reason);

private:
    explicit AtkBridge(std::unique_ptr<AtkBridgeTree> tree);

    std::unique_ptr<AtkBridgeTree> tree_;
    std::unique_ptr<GLibContextPump> pump_;
    uint64_t notificationObserver_ = 0;
    MonotonicClock::time_point lastRead_{};
    bool changed_ = true;
    bool drewSinceRead_ = false;
};
