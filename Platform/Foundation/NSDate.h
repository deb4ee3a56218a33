#pragma once

#include <compare>
#include <functional>

using NSTimeInterval = double;

// A point in time: seconds since 1 January 2001 00:00:00 UTC, as the platform counts them.
class NSDate {
public:
    static constexpr NSTimeInterval kTimeIntervalSince1970 = 978307200.0;

    constexpr NSDate() = default;
    constexpr explicit NSDate(NSTimeInterval sinceReferenceDate) : seconds_(sinceReferenceDate) {}

    // The current time from the process clock (see setClock).
    static NSDate date();
    static constexpr NSDate dateWithTimeIntervalSinceReferenceDate(NSTimeInterval t) { return NSDate(t); }
    static constexpr NSDate dateWithTimeIntervalSince1970(NSTimeInterval t) {
        return NSDate(t - kTimeIntervalSince1970);
    }
    static NSDate dateWithTimeIntervalSinceNow(NSTimeInterval t) { return NSDate(date().seconds_ + t); }
    static constexpr NSDate distantPast() { return NSDate(-63114076800.0); }
    static constexpr NSDate distantFuture() { return NSDate(63113904000.0); }

    constexpr NSTimeInterval timeIntervalSinceReferenceDate() const { return seconds_; }
    constexpr NSTimeInterval timeIntervalSince1970() const { return seconds_ + kTimeIntervalSince1970; }
    constexpr NSTimeInterval timeIntervalSinceDate(NSDate other) const { return seconds_ - other.seconds_; }
    NSTimeInterval timeIntervalSinceNow() const { return seconds_ - date().seconds_; }
    constexpr NSDate dateByAddingTimeInterval(NSTimeInterval t) const { return NSDate(seconds_ + t); }

    constexpr auto operator<=>(const NSDate&) const = default;

    // The clock behind date(). Tests and the program's options replace it; nullptr restores the system clock.
    using Clock = std::function<NSTimeInterval()>;
    static void setClock(Clock clock);

private:
    NSTimeInterval seconds_ = 0;
};
