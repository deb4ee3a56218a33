#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CalendarSheetPopoverManager.h"
#include "MovieShowtimesCoordinator.h"
#include "MovieShowtimesKeyView.h"
#include "MovieSummaryCollectionView.h"
#include "ShowtimesMovieSummaryCollectionViewCell.h"

class Theater;

// The list of one theater's movies: one row per movie with its showtime timeline at this theater
// (every row on one time scale), an optional header view, and the showtimes legend as the footer.
// Remembers which rows are open, and the add-to-calendar popover on a tablet. Make it with
// MovieSummaryCollectionView::create<TheaterShowtimesCollectionView>(frame). Main thread only.
class TheaterShowtimesCollectionView : public MovieSummaryCollectionView,
                                       public ShowtimesMovieSummaryCollectionViewCellDelegate,
                                       public CalendarSheetPopoverManager {
public:
    using ShowingMap = std::map<std::string, std::vector<std::shared_ptr<MovieShowing>>>;

    explicit TheaterShowtimesCollectionView(CGRect frame = CGRectZero);

    const std::shared_ptr<Theater>& theater() const { return theater_; }
    // Also makes a new time scale for the theater at the list's width.
    void setTheater(std::shared_ptr<Theater> theater);
    const MovieShowtimesCoordinatorRef& showtimesCoordinator() const { return showtimesCoordinator_; }
    const ShowingMap& movieToShowingMap() const { return movieToShowingMap_; }
    void setMovieToShowingMap(ShowingMap map) { movieToShowingMap_ = std::move(map); }
    const std::map<std::string, bool>& theaterDisclosureMap() const { return theaterDisclosureMap_; }
    // Every row closed again (a new list of movies).
    void clearDisclosures() { theaterDisclosureMap_.clear(); }
    const std::shared_ptr<UIView>& headerView() const { return headerView_; }
    void setHeaderView(std::shared_ptr<UIView> view) { headerView_ = std::move(view); }
    const std::shared_ptr<MovieShowtimesKeyView>& showtimesKey() const { return showtimesKey_; }
    const std::shared_ptr<Showtime>& showtimeInCalendarSheet() const { return showtimeInCalendarSheet_; }
    const std::shared_ptr<UIPopoverController>& calendarSheetPopover() const { return calendarSheetPopover_; }

    bool isShowingCalendarSheetForShowtime() const;
    void repositionCalendarSheetPopoverIfNeeded();
    // The width each timeline gets.
    CGFloat timelineWidth() const;

    void setFrame(CGRect frame) override;
    CGFloat heightForMovieSummary(const MovieSummary* summary) override;

    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath) override;
    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView*,
                                                                                            const std::string& kind,
                                                                                            const NSIndexPath& path) override;
    std::optional<CGSize> collectionView_layout_referenceSizeForHeaderInSection(UICollectionView*, UICollectionViewLayout*,
                                                                                int64_t) override;
    std::optional<CGSize> collectionView_layout_referenceSizeForFooterInSection(UICollectionView*, UICollectionViewLayout*,
                                                                                int64_t) override;

    void showtimesDisclosedForCell(ShowtimesMovieSummaryCollectionViewCell& cell) override;
    void showtimeAddToCalendarTapped(MovieShowtimeListItem& item) override;
    void setShowtimeInCalendarSheet(std::shared_ptr<Showtime> showtime) override { showtimeInCalendarSheet_ = std::move(showtime); }
    void setCalendarSheetPopover(std::shared_ptr<UIPopoverController> popover) override { calendarSheetPopover_ = std::move(popover); }

    static constexpr double kDisclosureSeconds = 0.3;

private:
    std::vector<std::shared_ptr<MovieShowing>> showingsFor(const MovieSummary* summary) const;

    std::shared_ptr<Theater> theater_;
    MovieShowtimesCoordinatorRef showtimesCoordinator_;
    ShowingMap movieToShowingMap_;
    std::map<std::string, bool> theaterDisclosureMap_;
    std::shared_ptr<UIView> headerView_;
    std::shared_ptr<MovieShowtimesKeyView> showtimesKey_;
    std::shared_ptr<Showtime> showtimeInCalendarSheet_;
    std::shared_ptr<UIPopoverController> calendarSheetPopover_;
};
