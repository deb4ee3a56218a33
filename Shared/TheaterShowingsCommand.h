#pragma once

#include <memory>
#include <string>

#include "MovieShowings.h"
#include "TransactionCommand.h"

// Told the showings a TheaterShowingsCommand built, on the thread that ran it.
class TheaterShowingsCommandDelegate {
public:
    virtual ~TheaterShowingsCommandDelegate() = default;
    virtual void receiveMovieShowings(std::shared_ptr<MovieShowings> showings) = 0;
};

// Builds a theater's showings from its "now_showing" data for a day ("yyyy-MM-dd") and hands them to
// the delegate (held weakly), on the thread that runs it; answers nothing. Without a delegate it builds
// nothing. A theater runs it on demand (Theater::setupMovieShowingsSynchronously); no request of the
// application makes one.
class TheaterShowingsCommand : public TransactionCommand {
public:
    const Value& data() const { return data_; }
    void setData(Value v) { data_ = std::move(v); }
    const std::string& date() const { return date_; }
    void setDate(std::string v) { date_ = std::move(v); }
    std::shared_ptr<TheaterShowingsCommandDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TheaterShowingsCommandDelegate>& v) { delegate_ = v; }

    Value runCommandAndReturnContent() override;

private:
    Value data_;
    std::string date_;
    std::weak_ptr<TheaterShowingsCommandDelegate> delegate_;
};
