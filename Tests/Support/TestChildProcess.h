#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// One test of this very test program run in a process of its own (`--gtest_filter` naming it), with
// the environment of this process plus some variables: how a test checks what two processes do at
// once. Such a child test skips itself when its variables are not set, so a whole run passes it by.
class TestChildProcess {
public:
    // `test` is "Suite.Name"; `environment` holds "NAME=value" entries, which replace this process's.
    TestChildProcess(const std::string& test, const std::vector<std::string>& environment);
    // Waits for the child when nobody did.
    ~TestChildProcess();
    TestChildProcess(const TestChildProcess&) = delete;
    TestChildProcess& operator=(const TestChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits for the child to end: its exit code, or -1 when it was not started or ended by a signal.
    int wait();
    // Kills the child with SIGKILL wherever it is and waits for it: true when the signal ended it.
    bool kill();

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool signalled_ = false;
};

// Children of one test that must do their work at the same moments (two processes racing on one
// file): each runs `test` with its own variables plus MB_TEST_CHILD_NAME (its name) and
// MB_TEST_START_LINE (a folder), calls waitAtStartLine() once it is set up, and all are let go
// together once every one is there. An empty answer when a child could not be started or did not
// reach the line within a minute (a failure is recorded).
std::vector<std::unique_ptr<TestChildProcess>> startChildrenTogether(
    const std::string& test, const std::string& startLine,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& namesAndEnvironments);
// In such a child: its name (empty when this process is no such child).
std::string testChildName();
// In such a child: says it is ready and waits to be let go; false after a minute without.
bool waitAtStartLine();

// The number of a process that has ended and been waited for (a forked child that exited at once).
pid_t endedProcess();
