#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// A movie's Rotten Tomatoes reviews, from the file cache when under 300 seconds old, else the
// web. Answers the built RottenTomatoes object itself (null without text); the movie builder runs it
// directly on its own thread.
class RottenTomatoesCommand : public TransactionCommand {
public:
    const std::string& uid() const { return uid_; }
    void setUid(std::string v) { uid_ = std::move(v); }

    // The reviews of the movie: the file cache or the web, then the builder; nullptr without any.
    static std::shared_ptr<class RottenTomatoes> tomatoesForId(const std::string& uid);

    Value runCommandAndReturnContent() override;

private:
    std::string uid_;
};
