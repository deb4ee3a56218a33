#pragma once

#include <memory>
#include <string>

#include "Foundation/NSObject.h"

// A calendar of the event store. Equal when the identifiers are.
class EKCalendar : public NSObject {
public:
    EKCalendar(std::string identifier, std::string title)
        : identifier_(std::move(identifier)), title_(std::move(title)) {}

    const std::string& calendarIdentifier() const { return identifier_; }
    const std::string& title() const { return title_; }

    bool isEqual(const Value& other) const override;
    size_t hash() const override;

private:
    std::string identifier_;
    std::string title_;
};
