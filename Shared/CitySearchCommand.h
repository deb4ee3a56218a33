#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// Towns or postal codes beginning with a text: the first one, under "Location Search".
class CitySearchCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "Location Search";

    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string v) { searchText_ = std::move(v); }

    Value runCommandAndReturnContent() override;

private:
    std::string searchText_;
};
