#include "System/ThreadStart.h"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace {

std::mutex startHookMutex;
std::atomic<bool> startHookSet{false};
ThreadStart::FailureHook& startFailureHook() {
    static auto* hook = new ThreadStart::FailureHook();
    return *hook;
}

// GLib says a refused thread start with this, and then aborts. The media framework's task pool only
// warns with the second, and goes on with a task whose thread never ran: its pipeline never prerolls,
// and a later stop waits for that thread for good (a player hung, or stalled a minute per retry).
constexpr const char* kGLibRefusal = "creating thread";
constexpr const char* kTaskPoolRefusal = "failed to create thread";

GLogWriterOutput writeLibraryLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        for (gsize i = 0; i < count; ++i) {
            if (std::strcmp(fields[i].key, "MESSAGE") != 0) continue;
            const auto* text = static_cast<const char*>(fields[i].value);
            const std::string message = fields[i].length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(fields[i].length));
            const bool refused = (level & G_LOG_LEVEL_ERROR) ? message.find(kGLibRefusal) != std::string::npos
                                                             : message.rfind(kTaskPoolRefusal, 0) == 0;
            if (!refused) break;
            std::fflush(nullptr);
            std::fprintf(stderr, "%s: cannot start a thread: %s\n", program_invocation_short_name, message.c_str());
            std::fflush(stderr);
            ::_exit(1);
        }
    }
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void ThreadStart::exitOnLibraryRefusals() {
    static std::once_flag installed;
    std::call_once(installed, [] { g_log_set_writer_func(writeLibraryLog, nullptr, nullptr); });
}

void ThreadStart::setFailureHookForTesting(FailureHook hook) {
    std::lock_guard lock(startHookMutex);
    startFailureHook() = std::move(hook);
    startHookSet.store(static_cast<bool>(startFailureHook()), std::memory_order_release);
}

int ThreadStart::injectedFailure(const char* name) {
    if (!startHookSet.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(startHookMutex);
    const auto& hook = startFailureHook();
    return hook ? hook(name) : 0;
}

int ThreadStart::joinable(const char* name, std::thread& thread, std::function<void()> body) {
    if (const int injected = injectedFailure(name)) return injected;
    try {
        thread = std::thread(std::move(body));
        return 0;
    } catch (const std::system_error& failure) {
        return failure.code().value() != 0 ? failure.code().value() : EAGAIN;
    } catch (const std::bad_alloc&) {
        return ENOMEM;  // the thread's own state could not be made
    }
}

int ThreadStart::detached(const char* name, std::function<void()> body) {
    std::thread thread;
    const int error = joinable(name, thread, std::move(body));
    if (error == 0) thread.detach();
    return error;
}

std::string ThreadStart::failureMessage(int error) {
    return std::string("cannot start a thread: ") + std::strerror(error);
}

void ThreadStart::exitForFailure(int error) {
    std::fflush(nullptr);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, failureMessage(error).c_str());
    std::fflush(stderr);
    ::_exit(1);
}
