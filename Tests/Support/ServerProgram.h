#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// One of our server programs run as a child process, as a user runs it: started with its arguments
// (and the sanitizers' leak suppressions), its port read from the "listening on" line it prints, its
// standard error kept in a file, and ended by a signal. Killed when the object goes, if still running.
class ServerProgram {
public:
    ServerProgram(const std::string& program, const std::vector<std::string>& arguments);
    ~ServerProgram();
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    // Waits, at most `bound`, for the line "listening on http://127.0.0.1:<port>": the port, 0 when the
    // program ended or said nothing of the kind (a failure is recorded).
    int waitUntilListening(std::chrono::milliseconds bound = std::chrono::seconds(60));
    pid_t pid() const { return pid_; }

    // Sends the signal and waits at most `bound` for the program to end: its exit status (128 plus the
    // signal when one ended it), or nothing when it still runs; then it is killed.
    std::optional<int> signalAndWait(int signal, std::chrono::milliseconds bound);
    // The same for a program that ends by itself (one refusing its arguments).
    std::optional<int> waitForExit(std::chrono::milliseconds bound);
    // What the program wrote to its standard error so far.
    std::string errors() const;

private:
    pid_t pid_ = -1;
    int output_ = -1;  // the read end of the pipe of its standard output
    std::string errorsPath_;
};
