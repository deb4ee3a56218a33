#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CloudSync/QVCloudSyncKeyValueStore.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"

class QVCloudSyncController;

// Keeps the platform's cloud key-value store in step with a sync server: each value the store writes
// is sent as one key of a sync domain (wrapped in a sync node's envelope, so a removal travels as an
// empty envelope), and the watched keys are read back now and then and handed to the store, which
// announces them as a server change. Values this side last sent or received are not sent again, so a
// value does not bounce between machines. Conflicts are left to the store's users (the favourites
// merge what they hear and write the result back). A write the server did not take (it was down) is
// not retried as such: every read the server answers compares its values with this side's and sends
// the ones that differ, so changes made offline, even before a relaunch, reach it once it is back.
class QVCloudSyncUbiquitousStoreRemote : public NSObject, public NSUbiquitousKeyValueStoreRemote {
public:
    static constexpr char kDefaultDomain[] = "com.kestrum.moviebrowser.ubiquity";

    QVCloudSyncUbiquitousStoreRemote(const std::shared_ptr<NSUbiquitousKeyValueStore>& store,
                                     std::shared_ptr<QVCloudSyncController> controller, std::vector<std::string> keys);

    // The time between reads: the default, and the longest taken (a day).
    static constexpr double kDefaultInterval = 5;
    static constexpr double kLongestInterval = 86400;

    // Attaches to the store, reads the keys at once and then every `interval` seconds: one that is
    // not a positive number stands for the default, one beyond the longest for the longest, so that
    // no caller's value overflows the timer.
    void start(double interval);
    // The time between reads in use.
    double interval() const { return interval_.load(); }
    // Detaches; reads already sent still complete.
    void stop();
    // Reads the watched keys once; `done` (on the controller's queue) says whether the read worked.
    void pull(std::function<void(bool)> done = {});

    void keyValueStore_didWriteValues(NSUbiquitousKeyValueStore& store, const ValueDictionary& values) override;

    // A value in its envelope, and back (null for an empty envelope or one that cannot be read).
    static Value::Data encode(const Value& value);
    static Value decode(const Value::Data& data);

private:
    void schedulePull();
    // Sends the watched keys whose value here differs from the server's (`server`: what a read found).
    void sendWhatTheServerLacks(NSUbiquitousKeyValueStore& store, const QVCloudSyncKeyValueStore::Values& server);
    void send(QVCloudSyncKeyValueStore::Values outgoing);

    std::weak_ptr<NSUbiquitousKeyValueStore> store_;
    std::shared_ptr<QVCloudSyncKeyValueStore> syncStore_;
    const std::vector<std::string> keys_;
    std::mutex mutex_;
    std::map<std::string, Value::Data> lastSynced_;
    std::atomic<bool> running_{false};
    std::atomic<bool> pulling_{false};
    std::atomic<int> writesInFlight_{0};
    std::atomic<double> interval_{kDefaultInterval};
};
