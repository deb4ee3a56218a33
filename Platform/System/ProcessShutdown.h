#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Ends the process's background work, in order, before exit destroys static objects. Exit tears down
// the libraries' own statics too (a JSON parser's implementation, an XML library's dictionaries), and
// a thread still working then reads them half destroyed: a use after free, or "pure virtual method
// called". `run()` goes through the stages in order, each stopping its kind of work and waiting for it
// to end, all within one bound:
//
//   1. timers and sources stop firing, so that nothing new is started by time;
//   2. network loads in flight are cancelled, and new ones fail at once as cancelled;
//   3. the worker pool runs what is queued and its threads leave;
//   4. threads of the layers above (builder threads) finish the work they run.
//
// A subsystem registers its step when it first starts such work. Threads that only wait (an idle
// builder, a server's accept loop, a run loop with nothing to do) are left: they reach nothing exit
// destroys. Called at the end of `main` (the program, the test programs, the tools).
class ProcessShutdown {
public:
    enum class Stage { Timers = 0, Loads, Workers, Threads };
    using Clock = std::chrono::steady_clock;
    // Stops the work (without waiting): it must not start anything new afterwards.
    using Stop = std::function<void()>;
    // Waits until the stopped work has ended or the deadline passes; true when it ended.
    using Wait = std::function<bool(Clock::time_point deadline)>;

    static void add(Stage stage, std::string name, Stop stop, Wait wait);

    // Work of one kind in flight (loads, a builder's transaction), which the shutdown waits for at its
    // stage: one counter per stage and name, made on first use and never destroyed.
    class Counter;
    static Counter& counter(Stage stage, std::string name);

    // The names of `stage`'s counted work under way now ("network loads"), for a caller that waits for
    // the process to be still (a headless host settling a screen).
    static std::vector<std::string> workUnderWay(Stage stage);
    // How many times `stage`'s counted work has begun or ended so far: a caller waiting for work under
    // way sees whether any of it moves on.
    static uint64_t workChanges(Stage stage);

    // Runs every stage once (later calls answer at once); true when all the work ended within `bound`.
    // Otherwise `stillRunning` names what did not end, for the caller to report.
    static bool run(std::chrono::milliseconds bound, std::string* stillRunning = nullptr);

    // The end of a program's `main`: runs the stages within `bound`, names on stderr what did not end
    // ("<program>: still running at exit: ..."), and answers `status` for `main` to return: 1 in place
    // of 0 when what the program wrote to its standard output could not all be written ("<program>:
    // the output could not be written: <reason>").
    static int endMain(const char* program, int status, std::chrono::milliseconds bound = std::chrono::seconds(5));

    // A program's whole `main`: runs `body` (what the program does) and ends as endMain does. An
    // exception that leaves body ends the program with its reason on stderr ("<program>: <reason>")
    // and status 1 rather than an abort.
    static int runMain(const char* program, const std::function<int()>& body,
                       std::chrono::milliseconds bound = std::chrono::seconds(5));

    // True once `run()` has started: work that would start now is refused instead.
    static bool started();
};

class ProcessShutdown::Counter {
public:
    // Counts one piece of work for the scope's life.
    class Scope {
    public:
        explicit Scope(Counter& counter) : counter_(counter) { counter_.began(); }
        ~Scope() { counter_.ended(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Counter& counter_;
    };
    // The same for work that moves between threads: counted until the last copy of the token goes.
    std::shared_ptr<void> token();

    void began();
    void ended();
    bool waitUntilNone(Clock::time_point deadline);
    long count();
    // Beginnings and ends so far.
    uint64_t changes();

private:
    std::mutex mutex_;
    std::condition_variable none_;
    long count_ = 0;
    uint64_t changes_ = 0;
};
