#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Support/ChildSanitizerOptions.h"
#include "Support/RawHTTPConnection.h"
#include "Support/ServerProgram.h"
#include "Support/TemporaryDirectory.h"

// The `sync-server` program run as a child process: what only the program does (its exit codes and
// messages, and serving under the open-file limit most machines give a process).
class SyncServerProgram : public ::testing::Test {
protected:
    struct Run {
        int status = -1;
        std::string output;  // standard output and error
    };
    // Runs the program to its end; `shell` is run first, in the shell that starts it.
    Run run(const std::string& arguments, const std::string& shell = "true") {
        Run result;
#ifdef SYNC_SERVER_PROGRAM
        // Bounded, so a server that should have refused to start fails the test instead of hanging it.
        const std::string command = shell + " && timeout 60 env " + childLeakSuppressions() + " '" SYNC_SERVER_PROGRAM
                                    "' " + arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[512];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
        (void)arguments;
#endif
        return result;
    }

    TemporaryDirectory directory_;
};

#ifdef SYNC_SERVER_PROGRAM

TEST_F(SyncServerProgram, AddingAnAccountThatExistsFails) {
    const std::string data = "--data '" + directory_.pathFor("sync") + "' ";
    auto first = run(data + "--add-account alice");
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(first.output.size(), 65u) << first.output;  // the secret and a line end
    auto again = run(data + "--add-account alice");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.output, "sync-server: account exists\n");
    // A name with a colon could never sign in ("name:secret"): a bad command line, no account made.
    auto colon = run(data + "--add-account 'a:b'");
    EXPECT_EQ(colon.status, 2);
    EXPECT_EQ(colon.output.rfind("sync-server: --add-account: an account name cannot hold ':' (it ends the name when signing in)\n", 0), 0u)
        << colon.output;
}

// A pipe beside the store where SQLite looks for a journal would hold the server before it ever
// listens: the server ends at once with the reason, and the pipe is left where it is.
TEST_F(SyncServerProgram, APipeBesideTheStoreIsRefusedWithTheReason) {
    const std::string data = "--data '" + directory_.pathFor("sync") + "' ";
    ASSERT_EQ(run(data + "--add-account alice").status, 0);
    const std::string journal = directory_.pathFor("sync/sync.sqlite-journal");
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    for (const std::string arguments : {"--port 0", "--add-account bob"}) {
        auto result = run(data + arguments);
        EXPECT_EQ(result.status, 1) << arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(journal + " is not a regular file"), std::string::npos) << result.output;
    }
    struct stat info {};
    EXPECT_EQ(::lstat(journal.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Worker threads the system will not make (here each would need a stack of 4 TB) are a clear error and
// exit 1, not an abort.
TEST_F(SyncServerProgram, WorkersThatCannotBeStartedAreSaidSo) {
    auto result = run("--data '" + directory_.pathFor("sync") + "' --port 0 --workers 1024", "ulimit -s 4294967296");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("sync-server: cannot start 1024 worker threads"), std::string::npos) << result.output;
}

TEST_F(SyncServerProgram, APortInUseIsRefused) {
    // A port this test holds, listening as a server would; one that allows its port to be shared,
    // which a second server must not take as leave to share it.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 16), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    auto second = run("--data '" + directory_.pathFor("sync") + "' --port " + port);
    ::close(holder);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, "sync-server: cannot listen on 127.0.0.1:" + port + ": the port is in use\n");
}

namespace {

// The server run under an open-file limit of `files`, its request time-out far past the test, so
// that a request held up behind clients that never finish theirs would never be answered within it.
std::unique_ptr<ServerProgram> startUnderFileLimit(const std::string& dataFolder, int files) {
    return std::make_unique<ServerProgram>(
        "/bin/sh", std::vector<std::string>{"-c", "ulimit -n " + std::to_string(files) + " && exec '" SYNC_SERVER_PROGRAM
                                                      "' --quiet --port 0 --workers 4 --timeout 3600000 --data '" + dataFolder + "'"});
}

// Up to `count` connections, each of which sends `start` and then waits.
std::vector<RawHTTPConnection> holdConnections(int port, int count, const std::string& start) {
    std::vector<RawHTTPConnection> held;
    for (int i = 0; i < count; ++i) {
        held.emplace_back(port);
        if (!held.back().connected()) break;
        held.back().send(start);
    }
    return held;
}

// Each of `requests` gets without credentials is answered: status -4, in an answer of its own. The
// client's time-outs only make a request that is never answered fail the test instead of hanging it.
void expectAnsweredWithoutCredentials(int port, int requests) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(120);
    client.set_read_timeout(120);
    for (int i = 0; i < requests; ++i) {
        auto answer = client.Post("/sync/get", "<plist/>", "text/xml");
        if (!answer) {
            ADD_FAILURE() << i << ": " << httplib::to_string(answer.error());
            return;
        }
        EXPECT_EQ(answer->status, 200);
        EXPECT_NE(answer->body.find("<integer>-4</integer>"), std::string::npos) << answer->body;
    }
}

}  // namespace

// Under an open-file limit of 1,024, more clients than that connect and send one byte each. The
// server keeps room to accept new clients by closing the ones that have waited longest, so a client
// sending a whole request is answered, not held until the stalled ones time out.
TEST_F(SyncServerProgram, StalledClientsPastTheOpenFileLimitHoldUpNobody) {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 1400) GTEST_SKIP() << "this test needs 1,400 open files";
    const rlimit before = files;
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    {
        const auto server = startUnderFileLimit(directory_.pathFor("sync"), 1024);
        if (const int port = server->waitUntilListening()) {
            const auto stalled = holdConnections(port, 1100, "P");
            expectAnsweredWithoutCredentials(port, 1);
        }
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
}

// At a low open-file limit the few descriptors the process has are soon all held by clients that
// connect and send half a request; the server accepted nobody else, and a normal request waited for
// the whole request time-out (10 s at 40 descriptors). The server now notices a client it cannot
// accept, closes the connections that have waited longest, and answers it.
TEST_F(SyncServerProgram, AtALowOpenFileLimitHalfRequestsHoldUpNobody) {
    const auto server = startUnderFileLimit(directory_.pathFor("sync"), 40);
    if (const int port = server->waitUntilListening()) {
        const auto held = holdConnections(port, 60, "POST /sync/get HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        expectAnsweredWithoutCredentials(port, 3);
    }
}

#endif
