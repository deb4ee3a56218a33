#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncKeyValueStore.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSUserDefaults.h"
#include "StoreServices/StoreAccountStore.h"
#include "StoreServices/StoreURLOperation.h"
#include "System/FileCalls.h"
#include "System/ProcessShutdown.h"
#include "Utilities/QVLogger+StandardError.h"
#include "Utilities/QVLogger.h"

// `sync-tool`: signs this machine's store account in and out, and sets and reads keys through the
// sync engine's key-value store, so that two machines (two XDG homes) and two accounts can be seen
// syncing through a sync server.
namespace {

constexpr char kDefaultDomain[] = "com.kestrum.moviebrowser.synctool";

const char* usage() {
    return "usage: sync-tool [--server URL] [--domain D] sign-in NAME SECRET\n"
           "       sync-tool sign-out\n"
           "       sync-tool [--server URL] [--domain D] set KEY VALUE\n"
           "       sync-tool [--server URL] [--domain D] get KEY...\n"
           "The server (http[s]://host[:port]) is --server, else MB_SYNC_SERVER, else the one the account\n"
           "signed in to; set and get send the account's credentials only to the server it signed in to.\n";
}

// Why set and get cannot run while no account is signed in, and how to sign one in: the same words
// whether the account file said so before anything was sent or the engine found no account to send.
std::string notSignedIn(const std::string& server) {
    return "no account is signed in: sign in first (sync-tool --server " + (server.empty() ? std::string("URL") : server) +
           " sign-in NAME SECRET)";
}

// Prints every failure the controller reports, then lets the default resolution act. Main thread.
class PrintingDelegate : public QVCloudSyncControllerDelegate {
public:
    explicit PrintingDelegate(std::string server) : server_(std::move(server)) {}
    std::optional<bool> cloudSyncController_transactionDidFailWithError(QVCloudSyncController&,
                                                                      const QVCloudSyncError& error) override {
        // The transport's "no account to send" is an account that was signed out meanwhile (the
        // command checked for one before it started).
        std::optional<StoreAccount> account;
        const bool signedOut = error.code == QVCloudSyncErrorUserCancelledSignIn &&
                               StoreAccountStore::defaultStore()->readActiveAccount(account, nullptr) && !account;
        std::fprintf(stderr, "sync-tool: %s", (signedOut ? notSignedIn(server_) : error.explanationForServer(server_)).c_str());
        if (error.retrySeconds() > 0) std::fprintf(stderr, ", retrying in %.1f s", error.retrySeconds());
        std::fprintf(stderr, "\n");
        ++state_->reported;
        if (state_->afterReport) std::exchange(state_->afterReport, nullptr)();
        return false;
    }
    // Runs `then` once a failure has been reported (at once when one was), else after `seconds`: a
    // failed call's completion and the report of why come on their own ways, and the reason must not
    // be lost to the program's exit.
    void afterAFailureReport(double seconds, std::function<void()> then) {
        if (state_->reported > 0) return then();
        state_->afterReport = std::move(then);
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(seconds * NSEC_PER_SEC)),
                       dispatch_get_main_queue(), [state = state_] {
                           if (state->afterReport) std::exchange(state->afterReport, nullptr)();
                       });
    }

private:
    struct State {
        int reported = 0;
        std::function<void()> afterReport;
    };
    const std::string server_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The POST the sign-in makes: "/account" answers the account's identifier for good credentials.
class SignInDelegate : public StoreURLOperationDelegate {
public:
    void operation_finishedWithOutput(StoreURLOperation&, const Value& output) override { answer = output; }
    void operation_failedWithError(StoreURLOperation&, const NSError& failure) override { error = failure; }
    std::optional<Value> answer;
    std::optional<NSError> error;
};

int signIn(const std::string& server, const std::string& name, const std::string& secret) {
    // The credentials being checked go with the request from memory: nothing is written until the
    // server has named the account. The store named here is never written; it keeps this check's
    // cookies apart from the signed-in account's.
    const std::string pendingPath = NSApplicationDirectories::preferences() + "/StoreAccount.pending.plist";
    // Earlier versions kept the credentials there during the check, and a run that ended meanwhile
    // left them behind: a secret nobody accepted is not kept.
    if (FileCalls::unlink(pendingPath) != 0 && !FileCalls::isAbsence(errno)) {
        const int failure = errno;
        std::fprintf(stderr, "sync-tool: cannot remove %s: %s\n", pendingPath.c_str(), std::strerror(failure));
        return 1;
    }
    auto pending = std::make_shared<StoreAccountStore>(pendingPath);
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(server + "/account"));
    request->setHTTPMethod("POST");
    request->setHTTPBody(Value::Data());
    auto operation = std::make_shared<StoreURLOperation>();
    auto delegate = std::make_shared<SignInDelegate>();
    operation->setRequestProperties(StoreRequestProperties::initWithURLRequest(request));
    operation->setDataProvider(std::make_shared<StorePropertyListProvider>());
    operation->setAuthenticationContext(std::make_shared<StoreAuthenticationContext>(pending));
    operation->setSignedInAccount(pending, StoreAccount{0, name, secret, server});
    operation->setDelegate(delegate);
    operation->start();
    if (delegate->error) {
        std::fprintf(stderr, "sync-tool: sign-in failed at %s: %s\n", server.c_str(),
                     delegate->error->localizedDescription().c_str());
        return 1;
    }
    const Value& identifier = delegate->answer ? (*delegate->answer)["account-id"] : Value::null();
    if (!identifier.isInteger()) {
        std::fprintf(stderr, "sync-tool: the server did not name the account\n");
        return 1;
    }
    const StoreAccount account{identifier.unsignedValue(), name, secret, server};
    if (NSError error; !StoreAccountStore::defaultStore()->setActiveAccount(account, &error)) {
        std::fprintf(stderr, "sync-tool: cannot keep the account: %s\n", error.localizedDescription().c_str());
        return 1;
    }
    // Signing in here is the user's choice of account: sync accepts the one just kept (read back, a
    // read that failed would pass for nobody signed in).
    QVCloudSyncStoreAuthenticationController().acceptAccount(account);
    std::printf("signed in as %s (%s)\n", name.c_str(), identifier.stringValue().c_str());
    return 0;
}

// A bad command line: why, and exit 2.
int commandLineError(const std::string& message) {
    std::fprintf(stderr, "sync-tool: %s (see --help)\n", message.c_str());
    return 2;
}

}  // namespace

static int syncToolMain(int argc, char** argv) {
    // Standard output carries the command's result ("key: value"); the engine's log lines go beside
    // the failures, on standard error.
    QVLoggerLogToStandardError(*QVLogger::sharedLogger());
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<std::string> serverOption;
    std::string domain = kDefaultDomain;
    // The options may come before or after the command, as in the other tools; every other word is
    // the command or its arguments.
    std::vector<std::string> words;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(usage(), stdout);
            return 0;
        }
        if (argument == "--server" || argument == "--domain") {
            if (i + 1 >= arguments.size()) return commandLineError(argument + " needs a value");
            const std::string& value = arguments[++i];
            if (argument == "--server") {
                serverOption = value;
            } else if (value.empty()) {
                // The server refuses a request without a domain, and the engine would retry it for ever.
                return commandLineError("--domain needs a name, not an empty text");
            } else if (!NSString::isValidUTF8(value)) {
                return commandLineError("--domain is not valid UTF-8 text");
            } else if (const auto forbidden = NSString::characterXMLForbids(value)) {
                return commandLineError("--domain holds " + NSString::codePointName(*forbidden) + ", a character a property list cannot hold");
            } else {
                domain = value;
            }
        } else if (argument.rfind("--", 0) == 0) {
            return commandLineError("unknown option " + argument);
        } else {
            words.push_back(argument);
        }
    }
    if (words.empty()) {
        std::fputs(usage(), stderr);
        return 2;
    }
    const std::string command = words.front();
    std::vector<std::string> rest(words.begin() + 1, words.end());
    // Names, secrets and keys are sent as text and kept in XML property lists, which hold only UTF-8
    // without the control characters XML forbids: other text could be neither sent nor kept (the engine
    // finds no body to send for such a key, and the set would end as if it had been stored).
    for (size_t i = 0; i < rest.size() && (command == "sign-in" || command == "set" || command == "get"); ++i) {
        const bool value = command == "set" && i == 1;  // a value is bytes, sent as they are
        if (value) continue;
        const std::string what = command + ": " + (command != "sign-in" ? "KEY" : i == 0 ? "NAME" : "SECRET");
        if (!NSString::isValidUTF8(rest[i])) return commandLineError(what + " is not valid UTF-8 text");
        if (const auto forbidden = NSString::characterXMLForbids(rest[i])) {
            return commandLineError(what + " holds " + NSString::codePointName(*forbidden) + ", a character a property list cannot hold");
        }
    }
    std::optional<StoreAccount> account;
    NSError accountReadError;
    const bool accountRead = StoreAccountStore::defaultStore()->readActiveAccount(account, &accountReadError);
    // Where the server came from, for the message that refuses it.
    std::string server;
    std::string serverSource;
    if (serverOption) {
        server = *serverOption;
        serverSource = "--server";
    } else if (const char* configured = std::getenv("MB_SYNC_SERVER"); configured && *configured) {
        server = configured;
        serverSource = "MB_SYNC_SERVER";
    } else if (account) {
        server = account->server;
        serverSource = "the account's server";
    }

    int status = 0;
    if (command == "sign-out") {
        if (NSError error; !StoreAccountStore::defaultStore()->setActiveAccount(std::nullopt, &error)) {
            std::fprintf(stderr, "sync-tool: %s\n", error.localizedDescription().c_str());
            return 1;
        }
        std::printf("signed out\n");
        return 0;
    }
    if (command != "sign-in" && command != "set" && command != "get") return commandLineError("unknown command " + command);
    if ((command == "sign-in" && rest.size() != 2) || (command == "set" && rest.size() != 2) || (command == "get" && rest.empty())) {
        return commandLineError(command == "get" ? "get needs at least one KEY"
                                : command == "set" ? "set needs a KEY and a VALUE"
                                                   : "sign-in needs a NAME and a SECRET");
    }
    // The account file could not be read: it may name the server, and nobody may be signed in or not.
    if (!accountRead && server.empty()) {
        std::fprintf(stderr, "sync-tool: cannot read the store account: %s\n", accountReadError.localizedDescription().c_str());
        return 1;
    }
    // Every other command talks to the server: only an http or https server is asked anything (the
    // account's credentials go with the requests).
    if (!server.empty() || serverSource == "--server") {
        if (auto normalized = NSURL::normalizedHTTPHost(server)) {
            server = *normalized;
        } else {
            return commandLineError(serverSource + ": \"" + server + "\" is not an http or https server (http[s]://host[:port])");
        }
    }
    // Set and get send the account's credentials: with no account signed in there is nothing to send,
    // whichever server is named.
    if (command != "sign-in" && accountRead && !account) {
        std::fprintf(stderr, "sync-tool: %s\n", notSignedIn(server).c_str());
        return 1;
    }
    if (server.empty()) {
        std::fprintf(stderr, "sync-tool: no server: give --server URL\n");
        return 2;
    }
    if (command == "sign-in") {
        status = signIn(server, rest[0], rest[1]);
        // The settings hold which account sync accepts: a sign-in they do not hold is not complete.
        if (!NSUserDefaults::standardUserDefaults()->synchronize() && status == 0) {
            std::fprintf(stderr, "sync-tool: the settings could not be saved (%s is kept as it was): sync does not accept the "
                                 "account yet; sign in again\n",
                         NSUserDefaults::standardUserDefaults()->path().c_str());
            status = 1;
        }
        WorkerPool::shared().waitUntilIdle(std::chrono::seconds(5));
        return status;
    }
    // The account's secret goes only to the server it signed in to; another server needs a sign-in
    // of its own (which replaces this one).
    if (account && !account->isSignedInTo(server)) {
        std::fprintf(stderr,
                     "sync-tool: %s is signed in to %s, not to %s: sign in there first (sync-tool --server %s "
                     "sign-in NAME SECRET)\n",
                     account->accountName.c_str(), account->server.c_str(), server.c_str(), server.c_str());
        return 1;
    }

    auto controller = std::make_shared<QVCloudSyncController>();
    auto delegate = std::make_shared<PrintingDelegate>(server);
    controller->setDelegate(delegate);
    controller->setDefaultDomain(domain);
    controller->setDefaultGetURL(NSURL::URLWithString(server + "/sync/get"));
    controller->setDefaultSetURL(NSURL::URLWithString(server + "/sync/set"));
    // A new process has no session yet: its first request carries the account's credentials.
    controller->authenticationController()->setShouldAuthenticate(true);
    auto store = std::make_shared<QVCloudSyncKeyValueStore>(controller);
    auto finish = [&](bool success, const QVCloudSyncKeyValueStore::Values& values) {
        // A failed read knows nothing of the keys: "(none)" would claim the server has no value.
        if (command == "get" && success) {
            for (const auto& key : rest) {
                auto it = values.find(key);
                if (it == values.end()) {
                    std::printf("%s: (none)\n", key.c_str());
                } else {
                    std::printf("%s: %s\n", key.c_str(), std::string(it->second.begin(), it->second.end()).c_str());
                }
            }
        }
        status = success ? 0 : 1;
        if (success) {
            // Let the delegate's reports already queued on the main thread print first.
            dispatch_async(dispatch_get_main_queue(), [] { NSRunLoop::mainRunLoop()->stop(); });
            return;
        }
        // Why, then that the command failed.
        delegate->afterAFailureReport(2, [&command] {
            std::fprintf(stderr, "sync-tool: %s failed\n", command.c_str());
            NSRunLoop::mainRunLoop()->stop();
        });
    };
    if (command == "set") {
        store->setData_forKey_completion(Value::Data(rest[1].begin(), rest[1].end()), rest[0],
                                         [&](bool success, const auto& values) {
                                             dispatch_async(dispatch_get_main_queue(), [&, success, values] { finish(success, values); });
                                         });
    } else {
        store->dataForKeys_completion(rest, [&](bool success, const auto& values) {
            dispatch_async(dispatch_get_main_queue(), [&, success, values] { finish(success, values); });
        });
    }
    NSRunLoop::mainRunLoop()->run();
    NSUserDefaults::standardUserDefaults()->synchronize();
    WorkerPool::shared().waitUntilIdle(std::chrono::seconds(5));
    return status;
}

int main(int argc, char** argv) {
    // Work the command leaves in the background (loads, workers, timers) ends before exit destroys
    // what it uses.
    return ProcessShutdown::runMain("sync-tool", [&] { return syncToolMain(argc, argv); });
}
