/*
 * Holds the player's help text and checks its command line. parse() walks the arguments once, from
 * the left, and stops at the first unknown option, empty item or malformed URL. Only a line that
 * passes goes on to WindowHost, which reads the values and fills in line->tool.
 */
#include "Player/MediaPlayerCommandLine.h"

#include <vector>

#include "Foundation/NSURL.h"

namespace {

// Shown after an unknown option. The names here, in helpText() and in parse() are kept by hand, so
// an option added to one needs adding to the others.
constexpr const char* kMediaPlayerOptions = "--sample, --snapshot FILE.png, --help, or the window options --device, --scale, --no-vsync";

}  // namespace

std::string MediaPlayerCommandLine::helpText() {
    return "usage: media-player [--sample] [--snapshot FILE.png] [window options] URL|FILE...\n"
           "\n"
           "Plays the URLs (http, https, file) or files as a queue in a window. An item that cannot be\n"
           "played says why in the window and the next one plays. An empty item or --snapshot name is\n"
           "a mistake in the command line (status 2).\n"
           "\n"
           "  --sample             the content host's sample queue (a host of its own)\n"
           "  --snapshot FILE.png  without a display: plays the first item for a moment, writes the\n"
           "                       window as a PNG and prints the chapters; fails (status 1) with the\n"
           "                       reason when the item cannot be played\n"
           "  --help, -h           this help\n"
           "\n"
           "Window options (the window the player shows in):\n"
           "  --device phone|tablet  the device whose screen the window shows (portrait; Ctrl+R turns it)\n"
           "  --scale N              pixels per point, 1 to 4 (default: the device's, made to fit)\n"
           "  --no-vsync             draw without waiting for the display\n"
           "\n"
           "Keys:\n"
           "  space      play/pause (past the queue's end: the queue again from its first item)\n"
           "  . ,        10 s forward / back\n"
           "  ] [        faster / slower\n"
           "  n p        next / previous item (or chapter); p past the queue's end as space\n"
           "  c          the item's chapters on standard output\n"
           "  Ctrl+R     turn the device (portrait / landscape)\n"
           "  q, Escape, Ctrl+Q, Ctrl+W   quit\n"
           "A click on the picture shows the controls. The desktop's media keys work too.\n";
}

bool MediaPlayerCommandLine::parse(int argc, char** argv, MediaPlayerCommandLine* line, std::string* error) {
    // Every option is checked here first, so that a mistake names all the program takes, not only
    // the window's.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // The next argument is skipped unseen, so a file name that starts with a dash is not taken
        // for an unknown option. When --snapshot comes last, the index passes the end and the loop
        // simply finishes.
        if (a == "--snapshot") {  // its name is checked with the window's options
            ++i;
            continue;
        }
        if (WindowHost::optionTakesValue(a)) {
            ++i;
            continue;
        }
        // --help does not end the check: "--help --bogus" still fails on the second argument,
        // unless WindowHost takes --bogus as an option with a value.
        if (a == "--sample" || a == "--help" || a == "-h" || a == "--no-vsync") continue;
        // A lone "-" is one character long, so it passes as an item; "--" is refused as an unknown
        // option.
        if (a.size() > 1 && a[0] == '-') {
            if (error) *error = "unknown option " + a + " (expected " + kMediaPlayerOptions + ")";
            return false;
        }
        if (a.empty()) {
            if (error) *error = "an empty item names no file or URL";
            return false;
        }
        // An item with a scheme is taken as a URL (MediaPlayerQueue::withLocations): one a URL cannot
        // be would drop out of the queue without a word.
        if (a.find("://") != std::string::npos) {
            if (const std::string reason = NSURL::reasonTextIsNoURL(a); !reason.empty()) {
                if (error) *error = "\"" + NSURL::textShownInMessage(a) + "\" is not a URL: " + reason;
                return false;
            }
        }
    }
    // The whole line is handed over again, options included, since the loop above stored nothing.
    // `line` must not be null, whereas `error` may be null as far as the checks above go.
    return WindowHost::parseToolCommandLine(argc, argv, &line->tool, error);
}
