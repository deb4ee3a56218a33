#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Foundation/NSDate.h"

// The day a document is served on, in the host's time zone, and the "yyyy-MM-dd" texts of the days
// around it. Catalogue dates are day offsets from it (today is 0).
class ServeDay {
public:
    // Offsets outside this range are clamped (the generator stays well inside it).
    static constexpr int kRange = 800;

    // The day of `now` in the default time zone.
    static std::shared_ptr<const ServeDay> forDate(NSDate now);
    // The shared day for NSDate::date(), rebuilt when the day or the default time zone changes.
    static std::shared_ptr<const ServeDay> current();

    NSDate midnight() const { return midnight_; }
    const std::string& today() const { return text(0); }
    // "yyyy-MM-dd" of today + offset.
    const std::string& text(int offset) const;
    // The offset of a "yyyy-MM-dd" text; nullopt for text of another form or out of range.
    std::optional<int> offsetOf(std::string_view text) const;
    // Seconds since 1970 of the local midnight starting today + offset.
    NSDate midnightOf(int offset) const;
    // Whether `date` falls on this day.
    bool contains(NSDate date) const { return date >= midnight_ && date < nextMidnight_; }

private:
    std::string zone_;
    NSDate midnight_;
    NSDate nextMidnight_;
    std::vector<std::string> texts_;
    std::vector<NSDate> midnights_;
    std::unordered_map<std::string, int> offsets_;
};
