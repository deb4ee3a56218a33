#include "Foundation/NSURLLoadActivity.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

using Clock = NSURLLoadActivity::Clock;

struct Activity {
    std::mutex mutex;
    uint64_t nextId = 0;
    struct Transfer {
        Clock::time_point began;
        Clock::time_point lastSign;  // its start, then its last byte
    };
    std::unordered_map<uint64_t, Transfer> transfers;
    Clock::time_point lastByte{};  // of any transfer
    // When transfers that ended timed out did, since the last byte (earlier ones no longer matter).
    std::vector<Clock::time_point> timeOuts;
};

// Kept for the process's life: transfers on threads that outlive main still count themselves.
Activity& activity() {
    static Activity& shared = *new Activity;
    return shared;
}

}  // namespace

NSURLLoadActivity::Transfer::Transfer(Clock::time_point at) {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    id_ = a.nextId++;
    a.transfers.emplace(id_, Activity::Transfer{at, at});
}

NSURLLoadActivity::Transfer::~Transfer() {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    a.transfers.erase(id_);
}

void NSURLLoadActivity::Transfer::received(Clock::time_point at) {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    if (auto it = a.transfers.find(id_); it != a.transfers.end()) it->second.lastSign = std::max(it->second.lastSign, at);
    if (at > a.lastByte) {
        a.lastByte = at;
        std::erase_if(a.timeOuts, [&](Clock::time_point t) { return t <= at; });
    }
}

void NSURLLoadActivity::Transfer::timedOut(Clock::time_point at) {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    if (at > a.lastByte) a.timeOuts.push_back(at);
}

NSURLLoadActivity::State NSURLLoadActivity::state(Clock::duration patience, Clock::time_point since, Clock::time_point now) {
    auto& a = activity();
    std::lock_guard lock(a.mutex);
    // The first stall after the last byte and the start of the wait: a time-out, or a transfer under
    // way that had gone the patience without a byte by then.
    const Clock::time_point after = std::max(a.lastByte, since);
    std::optional<Clock::time_point> silence;
    auto stall = [&](Clock::time_point at) {
        if (at > after && at <= now && (!silence || at < *silence)) silence = at;
    };
    for (const auto t : a.timeOuts) stall(t);
    for (const auto& [id, transfer] : a.transfers) stall(transfer.lastSign + patience);
    State s;
    s.transfers = a.transfers.size();
    s.silent = silence.has_value();
    for (const auto& [id, transfer] : a.transfers)
        if (now - transfer.lastSign < patience && (!silence || transfer.began < *silence)) ++s.alive;
    return s;
}
