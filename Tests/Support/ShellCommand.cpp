/*
 * Runs a command through popen, gathers its output until end of file, and only then calls pclose,
 * which waits for the exit status.
 */
#include "Support/ShellCommand.h"

#include <sys/wait.h>

#include <cstdio>

ShellCommandRun runShellCommand(const std::string& command) {
    ShellCommandRun result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
