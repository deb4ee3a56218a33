#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "CloudSync/QVCloudSyncStoreAuthenticationController.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSUserDefaults.h"
#include "StoreServices/StoreAccountStore.h"
#include "Support/ChildSanitizerOptions.h"
#include "Support/ShellCommand.h"
#include "Support/SystemCallInjection.h"
#include "Support/TestHTTPServer.h"
#include "Tools/Annotations/NoteThatIsNotUTF8.h"
#include "Utilities/NSData+Gzip.h"
#include "SyncTestSupport.h"

namespace {

// `sync-tool` run as a child process against the in-process server, as a machine of its own: its
// store account and user defaults under its own XDG folders.
class SyncToolProgram : public SyncServerTest {
protected:
    using Run = ShellCommandRun;  // standard output and error together, unless `errors` is given
    // The start of a command line that runs a program as `machine`: its own homes, no server from
    // the test's environment.
    std::string machineEnvironment(const std::string& machine) {
        const std::string home = directory_.pathFor(machine);
        return "env -u MB_SYNC_SERVER " + childLeakSuppressions() + " XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" +
               home + "/data' XDG_CACHE_HOME='" + home + "/cache' ";
    }
    // `environment`: more "NAME=value" words for the tool's environment; `limits`: shell commands
    // run before it (ulimit); `errors`: standard error alone, kept apart from the output.
    Run run(const std::string& machine, const std::string& arguments, const std::string& environment = "",
            const std::string& limits = "", std::string* errors = nullptr) {
#ifndef SYNC_TOOL_PROGRAM
        (void)machine;
        (void)arguments;
        (void)environment;
        (void)limits;
        (void)errors;
        return {};
#else
        const std::string errorPath = directory_.pathFor(machine) + "/errors.txt";
        const std::string command = limits + machineEnvironment(machine) + environment + " '" SYNC_TOOL_PROGRAM "' " + arguments +
                                    (errors ? " 2>'" + errorPath + "'" : std::string(" 2>&1"));
        Run result = runShellCommand(command);
        if (errors) *errors = runShellCommand("cat '" + errorPath + "'").output;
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

// A bad command line exits 2 with a message naming what was wrong, before anything is asked of a
// server: an option without its value (at the end, after the command), an empty domain (which the
// server refuses and the engine would retry for ever), a server that is not an http or https URL with
// a host, from --server or MB_SYNC_SERVER, for every command that talks to a server.
TEST_F(SyncToolProgram, ABadCommandLineExitsWithTwoAndAsksNoServer) {
#ifndef SYNC_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build sync-tool";
#else
    const auto alice = addAccount("alice");
    ASSERT_EQ(run("machine1", "--server " + server_->baseURL() + " sign-in alice '" + alice.secret + "'").status, 0);
    ASSERT_EQ(run("machine1", "set colour blue").status, 0);
    const size_t requestsBefore = server_->requestCount();
    struct Case {
        std::string arguments;
        std::string environment;
        std::string message;
    };
    for (const Case& bad : std::initializer_list<Case>{
             {"get colour --server", "", "--server needs a value"},
             {"get colour --domain", "", "--domain needs a value"},
             {"--server", "", "--server needs a value"},
             {"--domain '' get colour", "", "--domain needs a name"},
             {"get colour --bogus", "", "unknown option --bogus"},
             {"--server 'javascript:alert(1)' sign-in alice x", "", "--server: \"javascript:alert(1)\" is not an http or https server"},
             {"--server file:///etc/passwd sign-in alice x", "", "--server: \"file:///etc/passwd\" is not an http or https server"},
             {"--server '' get colour", "", "--server: \"\" is not an http or https server"},
             {"--server 'http://' set colour red", "", "--server: \"http://\" is not an http or https server"},
             {"get colour", "MB_SYNC_SERVER=ftp://127.0.0.1:1", "MB_SYNC_SERVER: \"ftp://127.0.0.1:1\" is not an http or https server"},
         }) {
        SCOPED_TRACE(bad.arguments + " " + bad.environment);
        std::string errors;
        auto refused = run("machine1", bad.arguments, bad.environment, "", &errors);
        EXPECT_EQ(refused.status, 2) << refused.output << errors;
        EXPECT_EQ(refused.output, "");
        EXPECT_NE(errors.find("sync-tool: " + bad.message), std::string::npos) << errors;
    }
    EXPECT_EQ(server_->requestCount(), requestsBefore);
    // The options may follow the command, and a server given without its scheme is an http one.
    auto got = run("machine1", "get colour --server " + server_->baseURL().substr(std::string("http://").size()));
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_NE(got.output.find("colour: blue"), std::string::npos) << got.output;
#endif
}

// The account's secret goes only to the server it signed in to: naming another one (with --server
// or MB_SYNC_SERVER) sends nothing there and says to sign in to it first.
TEST_F(SyncToolProgram, CredentialsGoOnlyToTheServerTheAccountSignedInTo) {
#ifndef SYNC_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build sync-tool";
#else
    const auto alice = addAccount("alice");
    ASSERT_EQ(run("machine1", "--server " + server_->baseURL() + " sign-in alice '" + alice.secret + "'").status, 0);
    TestHTTPServer other;
    other.post("/sync/get", [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
    other.post("/sync/set", [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
    for (const auto& [arguments, environment] : {std::pair<std::string, std::string>{"--server " + other.baseURL() + " get colour", ""},
                                                 {"set colour red", "MB_SYNC_SERVER=" + other.baseURL()}}) {
        SCOPED_TRACE(arguments + " " + environment);
        auto refused = run("machine1", arguments, environment);
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_NE(refused.output.find("sign in there first"), std::string::npos) << refused.output;
    }
    EXPECT_EQ(other.requestCount(), 0u);
    // Its own server still works, and another server after a sign-in there.
    EXPECT_EQ(run("machine1", "set colour blue").status, 0);
    EXPECT_EQ(run("machine1", "--server " + server_->baseURL() + "/ get colour").status, 0);
#endif
}

// While no account is signed in (never, or since a sign-out), every command that sends the account's
// credentials says so and how to sign in, with exit 1, whichever server it names and wherever it comes
// from; it sends nothing. It said "QVCloudSyncErrorStoreAccountUserCancelledSignedIn (-1005)".
TEST_F(SyncToolProgram, EveryCommandWhileSignedOutSaysHowToSignIn) {
#ifndef SYNC_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build sync-tool";
#else
    const auto alice = addAccount("alice");
    ASSERT_EQ(run("signed-out", "--server " + server_->baseURL() + " sign-in alice '" + alice.secret + "'").status, 0);
    ASSERT_EQ(run("signed-out", "sign-out").status, 0);
    std::filesystem::create_directories(directory_.pathFor("never-signed-in"));
    const size_t requestsBefore = server_->requestCount();
    const std::string server = server_->baseURL();
    struct Case {
        std::string arguments, environment, server;  // server: the one the message names, else "URL"
    };
    for (const std::string machine : {"never-signed-in", "signed-out"}) {
        for (const Case& signedOut : std::initializer_list<Case>{
                 {"--server " + server + " get colour", "", server},
                 {"--server " + server + " get colour size", "", server},
                 {"--server " + server + " set colour blue", "", server},
                 {"get colour", "MB_SYNC_SERVER=" + server, server},
                 {"set colour blue", "MB_SYNC_SERVER=" + server, server},
                 {"get colour", "", "URL"},
                 {"set colour blue", "", "URL"},
             }) {
            SCOPED_TRACE(machine + ": " + signedOut.arguments + " " + signedOut.environment);
            std::string errors;
            auto refused = run(machine, signedOut.arguments, signedOut.environment, "", &errors);
            EXPECT_EQ(refused.status, 1) << errors;
            EXPECT_EQ(refused.output, "");
            EXPECT_EQ(errors, "sync-tool: no account is signed in: sign in first (sync-tool --server " + signedOut.server +
                                  " sign-in NAME SECRET)\n");
        }
    }
    EXPECT_EQ(server_->requestCount(), requestsBefore);
#endif
}

// `annotations sync` with another server named than the one the account signed in to refuses before
// it reads or sends anything, and says where the account is signed in, as sync-tool does: it never
// claims to have synced with a server it did not reach.
TEST_F(SyncToolProgram, AnnotationsSyncRefusesAServerTheAccountDidNotSignInTo) {
#if !defined(SYNC_TOOL_PROGRAM) || !defined(ANNOTATIONS_PROGRAM)
    GTEST_SKIP() << "this tree does not build sync-tool and annotations";
#else
    const auto alice = addAccount("alice");
    ASSERT_EQ(run("machine1", "--server " + server_->baseURL() + " sign-in alice '" + alice.secret + "'").status, 0);
    const std::string other = "http://127.0.0.1:1";
    const auto synced = runShellCommand(machineEnvironment("machine1") + "'" ANNOTATIONS_PROGRAM "' sync --server " + other + " 2>&1");
    EXPECT_EQ(synced.status, 1) << synced.output;
    EXPECT_EQ(synced.output.find("synced with"), std::string::npos) << synced.output;
    EXPECT_NE(synced.output.find("alice is signed in to " + server_->baseURL() + ", not to " + other), std::string::npos)
        << synced.output;
    EXPECT_EQ(server_->requestCount(), 1u);  // the sign-in's only
#endif
}

// A store with no notes and no book named has nothing to read or send: `annotations sync` says so
// and asks the server nothing, rather than claim "synced with" a server it never reached.
TEST_F(SyncToolProgram, AnnotationsSyncOfAnEmptyStoreSaysThereIsNothingToSync) {
#if !defined(SYNC_TOOL_PROGRAM) || !defined(ANNOTATIONS_PROGRAM)
    GTEST_SKIP() << "this tree does not build sync-tool and annotations";
#else
    const auto alice = addAccount("alice");
    ASSERT_EQ(run("machine1", "--server " + server_->baseURL() + " sign-in alice '" + alice.secret + "'").status, 0);
    const auto synced = runShellCommand(machineEnvironment("machine1") + "'" ANNOTATIONS_PROGRAM "' --store '" +
                                        directory_.pathFor("machine1") + "/notes' sync 2>&1");
    EXPECT_EQ(synced.status, 0) << synced.output;
    EXPECT_EQ(synced.output.find("synced with"), std::string::npos) << synced.output;
    EXPECT_NE(synced.output.find("nothing to sync with " + server_->baseURL()), std::string::npos) << synced.output;
    EXPECT_EQ(server_->requestCount(), 1u);  // the sign-in's only
#endif
}

// A failed stat of the settings file (an I/O error, as on a flaky or network disk) says nothing of it:
// signing in then keeps every other setting beside the account it accepts, instead of writing the
// sign-in's keys alone over the file. Settings that cannot be saved (never read) fail the sign-in with
// the reason, and the file keeps what it held.
TEST_F(SyncToolProgram, ASignInKeepsEveryOtherSettingAndSaysWhenItCannotSaveThem) {
#ifndef SYNC_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build sync-tool";
#else
    if (!SystemCallInjection::available()) GTEST_SKIP() << "strace cannot trace a child here, so no system call can be made to fail";
    const auto alice = addAccount("alice");
    const std::string path = directory_.pathFor("machine1") + "/config/" + NSApplicationDirectories::kName + "/" + NSUserDefaults::kFileName;
    const struct {
        const char* name;
        std::string failing;
        int status;
    } cases[] = {
        {"the first stat failing", SystemCallInjection::callsFailing("%%stat", path, "EIO"), 0},
        {"every stat failing", SystemCallInjection::callsFailing("%%stat", path, "EIO", "1+"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runShellCommand("rm -rf '" + directory_.pathFor("machine1") + "'");
        {
            auto settings = std::make_shared<NSUserDefaults>(path);
            settings->setObject_forKey(Value("dark"), "theme");
            settings->setInteger_forKey(3, "launches");
            ASSERT_TRUE(settings->synchronize());
        }
        const auto signedIn = run("machine1", "--server " + server_->baseURL() + " sign-in alice '" + alice.secret + "'", "", c.failing);
        EXPECT_EQ(signedIn.status, c.status) << signedIn.output;
        auto settings = std::make_shared<NSUserDefaults>(path);
        EXPECT_EQ(settings->stringForKey("theme"), "dark");
        EXPECT_EQ(settings->integerForKey("launches"), 3);
        if (c.status == 0) {
            EXPECT_NE(settings->stringForKey(QVCloudSyncLastDSID), std::nullopt) << "the sign-in's own keys were not saved";
        } else {
            EXPECT_NE(signedIn.output.find("sync-tool: the settings could not be saved"), std::string::npos) << signedIn.output;
            EXPECT_NE(signedIn.output.find("Input/output error"), std::string::npos) << signedIn.output;
        }
    }
#endif
}

// A sign-in over another account, with a call on the account file failing: the run either signs the
// new account in and has sync accept it, or exits 1 with the reason and the accepted account stays as
// it was. A failed read is not "nobody signed in": it never removes the accepted account. No run leaves
// credentials behind in a pending file, and one left by an earlier run that ended is removed.
TEST_F(SyncToolProgram, ASignInWithAFailedCallOnTheAccountFileNeverForgetsTheAcceptedAccount) {
#ifndef SYNC_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build sync-tool";
#else
    if (!SystemCallInjection::available()) GTEST_SKIP() << "strace cannot trace a child here, so no system call can be made to fail";
    const auto alice = addAccount("alice");
    const auto bob = addAccount("bob");
    const std::string folder = directory_.pathFor("machine1") + "/config/" + NSApplicationDirectories::kName;
    const std::string accountPath = folder + "/" + StoreAccountStore::kFileName;
    const std::string pendingPath = folder + "/StoreAccount.pending.plist";
    const std::string settingsPath = folder + "/" + NSUserDefaults::kFileName;
    const std::string server = "--server " + server_->baseURL() + " ";
    const struct {
        const char* calls;
        const char* error;
        const char* reason;
        const char* when;
    } cases[] = {
        {"read,pread64", "EIO", "Input/output error", "1+"},  {"read,pread64", "EIO", "Input/output error", "2"},
        {"read,pread64", "EIO", "Input/output error", "3"},   {"read,pread64", "ENOMEM", "Cannot allocate memory", "3"},
        {"openat", "EMFILE", "Too many open files", "1+"},   {"openat", "EMFILE", "Too many open files", "2"},
        {"openat", "ENOSPC", "No space left on device", "2"}, {"%%stat", "EIO", "Input/output error", "1+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.calls) + " " + c.error + " from call " + c.when);
        runShellCommand("rm -rf '" + directory_.pathFor("machine1") + "'");
        const auto first = run("machine1", server + "sign-in alice '" + alice.secret + "'");
        ASSERT_EQ(first.status, 0) << first.output;
        ASSERT_TRUE(std::filesystem::exists(settingsPath));
        {
            // What a run killed in the middle of an earlier version's sign-in left.
            std::ofstream left(pendingPath);
            left << "left behind";
        }
        const auto signedIn = run("machine1", server + "sign-in bob '" + bob.secret + "'", "",
                                  SystemCallInjection::callsFailing(c.calls, accountPath, c.error, c.when));
        auto settings = std::make_shared<NSUserDefaults>(settingsPath);
        const auto accepted = settings->stringForKey(QVCloudSyncLastDSID);
        const auto account = StoreAccountStore(accountPath).activeAccount();
        ASSERT_TRUE(signedIn.status == 0 || signedIn.status == 1) << signedIn.output;
        if (signedIn.status == 0) {
            EXPECT_EQ(accepted, std::to_string(bob.identifier)) << signedIn.output;
            EXPECT_EQ(settings->stringForKey(QVCloudSyncLastDSIDText), "bob");
            ASSERT_NE(account, std::nullopt);
            EXPECT_EQ(account->accountName, "bob");
        } else {
            EXPECT_NE(signedIn.output.find(c.reason), std::string::npos) << signedIn.output;
            EXPECT_EQ(accepted, std::to_string(alice.identifier)) << signedIn.output;
            EXPECT_EQ(settings->stringForKey(QVCloudSyncLastDSIDText), "alice");
        }
        EXPECT_FALSE(std::filesystem::exists(pendingPath)) << signedIn.output;
    }
#endif
}

// A note stored before such text was refused cannot be sent (the bodies are XML property lists: text
// that is not UTF-8, or that holds a character XML forbids): `annotations sync` sends the book's other
// notes, leaves that one out with a warning that names it, and says what it did not send.
TEST_F(SyncToolProgram, AnnotationsSyncSendsTheRestOfABookAndSaysWhichNoteItLeftOut) {
#if !defined(SYNC_TOOL_PROGRAM) || !defined(ANNOTATIONS_PROGRAM)
    GTEST_SKIP() << "this tree does not build sync-tool and annotations";
#else
    auto annotations = [&](const std::string& machine, const std::string& arguments, std::string* errors) {
        const std::string errorPath = directory_.pathFor(machine) + "/annotation-errors.txt";
        auto ran = runShellCommand(machineEnvironment(machine) + "'" ANNOTATIONS_PROGRAM "' --store '" + directory_.pathFor(machine) +
                                   "/notes' " + arguments + " 2>'" + errorPath + "'");
        *errors = runShellCommand("cat '" + errorPath + "'").output;
        return ran;
    };
    const struct {
        const char* account;
        std::string note;
        const char* why;
    } cases[] = {
        {"alice", "bad\xff", "its text is not valid UTF-8"},
        {"bob", "ctl\x01x", "its text holds a character XML does not allow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string machine1 = std::string(c.account) + "-machine1", machine2 = std::string(c.account) + "-machine2";
        const auto account = addAccount(c.account);
        for (const auto& machine : {machine1, machine2})
            ASSERT_EQ(run(machine, "--server " + server_->baseURL() + " sign-in " + c.account + " '" + account.secret + "'").status, 0);
        std::string errors;
        ASSERT_EQ(annotations(machine1, "--sample", &errors).status, 0) << errors;
        const std::string bad = "5A3C61E2-0B7D-4C8E-9F10-5A3C61E20001";
        storeNoteThatIsNotUTF8(directory_.pathFor(machine1 + "/notes/AEAnnotation_v10312011_1727.sqlite"), bad, c.note);
        if (HasFatalFailure()) return;
        const auto synced = annotations(machine1, "sync", &errors);
        EXPECT_EQ(synced.status, 0) << synced.output << errors;
        EXPECT_NE(synced.output.find("synced with " + server_->baseURL()), std::string::npos) << synced.output;
        EXPECT_NE(synced.output.find("not sent: 1 annotation whose text a sync cannot carry"), std::string::npos) << synced.output;
        EXPECT_NE(errors.find("Warning: leaving out annotation " + bad + " of book sample-book: " + c.why), std::string::npos) << errors;

        // The other machine gets the rest of the book: five highlights and the reading place.
        ASSERT_EQ(annotations(machine2, "sync --asset sample-book", &errors).status, 0) << errors;
        const auto listed = annotations(machine2, "list sample-book", &errors);
        ASSERT_EQ(listed.status, 0) << errors;
        const auto rows = NSJSONSerialization::JSONObjectWithData_options_error(std::string_view(listed.output));
        ASSERT_TRUE(rows && rows->asArray()) << listed.output;
        EXPECT_EQ(rows->asArray()->size(), 6u) << listed.output;
        EXPECT_EQ(listed.output.find(bad), std::string::npos) << listed.output;
    }
#endif
}

// With the server gone, a read says that the server (named) could not be reached, and nothing else:
// no "(none)" for keys it could not read.
TEST_F(SyncToolProgram, AReadFromAStoppedServerSaysWhichServerCouldNotBeReached) {
#ifndef SYNC_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build sync-tool";
#else
    const auto alice = addAccount("alice");
    const std::string server = server_->baseURL();
    ASSERT_EQ(run("machine1", "--server " + server + " sign-in alice '" + alice.secret + "'").status, 0);
    stopServer();
    auto got = run("machine1", "get colour");
    EXPECT_NE(got.status, 0) << got.output;
    EXPECT_EQ(got.output.find("colour"), std::string::npos) << got.output;
    EXPECT_NE(got.output.find("get failed"), std::string::npos) << got.output;
    EXPECT_NE(got.output.find("the sync server at " + server + " could not be reached"), std::string::npos) << got.output;
    EXPECT_EQ(got.output.find("QVCloudSyncErrorUnknown"), std::string::npos) << got.output;
#endif
}

namespace {

// A binary property list of `references` references to one data object of `dataLength` bytes.
std::string sharedDataAnswer(uint32_t references, uint32_t dataLength) {
    std::string bytes = "bplist00";
    auto bigEndian = [&](uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    const uint64_t arrayOffset = bytes.size();
    bytes.push_back(static_cast<char>(0xAF));
    bytes.push_back(0x12);
    bigEndian(references, 4);
    bytes.append(references, '\x01');
    const uint64_t dataOffset = bytes.size();
    bytes.push_back(0x4F);
    bytes.push_back(0x12);
    bigEndian(dataLength, 4);
    bytes.append(dataLength, 'x');
    const uint64_t table = bytes.size();
    bigEndian(arrayOffset, 4);
    bigEndian(dataOffset, 4);
    bytes.append(6, '\0');
    bytes.push_back(4);
    bytes.push_back(1);
    bigEndian(2, 8);
    bigEndian(0, 8);
    bigEndian(table, 8);
    return bytes;
}

// A success answer of `count` values that each inflate to 4 MB of zeros.
std::string inflatingAnswer(int count) {
    const Value::Data deflated = *NSData_Gzip::gzipDeflate(Value::Data(4u << 20, 0));
    Value values = Value(Value::Array{});
    for (int i = 0; i < count; ++i) values.append(Value::dictionary({{"key", "k" + std::to_string(i)}, {"version", "2"}, {"value", deflated}}));
    auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
        Value::dictionary({{"status", 0}, {"values", values}}), NSPropertyListBinaryFormat_v1_0, 0, nullptr);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

// A hostile server's answers of a few megabytes that would take many gigabytes once read fail the
// call, within the memory a small tool has (6 GB of address space where the build allows a limit).
TEST_F(SyncToolProgram, HostileAnswersFailTheCallWithinBoundedMemory) {
#ifndef SYNC_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build sync-tool";
#else
#if defined(__SANITIZE_ADDRESS__)
    const std::string limits;  // the sanitizer reserves far more address space than any limit allows
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    const std::string limits;
#else
    const std::string limits = "ulimit -v 6000000; ";
#endif
#else
    const std::string limits = "ulimit -v 6000000; ";
#endif
    const std::pair<const char*, std::string> answers[] = {
        {"one data object referenced 2,000 times", sharedDataAnswer(2000, 2u << 20)},
        {"500 values of 4 MB each", inflatingAnswer(500)},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.first);
        const std::string& body = answer.second;
        ASSERT_LT(body.size(), 4u << 20);
        TestHTTPServer hostile;
        hostile.post("/account", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>status</key>"
                                 "<integer>0</integer><key>account-id</key><integer>7</integer><key>account-name</key>"
                                 "<string>mallory</string></dict></plist>",
                                 "text/xml");
        });
        hostile.post("/sync/get", [&body](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/octet-stream");
        });
        ASSERT_EQ(run("machine1", "--server " + hostile.baseURL() + " sign-in mallory secret").status, 0);
        std::string errors;
        auto got = run("machine1", "get k0", "", limits, &errors);
        EXPECT_EQ(got.status, 1) << got.output << errors;
        // Standard output is the values read, here none: log lines and failures go to standard error.
        EXPECT_EQ(got.output, "") << errors;
        EXPECT_NE(errors.find("get failed"), std::string::npos) << errors;
        EXPECT_NE(errors.find("the answer of the sync server at " + hostile.baseURL() + " was not taken"), std::string::npos)
            << errors;
        EXPECT_EQ(errors.find("QVCloudSyncErrorUnknown"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("bad_alloc"), std::string::npos) << errors;
    }
#endif
}

}  // namespace
