#pragma once

#include <string>

#include "Hosts/WindowHost.h"

// media-player's command line: its own options, the window's, and the items to play.
struct MediaPlayerCommandLine {
    // The whole help: what the program does, its options, the window options and the keys.
    static std::string helpText();
    // Reads the arguments (the window's device is applied, as for every tool); false and a message
    // naming every option the program takes when one is unknown or lacks its value.
    static bool parse(int argc, char** argv, MediaPlayerCommandLine* line, std::string* error);

    WindowHost::ToolCommandLine tool;
};
