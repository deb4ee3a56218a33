#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// An archived list: the most-popular archive for the type "Archived Most Popular", the just-added
// archive under "Archived Thumbnails" otherwise.
class ThumbnailArchiveCommand : public TransactionCommand {
public:
    static constexpr const char* kMostPopularType = "Archived Most Popular";
    static constexpr const char* kThumbnailsType = "Archived Thumbnails";

    const std::string& archiveType() const { return archiveType_; }
    void setArchiveType(std::string v) { archiveType_ = std::move(v); }

    Value runCommandAndReturnContent() override;

private:
    std::string archiveType_;
};
