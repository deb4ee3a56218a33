#include "System/ThreadStart.h"

#include <dlfcn.h>
#include <pthread.h>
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

#include "System/TemporaryFolder.h"

namespace {

std::mutex startHookMutex;
std::atomic<bool> startHookSet{false};
ThreadStart::FailureHook& startFailureHook() {
    static auto* hook = new ThreadStart::FailureHook();
    return *hook;
}

// Set once a program has asked that a library's refused thread end it (exitOnLibraryRefusals).
std::atomic<bool> libraryRefusalsEnd{false};
// Set while this thread starts one of ours: its refusal is answered to the caller, who reports it.
thread_local bool startingOurOwn = false;

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Says why on stderr, removes the process's temporary folder (the helper that removes it after an
// abrupt end may have been refused as well) and ends the process with status 1, without exit's
// clean-up. The first refused thread does it; one refused meanwhile on another thread waits for the
// end, so the reason is said once and the folder's removal is not cut short by the other's exit.
[[noreturn]] void endForRefusal(const std::string& reason) {
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) ::pause();
    }
    std::fflush(nullptr);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason.c_str());
    std::fflush(stderr);
    TemporaryFolder::removeForProcessNow();
    ::_exit(1);
}

// The libraries whose refused threads fail a request of theirs, as a failed request: the transfer
// library's name resolution ends the transfer with an error.
bool answersItsOwnRefusals(const char* library) {
    return library != nullptr && std::strstr(library, "libcurl") != nullptr;
}

}  // namespace

// With a sanitizer the system's call is reached through the sanitizer's own, which keeps track of
// the thread; without one, through the next definition after this program's.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

// Every thread of the process starts here first, the libraries' own included (GLib's pools, the
// media framework's tasks and decoders, the text layout's): a library that is refused a thread often
// goes on without it (a pool that queues work nobody will take, a decoder that reports a damaged
// stream) or aborts, so such a refusal ends the program with the reason, once it has asked for that.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    static const CreateThread next = [] {
        if (__interceptor_pthread_create != nullptr) return static_cast<CreateThread>(__interceptor_pthread_create);
        return reinterpret_cast<CreateThread>(::dlsym(RTLD_NEXT, "pthread_create"));
    }();
    const bool ours = startingOurOwn;
    const void* caller = __builtin_return_address(0);
    Dl_info where{};
    const char* library = nullptr;
    int error = 0;
    if (!ours && startHookSet.load(std::memory_order_acquire)) {
        if (::dladdr(caller, &where) != 0) library = where.dli_fname;
        error = ThreadStart::injectedFailure(library != nullptr ? library : "");
    }
    if (error == 0) error = next(thread, attributes, start, argument);
    if ((error == EAGAIN || error == ENOMEM) && !ours && libraryRefusalsEnd.load(std::memory_order_acquire)) {
        if (library == nullptr && ::dladdr(caller, &where) != 0) library = where.dli_fname;
        if (!answersItsOwnRefusals(library)) {
            const char* slash = library != nullptr ? std::strrchr(library, '/') : nullptr;
            endForRefusal(ThreadStart::failureMessage(error) + " (for " +
                          (slash != nullptr ? slash + 1 : (library != nullptr ? library : "a library")) + ")");
        }
    }
    return error;
}

void ThreadStart::exitOnLibraryRefusals() { libraryRefusalsEnd.store(true, std::memory_order_release); }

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
        startingOurOwn = true;
        thread = std::thread(std::move(body));
        startingOurOwn = false;
        return 0;
    } catch (const std::system_error& failure) {
        startingOurOwn = false;
        return failure.code().value() != 0 ? failure.code().value() : EAGAIN;
    } catch (const std::bad_alloc&) {
        startingOurOwn = false;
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
    endForRefusal(failureMessage(error));
}
