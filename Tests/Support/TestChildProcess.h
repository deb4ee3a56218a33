#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// One test of this very test program run in a process of its own (`--gtest_filter` naming it), with
// the environment of this process plus some variables: how a test checks what two processes do at
// once. Such a child test skips itself when its variables are not set, so a whole run passes it by.
class TestChildProcess {
public:
    // `test` is "Suite.Name"; `environment` holds "NAME=value" entries.
    TestChildProcess(const std::string& test, const std::vector<std::string>& environment);
    // Waits for the child when nobody did.
    ~TestChildProcess();
    TestChildProcess(const TestChildProcess&) = delete;
    TestChildProcess& operator=(const TestChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits for the child to end: its exit code, or -1 when it was not started or ended by a signal.
    int wait();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Waits, up to the time-out, until the file exists: the start line two children wait at so that they
// begin together (each makes a "ready" file, the test makes the "go" file once it sees both).
bool waitForFileToExist(const std::string& path, double timeoutSeconds);
// Makes an empty file there (a start line's "ready" or "go").
void touchFile(const std::string& path);
