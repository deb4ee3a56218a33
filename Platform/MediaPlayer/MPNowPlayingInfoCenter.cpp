/*
 * Keeps one process-wide now-playing dictionary under a mutex and hands each new one to the
 * observers registered by token.
 */
#include "MediaPlayer/MPNowPlayingInfoCenter.h"

std::shared_ptr<MPNowPlayingInfoCenter> MPNowPlayingInfoCenter::defaultCenter() {
    // Never deleted, so code still running at exit can use it.
    static auto* center = new std::shared_ptr<MPNowPlayingInfoCenter>(std::make_shared<MPNowPlayingInfoCenter>());
    return *center;
}

Value MPNowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void MPNowPlayingInfoCenter::setNowPlayingInfo(Value info) {
    std::vector<Observer> observers;
    {
        std::lock_guard lock(mutex_);
        info_ = info;
        ++published_;
        // Copied under the lock and called after its release, so an observer may call back into
        // this class without deadlocking; one removed in between can still hear this dictionary.
        for (auto& [token, observer] : observers_) observers.push_back(observer);
    }
    for (auto& o : observers) o(info);
}

uint64_t MPNowPlayingInfoCenter::publishCount() const {
    std::lock_guard lock(mutex_);
    return published_;
}

uint64_t MPNowPlayingInfoCenter::addObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    const uint64_t token = nextToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void MPNowPlayingInfoCenter::removeObserver(uint64_t token) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const auto& entry) { return entry.first == token; });
}
