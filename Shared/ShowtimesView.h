#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CalendarSheetPopoverManager.h"
#include "MovieShowtimesCoordinator.h"
#include "MovieShowtimesKeyView.h"
#include "NoShowtimesView.h"
#include "PJActivityIndicatorView.h"
#include "ShowtimesLoadFailureLabel.h"
#include "Theater.h"
#include "TheaterTableViewCell.h"
#include "UIKit/UITableView.h"

class MovieSummary;

// The theaters that show one movie on the chosen day, a row each with the movie's showings as
// timelines on one time scale, and the legend under the last row. Before the theaters are known it
// shows a spinner (with a place in use), with no theater the no-showtimes message, after a failed
// fetch "ShowtimesLoadFailed" (a tap asks again). It remembers which theaters are open for its
// whole life, across new lists, and keeps an add-to-calendar popover on its showtime when it reloads.
// Make it with create() (it is its own data source and delegate). Main thread only.
class ShowtimesView : public UITableView,
                      public UITableViewDataSource,
                      public UITableViewDelegate,
                      public CalendarSheetPopoverManager,
                      public TheaterTableViewCellWithShowtimesDelegate {
public:
    template <class View = ShowtimesView, class... Args>
    static std::shared_ptr<View> create(Args&&... args) {
        auto view = std::make_shared<View>(std::forward<Args>(args)...);
        view->didCreate();
        return view;
    }
    ShowtimesView(CGRect frame, std::shared_ptr<MovieSummary> movie);
    // Run by create() once the view is owned by a shared_ptr: becomes its own data source and
    // delegate and shows its first state. Subclasses add what needs the owner, then call this.
    virtual void didCreate();

    const std::shared_ptr<MovieSummary>& movie() const { return movie_; }
    // nullopt: still being fetched; empty: no theater shows the movie.
    const std::optional<Theaters>& theaters() const { return theaters_; }
    void setTheaters(std::optional<Theaters> theaters);
    // A failed fetch: the spinner stops and the failure text shows until the next list (or the next
    // fetch's start) arrives; a tap on the text runs the handler.
    void setLoadFailed(bool failed);
    bool loadFailed() const { return loadFailure_ != nullptr; }
    void setRetryHandler(std::function<void()> handler) { retryHandler_ = std::move(handler); }
    const std::shared_ptr<ShowtimesLoadFailureLabel>& loadFailure() const { return loadFailure_; }

    const MovieShowtimesCoordinatorRef& showtimesCoordinator() const { return showtimesCoordinator_; }
    const std::map<std::string, bool>& theaterDisclosureMap() const { return theaterDisclosureMap_; }
    const std::shared_ptr<MovieShowtimesKeyView>& showtimesKey() const { return showtimesKey_; }
    const std::shared_ptr<NoShowtimesView>& noShowtimes() const { return noShowtimes_; }
    const std::shared_ptr<PJActivityIndicatorView>& loadingIndicator() const { return loadingIndicator_; }
    const std::shared_ptr<Showtime>& showtimeInCalendarSheet() const { return showtimeInCalendarSheet_; }
    const std::shared_ptr<UIPopoverController>& calendarSheetPopover() const { return calendarSheetPopover_; }

    // Rebuilds the scale, the footer and the message, and reloads.
    virtual void refresh();
    // The theater's row opens (now, or as soon as a list holds it); nullptr does nothing.
    void showtimesDisclosedForTheater(const std::shared_ptr<Theater>& theater);
    bool isShowingCalendarSheetForShowtime() const;
    void repositionCalendarSheetPopoverIfNeeded();
    virtual std::shared_ptr<Theater> theaterAtIndexPath(const std::optional<NSIndexPath>& path) const;
    virtual std::optional<NSIndexPath> indexPathForTheater(const Theater& theater) const;
    // The days a day picker beside this list offers: the next nine days for a movie released after
    // today (whatever the theaters), else the days of the showings found.
    void applyAvailableDaysToPicker(BaseDateView& picker) const;
    // The width each timeline gets.
    CGFloat timelineWidth() const { return frame().size.width - 2 * kInset; }

    void setFrame(CGRect frame) override;
    void layoutSubviews() override;

    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    CGFloat tableView_heightForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

    void showtimesDisclosedForCell(TheaterTableViewCellWithShowtimes& cell) override;
    void showtimeAddToCalendarTapped(MovieShowtimeListItem& item) override;
    void setShowtimeInCalendarSheet(std::shared_ptr<Showtime> showtime) override { showtimeInCalendarSheet_ = std::move(showtime); }
    void setCalendarSheetPopover(std::shared_ptr<UIPopoverController> popover) override { calendarSheetPopover_ = std::move(popover); }

    static constexpr CGFloat kInset = 15;
    static constexpr const char* kCellIdentifier = "Cell";

protected:
    // The showing rows' height (the theaters' rows; subclasses add their own first row).
    CGFloat theaterRowHeight(const Theater& theater) const;

private:
    std::shared_ptr<MovieSummary> movie_;
    std::optional<Theaters> theaters_;
    MovieShowtimesCoordinatorRef showtimesCoordinator_;
    std::map<std::string, bool> theaterDisclosureMap_;
    std::shared_ptr<MovieShowtimesKeyView> showtimesKey_;
    std::shared_ptr<NoShowtimesView> noShowtimes_;
    std::shared_ptr<PJActivityIndicatorView> loadingIndicator_;
    std::shared_ptr<ShowtimesLoadFailureLabel> loadFailure_;
    std::function<void()> retryHandler_;
    std::shared_ptr<Showtime> showtimeInCalendarSheet_;
    std::shared_ptr<UIPopoverController> calendarSheetPopover_;
};
