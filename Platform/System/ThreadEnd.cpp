#include "System/ThreadEnd.h"

#include <netinet/in.h>
#include <openssl/crypto.h>
#include <resolv.h>

#include <utility>
#include <vector>

#include "System/PerThread.h"

namespace {

// Made by the first call on a thread, so destroyed after the thread-local objects made later.
struct EndNotice {
    std::vector<std::function<void()>> ended;
    ~EndNotice() {
        if (ended.empty()) return;
        // A thread that looked a name up holds the resolver's name-server state, which the C library
        // frees only once the thread is no longer known to be alive. Only a state the resolver set
        // up is closed: closing the blank state of a thread that never looked anything up closes
        // descriptor 0, which by then may be any file or socket of the process.
        if (_res.options & RES_INIT) res_nclose(&_res);
        // OpenSSL's key destructor would free its state for the thread after this report, and an
        // exiting process's OpenSSL clean-up frees every thread's state, and the locks it takes, too.
        OPENSSL_thread_stop();
        for (auto& report : ended) report();
    }
};

MB_PER_THREAD(thread_local EndNotice tlEndNotice;)

}  // namespace

void ThreadEnd::whenEnded(std::function<void()> ended) {
    if (ended) tlEndNotice.ended.push_back(std::move(ended));
}
