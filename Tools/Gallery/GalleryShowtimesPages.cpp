/*
 * Builds the gallery's showtimes pages from invented data. Each builder makes a Page, which gives
 * it a scroll view and a running y, places its pieces at y and moves y past them; when the Page
 * goes out of scope, the final y becomes the scroll height. The chosen day and the place live in
 * the shared LocationDateManager, not in a page, so Page puts the day back to today before
 * anything reads it. What must outlive a builder goes into c.keep. appendShowtimesPages ties the
 * builders to named states.
 */
#include <cmath>

#include "CoreLocation/CLPlacemark.h"
#include "DatePickerView.h"
#include "EventKit/EKEvent.h"
#include "EventKit/EKEventStore.h"
#include "EventKitUI/EKEventEditViewController.h"
#include "Foundation/NSCalendar.h"
#include "Gallery/GalleryPages.h"
#include "LocationDateManager.h"
#include "MovieShowtimesKeyView.h"
#include "MovieShowtimesView.h"
#include "MovieSummary.h"
#include "NoShowtimesView.h"
#include "ShowtimeEventEditViewController.h"
#include "BasicDetails.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIOpenFailureAlert.h"
#include "UIKit/UIScrollView.h"
#include "Utilities/QVGeometry.h"

// The showtimes pieces of the application on their own dark page: timeline rows closed and
// disclosed with the legend under them, the no-showtimes message, the legend's two layouts and the
// date picker. The showtimes are placed around the present moment, so the "now" fill and the three
// colours show whenever the page is built.

namespace {

// Lives on the stack of one builder and is gone when the builder returns, so nothing that runs
// later, such as an action or a cleanup, may refer to it. The views stay behind in the content
// view.
struct Page {
    GalleryPageContext& c;
    // The width left between two equal margins: content 320 wide on a phone gives 320 - 2 * 15 =
    // 290.
    CGFloat margin, width;
    std::shared_ptr<UIScrollView> scroll;
    // Top of the next piece, in the scroll view's coordinates. add, text and hairline leave it
    // alone, so whoever places a piece must also move y, or the next piece lands on top of it.
    CGFloat y = 18;

    explicit Page(GalleryPageContext& context)
        : c(context), margin(context.tablet ? 48 : 15),
          width(context.content->bounds().size.width - 2 * (context.tablet ? 48 : 15)) {
        c.content->setBackgroundColor(UIColor_PJTheme::backgroundColor());
        scroll = std::make_shared<UIScrollView>(c.content->bounds());
        scroll->setBackgroundColor(UIColor_PJTheme::backgroundColor());
        c.content->addSubview(scroll);
        // The chosen day is today, so the elapsed part of today shows.
        if (!chosenDayIsToday()) LocationDateManager::sharedInstance()->setDate(LocationDateManager::dateAsOnlyDay(NSDate::date()));
    }
    // The height is known only when the builder has placed its last piece, so it is set here, with
    // 20 points of space under that piece. A builder has to leave y below everything it added, or
    // the end can't be scrolled to.
    ~Page() { scroll->setContentSize(CGSizeMake(scroll->bounds().size.width, y + 20)); }

    static bool chosenDayIsToday() { return LocationDateManager::sharedInstance()->isDateToday(); }

    // Goes into the scroll view and not into the content view, so that the piece scrolls with the
    // others.
    void add(const std::shared_ptr<UIView>& view) { scroll->addSubview(view); }
    // Adds the label at once and returns it, so a caller can still adjust it, as buildDatePickers
    // does to get two lines.
    std::shared_ptr<UILabel> text(const std::string& string, CGRect frame, UIFontRef font, UIColorRef color) {
        auto label = std::make_shared<UILabel>(frame);
        label->setText(string);
        label->setFont(std::move(font));
        label->setTextColor(std::move(color));
        label->setBackgroundColor(UIColor::clearColor());
        add(label);
        return label;
    }
    // A small heading over a group.
    void caption(const std::string& string) {
        text(string, CGRectMake(margin, y, width, 14), UIFont::boldSystemFontOfSize(11), UIColor_PJTheme::colorForSubtitleText());
        y += 22;
    }
    // Starts at the left margin and runs to the right edge of the content: margin + (width +
    // margin) is the full content width. It doesn't move y, so the row below measures from the
    // line itself.
    void hairline() {
        auto line = std::make_shared<UIView>(CGRectMake(margin, y, width + margin, QVRoundToPixel(0.5)));
        line->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
        add(line);
    }
};

// ---- sample theaters: one film, showtimes placed around now ----

constexpr int32_t kRuntimeMinutes = 142;

// Now, rounded down to five minutes, moved by some minutes.
NSDate minutesFromNow(int minutes) {
    // Rounding is in steps of 300 seconds: 1000 becomes 900, and with 15 minutes added the result
    // is 1800. The clock is read on each call, so two calls on either side of a five-minute mark
    // are a further five minutes apart.
    const double now = NSDate::date().timeIntervalSinceReferenceDate();
    return NSDate(std::floor(now / 300) * 300 + minutes * 60.0);
}

// The format is both the note on the showing and the end of its uid, so the formats within one
// theater must differ.
struct SampleShowing {
    const char* format;
    bool closedCaptioning;
    std::vector<std::pair<int, bool>> times;  // minutes from now, bargain
};

// All showings of the theater share one summary, and with it one runtime; they differ in format,
// captions and times.
std::shared_ptr<Theater> sampleTheater(const std::string& name, const std::string& partnerCode, const std::vector<SampleShowing>& showings) {
    auto details = std::make_shared<BasicDetails>();
    details->setRuntimeMinutes(kRuntimeMinutes);
    auto summary = std::make_shared<MovieSummary>();
    summary->setTitle("The Lighthouse Keeper");
    summary->setDetails(details);
    std::vector<std::shared_ptr<MovieShowing>> all;
    for (const auto& s : showings) {
        auto showing = std::make_shared<MovieShowing>();
        showing->setUid(name + s.format);
        showing->setSummary(summary);
        showing->setSpecialNotes(s.format);
        showing->setClosedCaptioning(s.closedCaptioning);
        showing->setAa_code(partnerCode);
        showing->setFandango_id("184711");
        std::vector<std::shared_ptr<Showtime>> times;
        for (const auto& [minutes, bargain] : s.times) {
            auto time = std::make_shared<Showtime>();
            time->setTime(minutesFromNow(minutes));
            time->setIsBargain(bargain);
            // Linked both ways: the time knows its showing, and the showing lists the time once
            // the loop is done.
            time->setShowing(showing);
            times.push_back(time);
        }
        showing->setTimes(times);
        all.push_back(showing);
    }
    auto theater = std::make_shared<Theater>();
    theater->setUid(name);
    theater->setName(name);
    auto showingsOfDay = std::make_shared<MovieShowings>();
    showingsOfDay->setShowings(all);
    theater->setNowShowing(showingsOfDay);
    return theater;
}

// Offsets are in minutes from now, and with a film of 142 minutes they decide what is over. The
// first IMAX showing began 165 minutes ago and ended about 23 minutes ago; the Digital one from
// 100 minutes ago still has about 42 to run; the one at 15 has yet to begin.
Theaters sampleTheaters(bool twoFormatsOnly) {
    std::vector<SampleShowing> rialto = {
        {"IMAX 3D", true, {{-165, false}, {15, false}, {185, false}, {355, false}, {525, false}}},
        {"Digital", false, {{-100, false}, {-15, false}, {60, true}, {230, false}, {400, false}}},
        {"3D", false, {{120, false}, {300, false}, {470, false}}},
    };
    // Drops the 3D showing because it is last in the list; a format added after it would be
    // dropped in its place.
    if (twoFormatsOnly) rialto.pop_back();
    return {sampleTheater("Rialto Cinemas Elmwood", "AAQVK", rialto),
            sampleTheater("Grand Lake Theatre", "", {{"Digital", false, {{-130, false}, {35, true}, {205, false}, {375, false}}}})};
}

// A theater's row as a list shows it: name and address, then its timelines.
std::shared_ptr<MovieShowtimesView> theaterRow(Page& page, const Theater& theater, const std::string& address,
                                               const MovieShowtimesCoordinatorRef& coordinator, bool disclosed) {
    // All offsets below count from the y of this line: name at 12, address at 31, timelines at 48.
    // y itself moves only at the end.
    page.hairline();
    page.text(theater.name(), CGRectMake(page.margin, page.y + 12, page.width, 18), UIFont::boldSystemFontOfSize(15),
              UIColor_PJTheme::theaterTitleLabelColor());
    page.text(address, CGRectMake(page.margin, page.y + 31, page.width, 14), UIFont::systemFontOfSize(11),
              UIColor_PJTheme::colorForSubtitleText());
    auto rows = std::make_shared<MovieShowtimesView>(CGPointMake(page.margin, page.y + 48),
                                                     theater.nowShowing()->sortedShowings(), coordinator);
    page.add(rows);
    rows->setDisclosed(disclosed);
    // The frame is read after setDisclosed, so that the height belongs to the state being shown.
    // Reading it earlier could put the next row over a disclosed one.
    page.y = CGRectGetMaxY(rows->frame()) + (disclosed ? 18 : 10);
    return rows;
}

// Keeps the height the key view gives itself and sets only its place and width. The frame begins
// 15 points left of the margin, the same 15 that is passed as the inset, and ends at the right
// edge of the text column: on a phone with margin 15 it starts at 0, on a tablet with margin 48 at
// 33.
void legend(Page& page) {
    auto key = std::make_shared<MovieShowtimesKeyView>(page.c.tablet ? MovieShowtimesKeyView::kLayoutInset
                                                                     : MovieShowtimesKeyView::kLayoutCentred,
                                                       15);
    key->setFrame(CGRectMake(page.margin - 15, page.y, page.width + 15, key->frame().size.height));
    page.add(key);
    page.y += key->frame().size.height;
}

void buildTimelines(GalleryPageContext& c, bool disclosed) {
    Page page(c);
    // Only the disclosed state on a phone goes without the third format; the other cases show all
    // three.
    const Theaters theaters = sampleTheaters(disclosed && !c.tablet);
    // One coordinator, made from both theaters and the page's width, serves both rows, which puts
    // their timelines on one scale. A coordinator for each row would lose that.
    auto coordinator = std::make_shared<MovieShowtimesCoordinator>(theaters, static_cast<float>(page.width));
    c.keep.emplace_back(coordinator);
    page.caption(disclosed ? "THE FIRST THEATER'S TIMELINES, DISCLOSED" : "TIMELINES ON ONE SCALE (TAP TO DISCLOSE)");
    theaterRow(page, *theaters[0], "2966 College Avenue, Berkeley, CA · 1.2 mi", coordinator, disclosed);
    // The second theater stays closed in both states, so the disclosed page shows the two forms
    // together.
    theaterRow(page, *theaters[1], "3200 Grand Avenue, Oakland, CA · 4.8 mi", coordinator, false);
    legend(page);
}

void buildNoShowtimes(GalleryPageContext& c) {
    Page page(c);
    CLPlacemark::Fields place;
    place.locality = "Springfield";
    // Set before the message view is made and updated, so that the place is there when the text is
    // put together.
    LocationDateManager::sharedInstance()->setPlacemark(std::make_shared<CLPlacemark>(nullptr, place));
    page.caption("NO THEATER SHOWS THE MOVIE ON THE CHOSEN DAY");
    auto picker = std::make_shared<DatePickerView>(CGRectMake(page.margin, page.y, std::min<CGFloat>(page.width, 290), 25));
    page.add(picker);
    picker->setDates(DatePickerView::futureDates());
    // The picker's 25 points and 15 of space.
    page.y += 40;
    auto message = std::make_shared<NoShowtimesView>(CGRectMake(page.margin, page.y, page.width, 50));
    page.add(message);
    message->update();
    page.y += 60;
}

// Shows both layouts whatever the device, with the frame arithmetic of legend().
void buildLegends(GalleryPageContext& c) {
    Page page(c);
    page.caption("CENTRED (PHONE LISTS)");
    auto centred = std::make_shared<MovieShowtimesKeyView>(MovieShowtimesKeyView::kLayoutCentred, 15);
    centred->setFrame(CGRectMake(page.margin - 15, page.y, page.width + 15, centred->frame().size.height));
    page.add(centred);
    page.y += centred->frame().size.height + 24;
    page.caption("FROM THE INSET (TABLET PANES)");
    auto inset = std::make_shared<MovieShowtimesKeyView>(MovieShowtimesKeyView::kLayoutInset, 15);
    inset->setFrame(CGRectMake(page.margin - 15, page.y, page.width + 15, inset->frame().size.height));
    page.add(inset);
    page.y += inset->frame().size.height;
}

// Local midnight a number of days from today.
NSDate dayFromToday(int days) {
    // Adds calendar days and not blocks of 24 hours, because a day on which the clocks change is
    // 23 or 25 hours long. If the calendar gives no date, the result is today.
    return LocationDateManager::dateAsOnlyDay(
        NSCalendar::currentCalendar()->dateByAddingUnit_value_toDate_options(NSCalendarUnitDay, days, NSDate::date(), 0).value_or(NSDate::date()));
}

void buildDatePickers(GalleryPageContext& c, int chosenDay) {
    Page page(c);
    // Has to come after the Page is made, since its constructor sets the day back to today, and
    // before the pickers, which show the chosen day.
    LocationDateManager::sharedInstance()->setDate(dayFromToday(chosenDay));
    // Each row is one case for the picker. The second leaves out day 3, so there is a gap between
    // available days; the third has no dates, which leaves the chosen day alone.
    const struct {
        const char* caption;
        std::vector<NSDate> dates;
        CGFloat width;
    } pickers[] = {
        {"THEATER LISTS: THE NEXT NINE DAYS", DatePickerView::futureDates(), 290},
        {"A MOVIE'S SHOWING DAYS", {dayFromToday(0), dayFromToday(1), dayFromToday(2), dayFromToday(4), dayFromToday(5)}, 290},
        {"NO DAY AVAILABLE BUT THE CHOSEN ONE", {}, 290},
        {"THE FULL WIDTH OF THE PAGE", DatePickerView::futureDates(), page.width},
    };
    for (const auto& p : pickers) {
        page.caption(p.caption);
        // The fixed 290 gives way to the page's width where the page is narrower.
        auto picker = std::make_shared<DatePickerView>(CGRectMake(page.margin, page.y, std::min(p.width, page.width), 25));
        page.add(picker);
        picker->setDates(p.dates);
        page.y += 25 + 26;
    }
    page.text("The chosen day in the tint, available days in grey, the others dimmed. Tap a day to choose it.",
              CGRectMake(page.margin, page.y, page.width, 32), UIFont::systemFontOfSize(11), UIColor_PJTheme::colorForSubtitleText())
        ->setNumberOfLines(2);
    page.y += 40;
    // Leave the shared day as the other pages expect it.
    c.keep.emplace_back(std::shared_ptr<void>(nullptr, [](void*) {
        // A shared_ptr made from a null pointer and a deleter still calls the deleter, which a
        // unique_ptr would not. So this runs when c.keep lets go of the entry, and today is worked
        // out at that moment, not when the page was built.
        LocationDateManager::sharedInstance()->setDate(LocationDateManager::dateAsOnlyDay(NSDate::date()));
    }));
}

// The editor a showtime is added to the calendar with, as the user fills it in; and the alert it
// shows over itself when the calendar could not be saved, what the user typed kept beneath.
struct EventEditorPage {
    std::shared_ptr<ShowtimeEventEditViewController> editor;
    // The alert is presented by the editor and isn't part of the page's own views, so it is
    // dismissed here, without animation, before the editor is released.
    ~EventEditorPage() {
        if (editor->presentedViewController()) editor->dismissViewControllerAnimated_completion(false);
    }
};

void buildEventEditor(GalleryPageContext& c, bool saveFailed) {
    auto event = std::make_shared<EKEvent>();
    event->setTitle("Copper Harbor");
    event->setLocation("Grand Lake Theatre, 3200 Grand Ave");
    // Counted from the fixed snapshot date and not from now, so the editor shows the same times on
    // each run: from 9 to 11 hours after it, a two-hour event.
    event->setStartDate(NSDate::dateWithTimeIntervalSinceReferenceDate(kGallerySnapshotDate + 9 * 3600));
    event->setEndDate(NSDate::dateWithTimeIntervalSinceReferenceDate(kGallerySnapshotDate + 11 * 3600));
    auto editor = std::make_shared<ShowtimeEventEditViewController>();
    editor->navigationBar()->setBarStyle(UIBarStyleDefault);
    editor->view()->setTintColor(UIColor_PJTheme::colorForSeparator());
    editor->setEventStore(std::make_shared<EKEventStore>());
    editor->setEvent(event);
    // Full screen on a phone; on a tablet the size of the popover it shows in.
    const CGRect bounds = c.content->bounds();
    const CGSize size = c.tablet ? CGSizeMake(320, 480) : bounds.size;
    // Centred across the content: on a tablet 768 wide, x is (768 - 320) / 2 = 224. On a phone the
    // size is that of the bounds, so x and y are 0.
    editor->view()->setFrame(CGRectMake((bounds.size.width - size.width) / 2, c.tablet ? 60 : 0, size.width, size.height));
    c.content->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0.16, 0.2, 0.3, 1));
    c.content->addSubview(editor->view());
    // Lays the editor out before the alert may come up over it.
    editor->view()->layoutIfNeeded();
    if (saveFailed) {
        UIOpenFailureAlert::present(EKEventEditViewController::kCannotSaveTitle,
                                    "The calendar file could not be read: Input/output error.", editor);
    }
    auto page = std::make_shared<EventEditorPage>();
    page->editor = editor;
    c.keep.emplace_back(page);
}

}  // namespace

void appendShowtimesPages(std::vector<GalleryPage>& pages) {
    auto s = [](std::string name, std::function<void(GalleryPageContext&)> build) {
        return GalleryState{std::move(name), std::move(build)};
    };
    // The array is const, so its pages are copied into the list, after the pages already there.
    const GalleryPage showtimesPages[] = {
        {"timelines", "Showtime timelines",
         {s("closed", [](auto& c) { buildTimelines(c, false); }), s("disclosed", [](auto& c) { buildTimelines(c, true); }),
          s("no-showtimes", [](auto& c) { buildNoShowtimes(c); })}},
        {"legend", "Showtimes legend", {s("layouts", [](auto& c) { buildLegends(c); })}},
        {"datepicker", "Date picker",
         {s("today", [](auto& c) { buildDatePickers(c, 0); }), s("later-day", [](auto& c) { buildDatePickers(c, 2); })}},
        {"eventeditor", "Adding a showtime to the calendar",
         {s("editing", [](auto& c) { buildEventEditor(c, false); }), s("cannot-save", [](auto& c) { buildEventEditor(c, true); })}},
    };
    pages.insert(pages.end(), std::begin(showtimesPages), std::end(showtimesPages));
}
