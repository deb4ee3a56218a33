#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// The most-popular chart (category dictionaries), always fetched.
class ThumbnailsMostPopularCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "Most Popular Thumbs";

    Value runCommandAndReturnContent() override;
};
