#pragma once

#include <functional>

// A thread that reports its end (to a work counter the process's shutdown waits for, to a pool)
// must report it only once the thread has wholly ended. The thread-local objects it leaves (a curl
// handle with its kept connection) are destroyed after the thread's function returns, and the C
// library's resolver state and OpenSSL's per-thread state (which a transfer makes) after those: a
// process that exits as soon as the report comes would free the same state in its own clean-up,
// while the thread is still freeing it.
//
// whenEnded(), called first on a new thread (before anything makes a thread-local object there),
// runs `ended` when the thread ends: after every thread-local object made since is gone, and after
// the resolver's and OpenSSL's state for the thread is released. Later calls on the same thread add
// more, run in the order given.
namespace ThreadEnd {

void whenEnded(std::function<void()> ended);

}  // namespace ThreadEnd
