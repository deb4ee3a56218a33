#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// A movie page through the movie cache, under "Movie"; nothing without a uid.
class MovieCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "Movie";

    const std::optional<std::string>& uid() const { return uid_; }
    void setUid(std::optional<std::string> v) { uid_ = std::move(v); }

    Value runCommandAndReturnContent() override;

private:
    std::optional<std::string> uid_;
};
