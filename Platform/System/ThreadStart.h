#pragma once

#include <functional>
#include <string>
#include <thread>

// The one way a thread is started. The system refuses a new thread when the process or its user may
// have no more (a thread limit, the cgroup's count of tasks) or there is no memory for its stack, and
// std::thread then throws: uncaught, that ends the process with an abort. Here the refusal is an
// answer (its errno) that the caller turns into what it already reports when its work cannot be done
// (a load's error, a server's 503, a player that fails to start), and the program goes on.
//
// `name` says which thread it is, for the failure hook and the messages; the thread is not named by it.
class ThreadStart {
public:
    // Starts `body` on a new thread held by `thread`: 0, or the errno the system refused it with
    // (EAGAIN mostly), `thread` then left as it was and `body` never run.
    static int joinable(const char* name, std::thread& thread, std::function<void()> body);
    // The same for a thread nobody joins.
    static int detached(const char* name, std::function<void()> body);

    // "cannot start a thread: <reason>", for a caller that reports the failure.
    static std::string failureMessage(int error);
    // For a thread the program cannot run without: says so on stderr ("<program>: cannot start a
    // thread: <reason>") and ends the process with status 1. Exit's clean-up is not run: other
    // threads may be in the middle of the statics it would destroy. The process's temporary folder
    // goes first (the helper that removes it after an abrupt end may have been refused as well).
    [[noreturn]] static void exitForFailure(int error);
    // The threads the libraries start themselves (GLib's and its pools', and through them the text
    // layout's, the media framework's tasks and decoders, the bus connection's) are refused in ways
    // their callers cannot tell: GLib aborts, a pool queues work no thread will take, a decoder reports
    // a damaged stream. From this call on, a library's thread the system refuses ends the program as
    // exitForFailure does, naming the library (all but the transfer library, whose refused name look-up
    // fails its transfer). Called first thing in every program's main.
    static void exitOnLibraryRefusals();

    // A test's way to make thread starts fail, as on a machine where no thread is to be had: the hook
    // sees each start (the thread's name) and answers the errno to refuse it with, or 0 to let it
    // through. An empty function removes it. Without a hook a start costs one atomic load more.
    using FailureHook = std::function<int(const std::string& name)>;
    static void setFailureHookForTesting(FailureHook hook);
    static int injectedFailure(const char* name);
};
