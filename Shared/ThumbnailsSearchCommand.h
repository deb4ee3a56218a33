#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// A quick-find search: [term, MovieSummary...] under "Search Thumbs". Runs on its class's queue, and
// each new search cancels those still queued or running, so only the newest one is delivered. Without
// a term it answers an empty content; a failed request answers the name alone (no list).
class ThumbnailsSearchCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "Search Thumbs";

    const std::optional<std::string>& searchTerm() const { return searchTerm_; }
    void setSearchTerm(std::optional<std::string> v) { searchTerm_ = std::move(v); }

    // The class's queue (the platform's default width), made on first use and kept for the process.
    static std::shared_ptr<NSOperationQueue> sharedQueue();
    std::shared_ptr<NSOperationQueue> operationQueue() override { return sharedQueue(); }
    bool clearPreviousCommands() override { return true; }

    Value runCommandAndReturnContent() override;

private:
    std::optional<std::string> searchTerm_;
};
