#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AsynchronousImageView.h"
#include "DatePickerView.h"
#include "NearLocationView.h"
#include "NoLocationViewController_iPad.h"
#include "ShowtimesForMovieService.h"
#include "ShowtimesView.h"
#include "TheaterMapView.h"
#include "UIKit/UISplitViewController.h"

class Movie;
class NSNotification;

// Where and when, beside the tablet's movie showtimes: the location bar (with its map), the day
// picker and the movie's poster, in one 290-point column.
class ShowtimesViewControllerLeftViewController : public UIViewController,
                                                  public NearLocationViewDelegate,
                                                  public TheaterMapViewDelegate {
public:
    explicit ShowtimesViewControllerLeftViewController(std::shared_ptr<Movie> movie);

    const std::shared_ptr<NearLocationView>& nearLocation() { return (void)view(), nearLocation_; }
    const std::shared_ptr<DatePickerView>& datePicker() { return (void)view(), datePicker_; }
    const std::shared_ptr<UIView>& separator() { return (void)view(), separator_; }
    const std::shared_ptr<AsynchronousImageView>& coverArt() { return (void)view(), coverArt_; }
    // The hairline along the right edge that parts the panes between the bars.
    const std::shared_ptr<UIView>& edge() { return (void)view(), edge_; }
    // The poster shown while the movie's own loads.
    static UIImageRef placeholder();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void wasDisclosed(CGFloat delta) override;
    // The theaters' showtimes are on the right: a theater on the map changes nothing here.
    void theaterSelected(const std::shared_ptr<Theater>&) override {}

    static constexpr CGFloat kColumnWidth = 290;

private:
    std::shared_ptr<Movie> movie_;
    std::shared_ptr<NearLocationView> nearLocation_;
    std::shared_ptr<DatePickerView> datePicker_;
    std::shared_ptr<UIView> separator_;
    std::shared_ptr<AsynchronousImageView> coverArt_;
    std::shared_ptr<UIView> edge_;
};

// The theaters that show the movie, beside where and when; the no-location prompt while no place
// is in use. Its insets keep the list clear of the bars and of the keyboard.
class ShowtimesViewControllerRightViewController : public NoLocationViewController_iPad {
public:
    explicit ShowtimesViewControllerRightViewController(std::shared_ptr<Movie> movie);
    ~ShowtimesViewControllerRightViewController() override;

    const std::shared_ptr<ShowtimesView>& showtimesView() { return (void)view(), showtimesView_; }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;
    void registerForKeyboardNotifications();
    void unregisterForKeyboardNotifications();
    void updateContentInsetsForKeyboardNotification_keyboardWasShown(const NSNotification& notification, bool shown);

private:
    std::shared_ptr<Movie> movie_;
    std::shared_ptr<ShowtimesView> showtimesView_;
};

// The Showtimes section of the tablet's movie page: a split view of where and when (left) and the
// theaters that show the movie on the chosen day (right). It fetches the theaters itself, again
// whenever the place or the day changes; a failed fetch says so and a tap asks again. A theater
// named by a deep link opens disclosed once it has been fetched (off the main thread: it may have
// to come from the network).
class ShowtimesViewController_iPad : public UISplitViewController, public UISplitViewControllerDelegate {
public:
    static std::shared_ptr<ShowtimesViewController_iPad> initWithMovie_andDisclosedTid(std::shared_ptr<Movie> movie,
                                                                                      std::optional<std::string> theaterUid);
    static std::shared_ptr<ShowtimesViewController_iPad> initWithMovie(std::shared_ptr<Movie> movie) {
        return initWithMovie_andDisclosedTid(std::move(movie), std::nullopt);
    }
    explicit ShowtimesViewController_iPad(std::shared_ptr<Movie> movie);

    const std::shared_ptr<Movie>& movie() const { return movie_; }
    const std::shared_ptr<ShowtimesForMovieService>& showtimesService() const { return showtimesService_; }
    const std::shared_ptr<ShowtimesViewControllerLeftViewController>& leftViewController() const { return left_; }
    const std::shared_ptr<ShowtimesViewControllerRightViewController>& rightViewController() const { return right_; }

    bool splitViewController_shouldHideViewController_inOrientation(UISplitViewController*, UIViewController*,
                                                                     UIInterfaceOrientation) override {
        return false;
    }

private:
    void start(std::optional<std::string> theaterUid);

    std::shared_ptr<Movie> movie_;
    std::shared_ptr<ShowtimesForMovieService> showtimesService_;
    std::shared_ptr<ShowtimesViewControllerLeftViewController> left_;
    std::shared_ptr<ShowtimesViewControllerRightViewController> right_;
};
