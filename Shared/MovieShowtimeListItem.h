#pragma once

#include <memory>

#include "Showtime.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// One upcoming showtime in a disclosed timeline row: its time, its format, a "Get Tickets" link when
// the ticketing partner sells tickets for the showing, and an "Add to Calendar" link, all in the
// showtime's colour. The tickets link is centred between the format and the calendar link.
//
// The accessibility layer reads the links through the instance variables "_getTickets" and
// "_addCalendar", the time through "_timeLabel" and "_showtime", and adds to the initialiser
// ("initWithFrame:showtime:", run as a lifecycle hook once the item is made).
class MovieShowtimeListItem : public UIView {
public:
    static constexpr CGFloat kHeight = 30;
    static constexpr CGFloat kLinkHeight = 34;
    static constexpr CGFloat kAddCalendarWidth = 98;
    static constexpr CGFloat kGetTicketsWidth = 68;

    MovieShowtimeListItem(CGRect frame, std::shared_ptr<Showtime> showtime);

    const std::shared_ptr<Showtime>& showtime() const { return showtime_; }
    void setShowtime(std::shared_ptr<Showtime> showtime) { showtime_ = std::move(showtime); }

    const std::shared_ptr<UILabel>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<UILabel>& screenLabel() const { return screenLabel_; }
    // nullptr when the partner sells no tickets for the showing.
    const std::shared_ptr<UILabel>& getTicketsLabel() const { return getTickets_; }
    const std::shared_ptr<UILabel>& addCalendarLabel() const { return addCalendar_; }

    // Opens the showing's ticket link for this showtime: the partner application's link or an http(s)
    // page (UIOpenFailureAlert::openURL: an alert says when no program opens it). Any other link (or
    // none) is logged and not opened. Answers whether a link was handed over.
    bool getTickets();
    // Tells the delegate of the timeline view holding this item.
    void addToCalendar();

    // Touches that begin on an item stay with it: a tap on an item does not close its row.
    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;

private:
    friend struct MovieShowtimeListItemRegistration;
    std::shared_ptr<Showtime> showtime_;
    std::shared_ptr<UILabel> timeLabel_;
    std::shared_ptr<UILabel> screenLabel_;
    std::shared_ptr<UILabel> getTickets_;
    std::shared_ptr<UILabel> addCalendar_;
};
