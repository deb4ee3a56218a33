#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// A theater search that no screen asks for: it answers an empty content.
class TheatersSearchCommand : public TransactionCommand {
public:
    const std::string& searchParams() const { return searchParams_; }
    void setSearchParams(std::string v) { searchParams_ = std::move(v); }

    Value runCommandAndReturnContent() override;

private:
    std::string searchParams_;
};
