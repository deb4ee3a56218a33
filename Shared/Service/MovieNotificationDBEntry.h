#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSCoder.h"
#include "Foundation/NSObject.h"

class Movie;
class MovieNotificationService;

// What the notification service remembers about one favourite movie: which of its three
// notifications were sent (or are not wanted) and when it was last checked. The flags only ever go
// from NO to YES. Archived as "MovieNotificationDBEntry" with the keys below; a missing flag reads
// YES (that event is never announced), a missing time reads 0. Used inside the service's runs only.
class MovieNotificationDBEntry : public NSObject, public NSCoding {
public:
    static constexpr char kClassName[] = "MovieNotificationDBEntry";
    static constexpr char kPreOrderNotifiedKey[] = "PreOrderNotified";
    static constexpr char kOnBrivoNotifiedKey[] = "OnBrivoNotified";
    static constexpr char kInTheatersNotifiedKey[] = "InTheatersNotified";
    static constexpr char kLastCheckedTimestampKey[] = "LastCheckedTimestamp";

    // Plain creation is refused: no entry.
    static std::shared_ptr<MovieNotificationDBEntry> init() { return nullptr; }
    // A new entry whose flags mark what already holds for the movie, as the shared service judges it;
    // timestamp 0.
    static std::shared_ptr<MovieNotificationDBEntry> initWithMovie(const Movie& movie);
    static std::shared_ptr<MovieNotificationDBEntry> initWithMovie_service(const Movie& movie,
                                                                          MovieNotificationService& service);
    // The entry of an archive; nullptr, and the coder failed, when a key holds another kind than its
    // own (flags: booleans; the time: a number).
    static std::shared_ptr<MovieNotificationDBEntry> initWithCoder(NSCoder& coder);
    // Registers initWithCoder for the class name with the keyed unarchiver (once per process).
    static void registerForDecoding();

    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return kClassName; }

    void markAsPreOrderNotified() { preOrderNotified_ = true; }
    // A movie already in the store needs no pre-order notice either.
    void markAsOnBrivoNotified() {
        preOrderNotified_ = true;
        onBrivoNotified_ = true;
    }
    void markAsInTheatersNotified() { inTheatersNotified_ = true; }
    // Seconds since 2001 on NSDate's clock.
    void updateLastCheckedTimestamp();

    bool preOrderNotified() const { return preOrderNotified_; }
    void setPreOrderNotified(bool v) { preOrderNotified_ = v; }
    bool onBrivoNotified() const { return onBrivoNotified_; }
    void setOnBrivoNotified(bool v) { onBrivoNotified_ = v; }
    bool inTheatersNotified() const { return inTheatersNotified_; }
    void setInTheatersNotified(bool v) { inTheatersNotified_ = v; }
    double lastCheckedTimestamp() const { return lastCheckedTimestamp_; }
    void setLastCheckedTimestamp(double v) { lastCheckedTimestamp_ = v; }

    std::string description() const override;

private:
    struct Passkey {};

public:
    explicit MovieNotificationDBEntry(Passkey) {}

private:
    bool preOrderNotified_ = false;
    bool onBrivoNotified_ = false;
    bool inTheatersNotified_ = false;
    double lastCheckedTimestamp_ = 0;
};
