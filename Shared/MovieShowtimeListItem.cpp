/*
 * Lays out one showtime as a row of labels and handles taps on its two links. The constructor
 * places the labels from left to right, each position depending on labels made before it. A tap
 * travels from the label's recognizer to the item that is the label's superview, and from there
 * either to the ticket link or to the delegate of the enclosing timeline view. The showtime must
 * not be null, because the constructor reads its colour and showing straight away.
 */
#include "MovieShowtimeListItem.h"

#include <cmath>

#include "Foundation/NSBundle.h"
#include "Foundation/NSLog.h"
#include "MovieShowing.h"
#include "MovieShowtimesView.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIOpenFailureAlert.h"
#include "UIKit/UITapGestureRecognizer.h"

// A struct rather than a free function, because the header names it as a friend and it needs
// pointers to the private fields.
struct MovieShowtimeListItemRegistration {
    static objc::ClassBuilder<MovieShowtimeListItem> registerClass() {
        auto builder = objc::registerClass<MovieShowtimeListItem, UIView>("MovieShowtimeListItem");
        builder.ivar("_getTickets", &MovieShowtimeListItem::getTickets_)
            .ivar("_addCalendar", &MovieShowtimeListItem::addCalendar_)
            .ivar("_timeLabel", &MovieShowtimeListItem::timeLabel_)
            .ivar("_showtime", &MovieShowtimeListItem::showtime_);
        return builder;
    }
};
// Nothing reads this variable; its initialiser is what performs the registration.
[[maybe_unused]] static const auto listItemRegistration = MovieShowtimeListItemRegistration::registerClass();

namespace {

std::shared_ptr<UILabel> makeItemLabel(CGRect frame, const std::string& text, const UIFontRef& font, const UIColorRef& color) {
    auto label = std::make_shared<UILabel>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

// A link label that runs `action` on the item holding it when tapped.
void makeTappable(UILabel& label, void (*action)(MovieShowtimeListItem&)) {
    label.setUserInteractionEnabled(true);
    // The closure captures only the action and finds the item through the view tree at tap time,
    // so it holds no reference to the item. This needs the label to be a direct subview of the
    // item; under another parent the cast gives null and the tap does nothing.
    label.addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(nullptr, [action](UIGestureRecognizer& recognizer) {
        if (recognizer.state() != UIGestureRecognizerStateEnded || !recognizer.view()) return;
        if (auto* item = dynamic_cast<MovieShowtimeListItem*>(recognizer.view()->superview())) action(*item);
    }));
}

}  // namespace

MovieShowtimeListItem::MovieShowtimeListItem(CGRect frame, std::shared_ptr<Showtime> showtime)
    : UIView(frame), showtime_(std::move(showtime)) {
    const CGFloat width = frame.size.width;
    const UIColorRef color = showtime_->backgroundColorForShowtime();
    const auto showing = showtime_->showing();

    timeLabel_ = makeItemLabel(CGRectMake(0, 10, 38, 14),
                           showtime_->time() ? MovieShowtimesView::dateToString(*showtime_->time()) : std::string(),
                           UIFont::boldSystemFontOfSize(12), color);
    timeLabel_->setTextAlignment(NSTextAlignmentRight);
    addSubview(timeLabel_);

    screenLabel_ = makeItemLabel(CGRectMake(CGRectGetMaxX(timeLabel_->frame()) + 15, 10, 58, 14),
                             showing ? showing->specialNotes() : std::string(), UIFont::boldSystemFontOfSize(12), color);
    addSubview(screenLabel_);

    // Made before the tickets link, which needs this label's left edge for centring, but added to
    // the view after it.
    addCalendar_ = makeItemLabel(CGRectMake(width - kAddCalendarWidth, 0, kAddCalendarWidth, kLinkHeight),
                             NSLocalizedString("AddToCalendar"), UIFont::systemFontOfSize(12), color);
    makeTappable(*addCalendar_, [](MovieShowtimeListItem& item) { item.addToCalendar(); });

    // The links go in left to right, as they are read.
    if (showing && showing->hasFandagoUrl()) {
        // At a width of 320 the format label ends at 111 and the calendar link starts at 222. The
        // 68-point link then gets x = floor(111 + 43 * 0.5) = 132.
        const CGFloat left = CGRectGetMaxX(screenLabel_->frame()), right = CGRectGetMinX(addCalendar_->frame());
        getTickets_ = makeItemLabel(
            CGRectMake(std::floor(left + (right - left - kGetTicketsWidth) * 0.5), 0, kGetTicketsWidth, kLinkHeight),
            NSLocalizedString("GetTickets"), UIFont::systemFontOfSize(12), color);
        makeTappable(*getTickets_, [](MovieShowtimeListItem& item) { item.getTickets(); });
        addSubview(getTickets_);
    }
    addSubview(addCalendar_);
    // Runs last so that the added behaviour finds the labels already in place.
    objc::runLifecycleHook(*this, "initWithFrame:showtime:");  // behaviour added at run time
}

bool MovieShowtimeListItem::getTickets() {
    const auto showing = showtime_->showing();
    std::shared_ptr<NSURL> url;
    // Without a showing or a start time the url stays null, which the scheme check below turns
    // away.
    if (showing && showtime_->time()) url = showing->fandangoUrlForDate(*showtime_->time());
    // Only the two kinds of link the showing makes are opened: whatever else a feed slipped in stays
    // closed.
    const std::string scheme = url ? url->scheme().value_or("") : "";
    if (scheme != MovieShowing::kTicketingAppScheme && scheme != "http" && scheme != "https") {
        NSLog("Not opening the ticket link \"%@\" for %@.", url ? url->absoluteString() : std::string("(none)"),
              showing ? showing->title() : std::string());
        return false;
    }
    // A tap that seems to do nothing would leave the user guessing: nothing to open it is said on screen.
    UIOpenFailureAlert::openURL(url, UIOpenFailureAlert::kLinkTitle);
    // Reports only that the link was handed over; the result of opening it is not known here.
    return true;
}

void MovieShowtimeListItem::addToCalendar() {
    // The item must sit directly in the timeline view. The delegate is held weakly there, so it is
    // locked for the length of the call and skipped when it is gone.
    auto* view = dynamic_cast<MovieShowtimesView*>(superview());
    if (!view) return;
    if (auto delegate = view->delegate().lock()) delegate->showtimeAddToCalendarTapped(*this);
}

// The base class is not called, because its default handling would pass the touch up to the
// enclosing views.
void MovieShowtimeListItem::touchesBegan_withEvent(const UITouchSet&, UIEvent*) {}
