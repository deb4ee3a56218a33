#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// The movie id behind a movie web page of the content host: always answers "MovieId" with
// {"movieId": id, "webUrl": url}, or {"webUrl": url} alone when the script gave no id.
class MovieIdCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "MovieId";

    const std::string& webUrl() const { return webUrl_; }
    void setWebUrl(std::string v) { webUrl_ = std::move(v); }

    Value runCommandAndReturnContent() override;

private:
    std::string webUrl_;
};
