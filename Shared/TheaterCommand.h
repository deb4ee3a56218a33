#pragma once

#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// One theater by id, looked up near a postal code on a day, under "TheaterRetrieved". Nothing in the
// application asks for it.
class TheaterCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "TheaterRetrieved";

    const std::string& theaterId() const { return theaterId_; }
    void setTheaterId(std::string v) { theaterId_ = std::move(v); }
    float latitude() const { return latitude_; }
    void setLatitude(float v) { latitude_ = v; }
    float longitude() const { return longitude_; }
    void setLongitude(float v) { longitude_ = v; }
    const std::string& zipcode() const { return zipcode_; }
    void setZipcode(std::string v) { zipcode_ = std::move(v); }
    NSDate date() const { return date_; }
    void setDate(NSDate v) { date_ = v; }

    Value runCommandAndReturnContent() override;

private:
    std::string theaterId_;
    float latitude_ = 0;
    float longitude_ = 0;
    std::string zipcode_;
    NSDate date_;
};
