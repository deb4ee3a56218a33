#pragma once

#include <optional>

#include "BasicDetails.h"
#include "Builder.h"

// Fills the catalogue facts of a movie from a movie entry.
class BasicDetailsBuilder : public Builder {
public:
    static void build_withData(BasicDetails& details, ValueView entry);
    // The calling thread's release-date formatter (system locale, device time zone).
    static NSDateFormatter& dateFormatter();
    // A release date text: "yyyy-MM-dd", or a longer "EEE, dd MMM yyyy ..." read by its first 16
    // characters; local midnight of that day, or nullopt.
    static std::optional<NSDate> releaseDateFromText(std::string_view text);
};

// Fills the details of a movie page, which add the synopsis, people, web site and studio.
class FullDetailsBuilder : public BasicDetailsBuilder {
public:
    static void build_withData(FullDetails& details, const Value& movie);
};
