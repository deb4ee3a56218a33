#include "Foundation/NSURLLoadActivity.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

struct Activity {
    std::mutex mutex;
    uint64_t nextId = 0;
    // Each transfer's last sign of life: its start, then its last byte.
    std::unordered_map<uint64_t, NSURLLoadActivity::Clock::time_point> lastSign;
    NSURLLoadActivity::Clock::time_point lastByte{};   // of any transfer
    NSURLLoadActivity::Clock::time_point lastStall{};  // when a transfer last went the patience without one
    bool stalled = false;
};

// Kept for the process's life: transfers on threads that outlive main still count themselves.
Activity& activity() {
    static Activity& shared = *new Activity;
    return shared;
}

void noteStall(Activity& a, NSURLLoadActivity::Clock::time_point at) {
    a.lastStall = a.stalled ? std::max(a.lastStall, at) : at;
    a.stalled = true;
}

}  // namespace

NSURLLoadActivity::Transfer::Transfer(Clock::time_point at) {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    id_ = a.nextId++;
    a.lastSign.emplace(id_, at);
}

NSURLLoadActivity::Transfer::~Transfer() {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    a.lastSign.erase(id_);
}

void NSURLLoadActivity::Transfer::received(Clock::time_point at) {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    a.lastSign[id_] = at;
    a.lastByte = std::max(a.lastByte, at);
}

void NSURLLoadActivity::Transfer::timedOut(Clock::time_point at) {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    noteStall(a, at);
}

NSURLLoadActivity::State NSURLLoadActivity::state(Clock::duration patience, Clock::time_point since, Clock::time_point now) {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    State s;
    s.transfers = a.lastSign.size();
    for (const auto& [id, sign] : a.lastSign) {
        if (now - sign < patience) ++s.alive;
        else noteStall(a, sign + patience);  // when it had gone the patience without a byte
    }
    // A stall before this wait began (a load that hung at an earlier screen) silences nothing now.
    s.silent = a.stalled && a.lastStall >= since && a.lastStall > a.lastByte;
    if (s.silent) s.alive = 0;
    return s;
}
