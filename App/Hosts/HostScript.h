#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

// One step of a headless host script.
struct HostAction {
    enum class Kind {
        TapPoint,   // tap x,y
        TapLabel,   // tap "label": the first view (depth-first) whose accessibility label matches
        Swipe,      // swipe left|right|up|down [from x,y]
        Scroll,     // scroll dx,dy [at x,y]: moves content by that many points (positive dy shows what is below)
        Settle,     // wait
        Wait,       // wait seconds
        Snapshot,   // snapshot path.png
        AxDump,     // ax dump [path]: the screen as the screen reader reads it (JSON for .json; stdout without path)
        AxActivate, // ax activate "label": double-taps the first element read with that label
        AxEscape,   // ax escape: the screen reader's escape gesture
        AxScroll,   // ax scroll left|right|up|down: the screen reader's three-finger swipe that way
        AxWait,     // ax wait "label" [seconds]: until the screen reader reads an element with that label
        Type,       // type "text": the keyboard types the text into the first responder
        Key,        // key return|backspace|escape: the keyboard's key (escape: the window's Escape key)
        Drag,       // drag x,y to x,y: a slow drag, held still before lifting
        Press,      // press x,y [seconds]: a finger held down (0.6 s unless said), then lifted
    };
    enum class KeyName { Return, Backspace, Escape };
    enum class Direction { Left, Right, Up, Down };

    Kind kind = Kind::Settle;
    int line = 0;             // 1-based line of the script the action came from
    CGPoint point{};          // TapPoint, Press, Drag's start; where a Swipe or Scroll starts when hasPoint
    bool hasPoint = false;
    CGPoint amount{};         // Scroll; Drag's end
    Direction direction = Direction::Left;
    double seconds = 0;       // Wait, Press; AxWait's longest wait
    KeyName key = KeyName::Return;  // Key
    std::string text;         // TapLabel's, AxActivate's and AxWait's label, Snapshot's and AxDump's path, Type's text
};

struct HostScriptError {
    int line = 0;
    std::string message;
    // "line 3: unknown action "tapp""
    std::string description() const;
};

// The small language of the headless host: one action per line or several separated by ';'.
// Blank lines and lines starting with '#' are skipped. Labels, paths and typed text may be quoted, in
// double or single quotes ("..." or '...', with \", \' and \\ escapes), so that a script fits inside
// either kind of shell quotes; numbers are plain decimals. A bad script answers the first error, with its
// line.
struct HostScript {
    std::vector<HostAction> actions;

    static std::optional<HostScript> parse(std::string_view source, HostScriptError* error = nullptr);
};
