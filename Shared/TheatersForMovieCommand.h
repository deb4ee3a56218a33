#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// The theaters that show one movie near a coordinate on a day, under "MovieTheatersRetrieved:<uid>":
// an array of Theater (empty when the service did not answer).
class TheatersForMovieCommand : public TransactionCommand {
public:
    static constexpr const char* kResultPrefix = "MovieTheatersRetrieved";

    const std::string& uid() const { return uid_; }
    void setUid(std::string v) { uid_ = std::move(v); }
    float latitude() const { return latitude_; }
    void setLatitude(float v) { latitude_ = v; }
    float longitude() const { return longitude_; }
    void setLongitude(float v) { longitude_ = v; }
    NSDate date() const { return date_; }
    void setDate(NSDate v) { date_ = v; }

    // "MovieTheatersRetrieved:<uid>".
    static std::string resultNameForMovie(std::string_view uid);
    Value runCommandAndReturnContent() override;

protected:
    std::string locationParameters() const;

private:
    std::string uid_;
    float latitude_ = 0;
    float longitude_ = 0;
    NSDate date_;
};
