#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// The studio list held in memory under "Studio Thumbs"; nothing when there is none.
class ThumbnailsStudioCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "Studio Thumbs";

    const std::string& studio() const { return studio_; }
    void setStudio(std::string v) { studio_ = std::move(v); }

    Value runCommandAndReturnContent() override;

private:
    std::string studio_;
};
