/*
 * Starts a program with posix_spawn, its standard output going to a pipe and its standard error to
 * a temporary file. waitUntilListening() reads the port from the pipe, and signalAndWait() and
 * waitForExit() collect the exit status. Once the child is reaped pid_ becomes -1, which keeps
 * later calls and the destructor from signalling a process number that may by then belong to
 * another process.
 */
#include "Support/ServerProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "Foundation/NSPathUtilities.h"
#include "Support/ChildSanitizerOptions.h"

extern char** environ;

ServerProgram::ServerProgram(const std::string& program, const std::vector<std::string>& arguments) {
    int pipeFds[2];
    // Both ends close on exec; the copy dup2 makes as the child's standard output does not carry
    // that flag, so it alone survives.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for " << program;
        return;
    }
    // mkostemp replaces the X's in this string, which afterwards holds the real name of the file.
    std::string pattern = NSTemporaryDirectory() + "server-program-errors-XXXXXX";
    const int errorsFd = ::mkostemp(pattern.data(), O_CLOEXEC);
    errorsPath_ = pattern;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (errorsFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorsFd, STDERR_FILENO);
    // Nothing else of this process's: a descriptor an earlier test left open without close-on-exec
    // would count against a program started at a low file limit.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers, and those in envp, point into the strings themselves, so neither vector of
    // strings may change before posix_spawn returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
    if (std::string leaks = childLeakSuppressions(); !leaks.empty()) variables.push_back(std::move(leaks));
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        pid_ = -1;
    }
    // The parent's copy of the write end is closed next: while it stayed open, read() would not
    // report end of file when the child ends.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (errorsFd >= 0) ::close(errorsFd);
    output_ = pipeFds[0];
}

ServerProgram::~ServerProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
    if (!errorsPath_.empty()) ::unlink(errorsPath_.c_str());
}

int ServerProgram::waitUntilListening(std::chrono::milliseconds bound) {
    constexpr std::string_view kListening = "listening on http://127.0.0.1:";
    const auto end = std::chrono::steady_clock::now() + bound;
    std::string line;
    // The line may arrive in several pieces, so they are gathered until a newline comes.
    while (pid_ > 0 && output_ >= 0 && line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{output_, POLLIN, 0};
        // The time left is worked out anew each round, so all the reads together share one bound.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    if (!line.starts_with(kListening)) {
        ADD_FAILURE() << "the server did not start: " << line << errors();
        return 0;
    }
    return std::atoi(line.c_str() + kListening.size());
}

std::optional<int> ServerProgram::signalAndWait(int signal, std::chrono::milliseconds bound) {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, signal);
    return waitForExit(bound);
}

std::optional<int> ServerProgram::waitForExit(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        // With WNOHANG the answer is 0 while the child still runs. The deadline is looked at only
        // after this, so even a bound of zero notices a child that has already ended.
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            pid_ = -1;
            // A program ended by SIGKILL (9) gives 137, as a shell would report it.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (ended < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return std::nullopt;
}

std::string ServerProgram::errors() const {
    std::ifstream file(errorsPath_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
