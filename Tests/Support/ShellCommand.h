#pragma once

#include <string>

// What a command run through the shell printed on its standard output, and how it ended.
struct ShellCommandRun {
    int status = -1;  // the exit status; -1 when it could not be run or a signal ended it
    std::string output;
};

// Runs `command` with /bin/sh and reads its standard output to the end (redirect standard error in
// the command to see it too).
ShellCommandRun runShellCommand(const std::string& command);
