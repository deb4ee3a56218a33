#pragma once

#include <memory>
#include <string>

#include "BaseShowtimeService.h"
#include "RetrieverInterface.h"

// The theaters that show one movie near the place in use, always on the chosen day. It stays
// registered for the movie's result until its next request (which replaces the registration) or its
// end, so it also receives the answers other askers obtain for the same movie.
class ShowtimesForMovieService : public BaseShowtimeService, public RetrieverInterface {
public:
    static std::shared_ptr<ShowtimesForMovieService> initWithMovieID(std::string uid);

    const std::string& uid() const { return uid_; }
    void setUid(std::string v) { uid_ = std::move(v); }

    void fetch() override;
    void retrieved(const NSNotification& notification) override;

private:
    std::string uid_;
};
