/*
 * Keeps a process-wide registry of shutdown steps and work counters, and goes through the steps by
 * stage when main ends. runMain calls the program's body, then endMain, which calls run and
 * afterwards checks standard output. A counter registers its own step, so counted work is waited
 * for without a separate add. The registry's mutex guards the two lists but is released before a
 * stop, a wait or a counter's own lock is used.
 */
#include "System/ProcessShutdown.h"

#include "System/ThreadStart.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <cstdio>
#include <exception>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Either function may be empty: run skips an empty stop and takes an empty wait as work that has
// ended.
struct ShutdownStep {
    ProcessShutdown::Stage stage;
    std::string name;
    ProcessShutdown::Stop stop;
    ProcessShutdown::Wait wait;
};

struct ShutdownRegistry {
    std::mutex mutex;
    std::vector<ShutdownStep> steps;
    // Keyed by stage and name. A listed counter is never freed, so its pointer may be used after
    // the mutex is released.
    std::vector<std::pair<std::pair<ProcessShutdown::Stage, std::string>, ProcessShutdown::Counter*>> counters;
    std::atomic<bool> started{false};
};

ShutdownRegistry& shutdownRegistry() {
    // Never destroyed: steps are registered from any thread, up to the end.
    static ShutdownRegistry& instance = *new ShutdownRegistry();
    return instance;
}

}  // namespace

void ProcessShutdown::add(Stage stage, std::string name, Stop stop, Wait wait) {
    ShutdownRegistry& r = shutdownRegistry();
    std::lock_guard lock(r.mutex);
    r.steps.push_back({stage, std::move(name), std::move(stop), std::move(wait)});
}

// Looks the key up, makes a counter with the lock released, then looks again, since another thread
// may have listed the same key meanwhile; the one that comes second deletes its own and returns
// the listed one.
ProcessShutdown::Counter& ProcessShutdown::counter(Stage stage, std::string name) {
    ShutdownRegistry& r = shutdownRegistry();
    {
        std::lock_guard lock(r.mutex);
        for (const auto& [stageAndName, counter] : r.counters)
            if (stageAndName.first == stage && stageAndName.second == name) return *counter;
    }
    auto* made = new Counter();  // never destroyed: work may end while the process exits
    {
        std::lock_guard lock(r.mutex);
        for (const auto& [stageAndName, counter] : r.counters)
            if (stageAndName.first == stage && stageAndName.second == name) {
                delete made;
                return *counter;
            }
        r.counters.push_back({{stage, name}, made});
    }
    // Called outside the lock because add takes the same mutex, which is not recursive. The stop
    // is empty: counted work is waited for, not told to end.
    add(stage, std::move(name), nullptr, [made](Clock::time_point deadline) { return made->waitUntilNone(deadline); });
    return *made;
}

void ProcessShutdown::Counter::began() {
    std::lock_guard lock(mutex_);
    ++count_;
    ++changes_;
}

// Must pair with an earlier began. The change count rises here too, so one finished piece of work
// adds 2 to it while the work count returns to where it was.
void ProcessShutdown::Counter::ended() {
    std::lock_guard lock(mutex_);
    ++changes_;
    if (--count_ == 0) none_.notify_all();
}

std::shared_ptr<void> ProcessShutdown::Counter::token() {
    began();
    // A shared_ptr runs its deleter even for a null pointer, so the last copy calls ended. If its
    // control block cannot be allocated, the deleter runs as well and the count is restored. The
    // counter must outlive the token.
    return std::shared_ptr<void>(nullptr, [this](void*) { ended(); });
}

bool ProcessShutdown::Counter::waitUntilNone(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The condition is tested before any waiting, so a count of zero answers true even when the
    // deadline has already passed.
    return none_.wait_until(lock, deadline, [this] { return count_ == 0; });
}

long ProcessShutdown::Counter::count() {
    std::lock_guard lock(mutex_);
    return count_;
}

uint64_t ProcessShutdown::Counter::changes() {
    std::lock_guard lock(mutex_);
    return changes_;
}

// Sums figures that only grow: counters at 3 and 2 give 5, and a larger sum at a later call means
// that something began or ended in between. The counters are read one after another, not at a
// single instant.
uint64_t ProcessShutdown::workChanges(Stage stage) {
    ShutdownRegistry& r = shutdownRegistry();
    std::vector<Counter*> counters;
    {
        std::lock_guard lock(r.mutex);
        for (const auto& [stageAndName, counter] : r.counters)
            if (stageAndName.first == stage) counters.push_back(counter);
    }
    uint64_t changes = 0;
    for (Counter* counter : counters) changes += counter->changes();
    return changes;
}

std::vector<std::string> ProcessShutdown::workUnderWay(Stage stage) {
    ShutdownRegistry& r = shutdownRegistry();
    std::vector<std::pair<std::string, Counter*>> counters;
    {
        std::lock_guard lock(r.mutex);
        for (const auto& [stageAndName, counter] : r.counters)
            if (stageAndName.first == stage) counters.emplace_back(stageAndName.second, counter);
    }
    std::vector<std::string> names;
    for (const auto& [name, counter] : counters)
        if (counter->count() > 0) names.push_back(name);
    return names;
}

bool ProcessShutdown::started() { return shutdownRegistry().started.load(std::memory_order_acquire); }

bool ProcessShutdown::run(std::chrono::milliseconds bound, std::string* stillRunning) {
    ShutdownRegistry& r = shutdownRegistry();
    // The first caller alone goes on. For a later one, true means just that a run has begun, and
    // stillRunning is left untouched.
    if (r.started.exchange(true, std::memory_order_acq_rel)) return true;
    // One deadline serves all stages: with a bound of 5 s, a first stage that takes 4 s leaves 1 s
    // for the rest.
    const auto deadline = Clock::now() + bound;
    std::vector<ShutdownStep> steps;
    {
        std::lock_guard lock(r.mutex);
        // Worked on as a copy, so a step may call add or counter without deadlock. A step
        // registered after this point is not run.
        steps = r.steps;
    }
    // Registration order within a stage; stages in their order.
    std::stable_sort(steps.begin(), steps.end(), [](const ShutdownStep& a, const ShutdownStep& b) {
        // Steps registered as Workers, Timers A, Timers B run as Timers A, Timers B, Workers.
        return static_cast<int>(a.stage) < static_cast<int>(b.stage);
    });
    bool ended = true;
    for (size_t i = 0; i < steps.size();) {
        // A stage's steps all stop first, then each is waited for: they end side by side.
        size_t end = i;
        while (end < steps.size() && steps[end].stage == steps[i].stage) ++end;
        for (size_t s = i; s < end; ++s)
            if (steps[s].stop) steps[s].stop();
        for (size_t s = i; s < end; ++s) {
            // A wait that fails does not end the run: later steps are still stopped and waited
            // for, against the same deadline.
            if (!steps[s].wait || steps[s].wait(deadline)) continue;
            ended = false;
            if (stillRunning) {
                if (!stillRunning->empty()) stillRunning->append(", ");
                stillRunning->append(steps[s].name);
            }
        }
        i = end;
    }
    return ended;
}

int ProcessShutdown::endMain(const char* program, int status, std::chrono::milliseconds bound) {
    std::string stillRunning;
    if (!run(bound, &stillRunning)) std::fprintf(stderr, "%s: still running at exit: %s\n", program, stillRunning.c_str());
    // What the program wrote to its standard output is all there, or the program fails: a full disk
    // behind `>` would otherwise leave an empty or cut file after a status of 0. The stream may hold
    // the last of it until now; an error met by an earlier write stays marked on it.
    std::cout.flush();
    // Cleared so that the reason printed below comes from fflush and not from an earlier call.
    // std::cout is flushed before stdout because, by default, it writes through stdout's buffer.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (!flushed || std::ferror(stdout) || std::cout.fail()) {
        std::fprintf(stderr, "%s: the output could not be written%s%s\n", program, flushed || error == 0 ? "" : ": ",
                     flushed || error == 0 ? "" : std::strerror(error));
        // A failure the program already reports is kept: status 3 stays 3, 0 becomes 1.
        if (status == 0) status = 1;
    }
    return status;
}

int ProcessShutdown::runMain(const char* program, const std::function<int()>& body, std::chrono::milliseconds bound) {
    ThreadStart::exitOnLibraryRefusals();
    // Stays 1 when body throws, since the assignment is then never reached; endMain still runs the
    // shutdown.
    int status = 1;
    try {
        status = body();
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "%s: %s\n", program, exception.what());
    } catch (...) {
        std::fprintf(stderr, "%s: stopped by an unknown exception\n", program);
    }
    return endMain(program, status, bound);
}
