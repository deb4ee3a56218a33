/*
 * Runs one test of this program again in a child process, and can make several such children begin
 * their work together. The start line is a folder: each child creates a file "ready-" plus its
 * name there and waits for the file "go", which the parent creates once it has seen every ready
 * file. The children learn the folder and their name from environment variables. wait() keeps the
 * result in the object, so calling it again, or destroying the object afterwards, does not wait
 * twice.
 */
#include "Support/TestChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

TestChildProcess::TestChildProcess(const std::string& test, const std::vector<std::string>& environment) {
    // The given variables replace this process's of the same names (the first of two would be read).
    auto named = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
    std::vector<std::string> variables = environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // Only the part up to and including the "=" is compared: a given "HOME=/x" replaces
        // "HOME=/root" whatever the values are.
        const bool replaced = std::any_of(environment.begin(), environment.end(),
                                          [&](const std::string& given) { return named(given) == named(variable); });
        if (!replaced) variables.push_back(variable);
    }
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // This link names the running executable, so the child is the same program whatever the
    // working directory or the path it was started by.
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {program.data(), filter.data(), nullptr};
    // The child starts with standard input and output alone: a descriptor an earlier test of this
    // process left open without close-on-exec would count against a child that lowers its file limit.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

TestChildProcess::~TestChildProcess() { wait(); }

int TestChildProcess::wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    pid_t ended = 0;
    // A signal handled in this process can interrupt waitpid; without the retry the child would be
    // left unreaped and its exit code lost.
    do {
        ended = ::waitpid(pid_, &status, 0);
    } while (ended < 0 && errno == EINTR);
    pid_ = -1;
    status_ = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    signalled_ = ended > 0 && WIFSIGNALED(status);
    return status_;
}

bool TestChildProcess::kill() {
    if (pid_ <= 0 || ::kill(pid_, SIGKILL) != 0) return false;
    // A child that has ended but was not yet waited for still accepts the signal, so success of
    // kill() proves nothing; the status wait() collects tells whether a signal ended it.
    wait();
    return signalled_;
}

namespace {

constexpr double kStartLineTimeout = 60;

// Waits, up to the time-out, until the file exists.
bool waitForFileToExist(const std::string& path, double timeoutSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::error_code error;
    while (!std::filesystem::exists(path, error)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Polls without sleeping, so that children see "go" with little delay and their work
        // overlaps.
        std::this_thread::yield();
    }
    return true;
}

void touchFile(const std::string& path) { std::ofstream{path}; }

}  // namespace

std::vector<std::unique_ptr<TestChildProcess>> startChildrenTogether(
    const std::string& test, const std::string& startLine,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& namesAndEnvironments) {
    std::error_code error;
    // The folder must hold no files of an earlier start: an old "go" would release children early,
    // and an old ready file would count for a child that is not there yet.
    std::filesystem::create_directories(startLine, error);
    std::vector<std::unique_ptr<TestChildProcess>> children;
    for (const auto& [name, environment] : namesAndEnvironments) {
        std::vector<std::string> variables = environment;
        variables.push_back("MB_TEST_CHILD_NAME=" + name);
        variables.push_back("MB_TEST_START_LINE=" + startLine);
        children.push_back(std::make_unique<TestChildProcess>(test, variables));
        if (!children.back()->started()) {
            ADD_FAILURE() << "cannot start " << test << " as " << name;
            // Must come before the return: that destroys the children already started, and each
            // destructor waits for its child, which would otherwise sit at the line until its own
            // time-out.
            touchFile(startLine + "/go");  // let the others end
            return {};
        }
    }
    for (const auto& entry : namesAndEnvironments) {
        if (!waitForFileToExist(startLine + "/ready-" + entry.first, kStartLineTimeout)) {
            ADD_FAILURE() << entry.first << " did not reach the start line";
            touchFile(startLine + "/go");  // let the others end
            return {};
        }
    }
    touchFile(startLine + "/go");
    return children;
}

std::string testChildName() {
    const char* name = std::getenv("MB_TEST_CHILD_NAME");
    return name ? name : "";
}

bool waitAtStartLine() {
    const char* line = std::getenv("MB_TEST_START_LINE");
    // Without the variable this process was not started by startChildrenTogether(), so it answers
    // at once.
    if (!line) return false;
    touchFile(std::string(line) + "/ready-" + testChildName());
    return waitForFileToExist(std::string(line) + "/go", kStartLineTimeout);
}

pid_t endedProcess() {
    const pid_t pid = ::fork();
    // _exit skips the exit handlers and the flushing of output buffers copied from the parent,
    // which could otherwise print text twice.
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}
