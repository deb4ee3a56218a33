#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Answers the sync server puts in place of real ones, for tests and demonstrations: a share of the
// requests (or a queue of forced answers, served first) get a fault instead of being carried out.
class SyncFaults {
public:
    enum class Kind { Backoff, UnsupportedClient, Validation, Generic, Authentication, NetworkAuthentication };
    struct Fault {
        Kind kind;
        uint32_t retrySeconds = 0;  // Backoff only
    };

    // "1197", "1101", "-2", "-3", "-4" or "511"; nullopt for anything else.
    static std::optional<Kind> kindNamed(const std::string& name);

    // Each request gets a fault with probability `rate`, its kind drawn from `kinds` (all of them when
    // empty); back-offs carry `retrySeconds`.
    void configure(double rate, std::vector<Kind> kinds, uint32_t retrySeconds, uint64_t seed);
    // The next requests get these faults, in order, before any drawn one.
    void force(std::vector<Fault> faults);
    std::optional<Fault> next();

private:
    std::mutex mutex_;
    double rate_ = 0;
    std::vector<Kind> kinds_;
    uint32_t retrySeconds_ = 1;
    std::mt19937_64 random_{1};
    std::deque<Fault> forced_;
};
