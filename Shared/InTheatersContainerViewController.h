#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "AllShowtimesService.h"
#include "InTheatersBaseMovieListViewController.h"
#include "InTheatersBaseTheaterListViewController.h"
#include "SegmentedControlContainerViewController.h"

class InTheatersContainerViewController;
class Theater;

// Hears a fetch of the In Theaters lists start and end (a spinner in a bar, say).
class InTheatersContainerViewControllerDelegate {
public:
    virtual ~InTheatersContainerViewControllerDelegate() = default;
    virtual void theaterContainerViewControllerDidStartLoading(InTheatersContainerViewController& container) = 0;
    virtual void theaterContainerViewControllerDidFinishLoading(InTheatersContainerViewController& container) = 0;
};

// The In Theaters tab's screen: the theaters near the place in use and the movies they show on
// the chosen day, two lists behind a segmented control, fed by one showtimes service that fetches
// again by itself whenever the place or the day changes. A failed fetch stops the lists' spinners
// and says so (a tap on the message asks again). The deep link to a theater's showtimes selects a theater here. Main thread only.
class InTheatersContainerViewController : public SegmentedControlContainerViewController,
                                          public InTheatersTheaterListViewControllerDelegate {
public:
    using Theaters = std::vector<std::shared_ptr<Theater>>;

    const std::shared_ptr<InTheatersBaseTheaterListViewController>& theaterViewController();
    const std::shared_ptr<InTheatersBaseMovieListViewController>& movieViewController();
    const std::shared_ptr<AllShowtimesService>& service() const { return service_; }
    bool isLoading() const { return loading_; }
    // A change (only a change) tells the delegate.
    void setLoading(bool loading);
    std::shared_ptr<InTheatersContainerViewControllerDelegate> containerDelegate() const { return containerDelegate_.lock(); }
    void setContainerDelegate(const std::shared_ptr<InTheatersContainerViewControllerDelegate>& d) { containerDelegate_ = d; }
    bool hasTheaters() { return theaterViewController()->hasTheaters(); }
    // The last fetch failed.
    bool loadFailed() const { return loadFailed_; }

    std::vector<std::string> segmentItems() override;
    std::shared_ptr<UIViewController> viewControllerForSelectedIndex(long index) override;
    void viewDidLoad() override;

    void updateTheaters(const std::optional<Theaters>& theaters);
    void updateMoviesWithTheaters(const std::optional<Theaters>& theaters);
    // The base does nothing; the device screens show the theater's showtimes.
    void theaterSelected(const std::shared_ptr<Theater>& theater) override;

protected:
    virtual std::shared_ptr<InTheatersBaseTheaterListViewController> createTheaterViewController();
    virtual std::shared_ptr<InTheatersBaseMovieListViewController> createMovieViewController();
    void setLoadFailed(bool failed);

private:
    std::shared_ptr<InTheatersBaseTheaterListViewController> theaterViewController_;
    std::shared_ptr<InTheatersBaseMovieListViewController> movieViewController_;
    std::shared_ptr<AllShowtimesService> service_;
    std::weak_ptr<InTheatersContainerViewControllerDelegate> containerDelegate_;
    bool loading_ = false;
    bool loadFailed_ = false;
};
