#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "Support/ChildSanitizerOptions.h"
#include "SyncTestSupport.h"

namespace {

// `sync-tool` run as a child process against the in-process server, as a machine of its own: its
// store account and user defaults under its own XDG folders.
class SyncToolProgram : public SyncServerTest {
protected:
    struct Run {
        int status = -1;
        std::string output;  // standard output and error
    };
    Run run(const std::string& machine, const std::string& arguments) {
#ifndef SYNC_TOOL_PROGRAM
        (void)machine;
        (void)arguments;
        return {};
#else
        const std::string home = directory_.pathFor(machine);
        const std::string command = "env -u MB_SYNC_SERVER " + childLeakSuppressions() + " XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" + home +
                                    "/data' XDG_CACHE_HOME='" + home + "/cache' '" SYNC_TOOL_PROGRAM "' " + arguments +
                                    " 2>&1";
        Run result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[512];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
#endif
    }
};

// Two machines signed in to one account see each other's keys; a wrong secret and a bad command line
// fail with their own exit codes.
TEST_F(SyncToolProgram, TwoMachinesSignedInToOneAccountShareAKey) {
#ifndef SYNC_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build sync-tool";
#else
    const auto alice = addAccount("alice");
    const std::string server = "--server " + server_->baseURL() + " ";
    auto signedIn = run("machine1", server + "sign-in alice '" + alice.secret + "'");
    ASSERT_EQ(signedIn.status, 0) << signedIn.output;
    EXPECT_NE(signedIn.output.find("signed in as alice"), std::string::npos) << signedIn.output;
    auto set = run("machine1", "set colour blue");  // the server the account signed in to
    ASSERT_EQ(set.status, 0) << set.output;

    ASSERT_EQ(run("machine2", server + "sign-in alice '" + alice.secret + "'").status, 0);
    auto got = run("machine2", "get colour size");
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_NE(got.output.find("colour: blue"), std::string::npos) << got.output;
    EXPECT_NE(got.output.find("size: (none)"), std::string::npos) << got.output;

    auto refused = run("machine3", server + "sign-in alice wrong-secret");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("sign-in failed"), std::string::npos) << refused.output;
    EXPECT_EQ(run("machine3", server + "set colour").status, 2);
    EXPECT_EQ(run("machine1", "sign-out").status, 0);
    EXPECT_NE(run("machine1", "get colour").status, 0) << "no account, no server";
#endif
}

}  // namespace
