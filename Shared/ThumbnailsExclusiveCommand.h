#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// The exclusive list: the one held in memory when it is the list received last, else fetched.
class ThumbnailsExclusiveCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "Exclusive Thumbs";

    Value runCommandAndReturnContent() override;
};
