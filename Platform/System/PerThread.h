#pragma once

// Process-wide state in the libraries and the program is made on first use and never destroyed
// (`static T& x = *new T(...)`): threads that outlive main (builder threads, URL loaders, timers) may
// still read it while the process exits, and an object freed under them is a use after free. The
// libraries compile with -Wexit-time-destructors so that no static with a destructor comes back.
//
// A thread_local is the exception: its destructor runs when its own thread ends, and no other thread
// can reach it, so it is destroyed as it should be (made immortal, each ended thread would leak its
// copy). Clang raises the same warning for it; declare such a variable through MB_PER_THREAD, which
// says so and silences the warning for that declaration only:
//
//     MB_PER_THREAD(thread_local std::vector<Cell> scratch;)
#if defined(__clang__)
#define MB_PER_THREAD(...)                                                                            \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wexit-time-destructors\"") \
        __VA_ARGS__ _Pragma("clang diagnostic pop")
#else
#define MB_PER_THREAD(...) __VA_ARGS__
#endif
