/*
 * Decides for each request whether a fault takes the place of the real answer. Forced faults leave
 * the queue first; otherwise one seeded draw is held against the rate and a second picks the kind.
 * One mutex guards the settings, the queue and the generator.
 */
#include "SyncServer/SyncFaults.h"

std::optional<SyncFaults::Kind> SyncFaults::kindNamed(const std::string& name) {
    if (name == "1197") return Kind::Backoff;
    if (name == "1101") return Kind::UnsupportedClient;
    if (name == "-2") return Kind::Validation;
    if (name == "-3") return Kind::Generic;
    if (name == "-4") return Kind::Authentication;
    if (name == "511") return Kind::NetworkAuthentication;
    return std::nullopt;
}

void SyncFaults::configure(double rate, std::vector<Kind> kinds, uint32_t retrySeconds, uint64_t seed) {
    std::lock_guard lock(mutex_);
    rate_ = rate;
    kinds_ = kinds.empty() ? std::vector<Kind>{Kind::Backoff, Kind::UnsupportedClient, Kind::Validation, Kind::Generic,
                                               Kind::Authentication, Kind::NetworkAuthentication}
                           : std::move(kinds);
    retrySeconds_ = retrySeconds;
    random_.seed(seed);
}

void SyncFaults::force(std::vector<Fault> faults) {
    std::lock_guard lock(mutex_);
    forced_.insert(forced_.end(), faults.begin(), faults.end());
}

std::optional<SyncFaults::Fault> SyncFaults::next() {
    std::lock_guard lock(mutex_);
    if (!forced_.empty()) {
        Fault fault = forced_.front();
        forced_.pop_front();
        return fault;
    }
    if (rate_ <= 0 || kinds_.empty()) return std::nullopt;
    // The draw is below 1, so a rate of 1 faults each request; at 0.25 a draw of 0.2 faults and
    // 0.25 does not.
    if (std::uniform_real_distribution<double>(0, 1)(random_) >= rate_) return std::nullopt;
    // Both bounds are inclusive, hence the minus 1.
    Kind kind = kinds_[std::uniform_int_distribution<size_t>(0, kinds_.size() - 1)(random_)];
    return Fault{kind, kind == Kind::Backoff ? retrySeconds_ : 0};
}
