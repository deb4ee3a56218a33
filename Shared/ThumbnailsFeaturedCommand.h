#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// The featured slideshow: the one held in memory, else fetched and built for this device.
class ThumbnailsFeaturedCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "Featured Thumbs";

    Value runCommandAndReturnContent() override;
};
