#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"
#include "MapKit/MKAnnotation.h"
#include "MovieShowings.h"
#include "TheaterAddress.h"
#include "TheaterShowingsCommand.h"

// A cinema with its address and the movies it shows on the requested day. Identity is the uid.
//
// Made by TheaterBuilder on a worker thread and then handed to the main thread; not for use from two
// threads at once.
//
// A theater may carry a showings command that builds its showings on demand
// (setupMovieShowingsSynchronously). The theater owns the command and the command knows the theater
// only weakly, as its delegate, so neither keeps the other alive.
class Theater : public NSObject, public TheaterShowingsCommandDelegate, public MKAnnotation {
public:
    Theater() = default;
    // Detaches the command from this theater and the showings from it.
    ~Theater() override;

    // The ticket type of theaters that sell through the ticketing partner.
    static constexpr char kPartnerTicketType[] = "FAN";

    int32_t screensTotal() const { return screensTotal_; }
    void setScreensTotal(int32_t v) { screensTotal_ = v; }
    const std::string& uid() const { return uid_; }
    void setUid(std::string v) { uid_ = std::move(v); }
    const std::string& telephoneNumber() const { return telephoneNumber_; }
    void setTelephoneNumber(std::string v) { telephoneNumber_ = std::move(v); }
    const std::string& name() const { return name_; }
    void setName(std::string v) { name_ = std::move(v); }
    const std::shared_ptr<NSURL>& url() const { return url_; }
    void setUrl(std::shared_ptr<NSURL> v) { url_ = std::move(v); }
    const std::string& ticketType() const { return ticketType_; }
    void setTicketType(std::string v) { ticketType_ = std::move(v); }
    const std::shared_ptr<NSURL>& ticketURL() const { return ticketURL_; }
    void setTicketURL(std::shared_ptr<NSURL> v) { ticketURL_ = std::move(v); }
    const std::shared_ptr<TheaterAddress>& address() const { return address_; }
    void setAddress(std::shared_ptr<TheaterAddress> v) { address_ = std::move(v); }
    const std::shared_ptr<MovieShowings>& nowShowing() const { return nowShowing_; }
    // Keeps the showings and makes this theater the theater of each (this theater must be owned by a
    // shared_ptr for the back-pointers to be set).
    void setNowShowing(std::shared_ptr<MovieShowings> showings);
    const std::shared_ptr<TheaterShowingsCommand>& command() const { return command_; }
    void setCommand(std::shared_ptr<TheaterShowingsCommand> v) { command_ = std::move(v); }

    // When the theater has no showings yet, makes itself the command's delegate and runs the command
    // on the calling thread; the showings come back through receiveMovieShowings. Nothing happens
    // without a command, or for a theater not owned by a shared_ptr (it cannot be a weak delegate).
    void setupMovieShowingsSynchronously();
    // What a showings command hands back: when there is something, the command is done with (dropped)
    // and the showings become nowShowing.
    void receiveMovieShowings(std::shared_ptr<MovieShowings> showings) override;

    // The favourites store has the uid.
    bool isFavorite() const;
    // "tel://" and the telephone number's own characters (digits, "+", "*", "#", "," and ";"; the
    // separators people write are dropped); nullptr when no digit is left.
    std::shared_ptr<NSURL> telephoneAsUrl() const;

    double latitude() const { return address_ ? address_->latitude() : 0; }
    double longitude() const { return address_ ? address_->longitude() : 0; }
    std::string zipcode() const { return address_ ? address_->zipcode() : std::string(); }
    std::string streetAddress() const { return address_ ? address_->getStreetAddress() : std::string(); }
    std::string formattedAddress() const { return address_ ? address_->getFullAddress() : std::string(); }
    // The event location of a showtime in the calendar: name and full address through
    // "TheaterLocationForCalendarFormat".
    std::string locationForCalendar() const;
    // The address's position and the name, for map annotations.
    CLLocationCoordinate2D coordinate() const override { return CLLocationCoordinate2DMake(latitude(), longitude()); }
    std::string title() const override { return name_; }

    // The partner's ticket link for partner theaters, when the showing has one; else the theater's own
    // ticket page (nullptr when it has none).
    std::shared_ptr<NSURL> ticketURLForShowing_forDate(const MovieShowing& showing, NSDate showTime) const;

    // Against a theater: equal uids. Against a string: the uid. Otherwise identity.
    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override;

private:
    int32_t screensTotal_ = 0;
    std::string uid_;
    std::string telephoneNumber_;
    std::string name_;
    std::shared_ptr<NSURL> url_;
    std::string ticketType_;
    std::shared_ptr<NSURL> ticketURL_;
    std::shared_ptr<TheaterAddress> address_;
    std::shared_ptr<MovieShowings> nowShowing_;
    std::shared_ptr<TheaterShowingsCommand> command_;
};

using Theaters = std::vector<std::shared_ptr<Theater>>;

// The order of every theater list: favourites first; then theaters under 200 miles from the device
// (LocationUtil; all of them while the device's place is unknown) before the others; among those under 200 miles, by
// whole miles (distance truncated toward zero, so 3.2 and 3.9 tie and both precede 4.3); among those
// further away, by name (case-sensitive). Answers NSOrderedAscending when a comes first.
//
// Each theater's distance is reduced to whole miles on its own, which makes this a true ordering
// (3.9 and 4.3 do not tie, although they are less than a mile apart).
NSComparisonResult compareTheaters(const Theater& a, const Theater& b, void* context = nullptr);

// Sorts theaters in that order, keeping the given order among ties. Every theater's favourite flag
// and distance are read once, before sorting.
void sortTheaters(Theaters& theaters);
