/*
 * Declares a command whose list, or bare name after a failed or unreadable fetch, goes out under
 * kResultName.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// The just-added list, always fetched.
class ThumbnailsJustAddedCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "Just Added Thumbs";

    Value runCommandAndReturnContent() override;
};
