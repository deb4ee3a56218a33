#pragma once

#include <memory>

#include "DatePickerView.h"
#include "NearLocationView.h"
#include "NoLocationView.h"
#include "ShowtimesForMovieService.h"
#include "ShowtimesView.h"
#include "TheaterMapView.h"

class UINavigationController;

// The showtimes section of the phone's movie page: the location bar (with its map), the day picker
// and the no-location prompt as the first row, then the theaters. It fetches its own theaters (again
// whenever the place or the day changes), never scrolls (the page does: its height follows its
// content, at least kMinimumHeight), and a theater's row pushes that theater's page.
class ShowtimesView_iPhone : public ShowtimesView, public NearLocationViewDelegate, public TheaterMapViewDelegate {
public:
    ShowtimesView_iPhone(CGRect frame, std::shared_ptr<MovieSummary> movie);
    void didCreate() override;

    const std::shared_ptr<ShowtimesForMovieService>& showtimesService() const { return showtimesService_; }
    const std::shared_ptr<NearLocationView>& nearLocation() const { return nearLocation_; }
    const std::shared_ptr<DatePickerView>& datePicker() const { return datePicker_; }
    const std::shared_ptr<NoLocationView>& noLocation() const { return noLocation_; }
    std::shared_ptr<UINavigationController> navController() const { return navController_.lock(); }
    void setNavController(const std::shared_ptr<UINavigationController>& navigation) { navController_ = navigation; }

    void refresh() override;
    void setContentSize(CGSize size) override;
    std::shared_ptr<Theater> theaterAtIndexPath(const std::optional<NSIndexPath>& path) const override;
    std::optional<NSIndexPath> indexPathForTheater(const Theater& theater) const override;

    int64_t tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    CGFloat tableView_heightForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    void tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

    void wasDisclosed(CGFloat delta) override;
    // A theater chosen on the map: its row comes to the top.
    void theaterSelected(const std::shared_ptr<Theater>& theater) override;

    static constexpr CGFloat kMinimumHeight = 401;

private:
    std::shared_ptr<ShowtimesForMovieService> showtimesService_;
    std::shared_ptr<NearLocationView> nearLocation_;
    std::shared_ptr<DatePickerView> datePicker_;
    std::shared_ptr<NoLocationView> noLocation_;
    std::weak_ptr<UINavigationController> navController_;
};
