#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PJActivityIndicatorView.h"
#include "RetrieverInterface.h"
#include "TrailersViewSection.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UIViewController.h"

class Movie;

// The movie page, whatever the device: fetches one movie by uid, puts its title and a share button in
// the navigation bar, and offers its sections (Details, and Showtimes and Related when the movie has
// them) in a segmented control. How a section is shown is the device pages' business (the display
// hooks). Pages are made by the device classes' create(), which also starts the fetch. Main thread
// only.
class TrailersViewController : public UIViewController, public RetrieverInterface {
public:
    // What a segment stands for: the choice of what to show goes by this, never by position alone.
    enum class Section { Details, Showtimes, Related };

    ~TrailersViewController() override;

    const std::string& uid() const { return uid_; }
    TrailersViewSection initialSection() const { return initialSection_; }
    const std::optional<std::string>& shouldDiscloseTheaterUid() const { return shouldDiscloseTheaterUid_; }
    const std::shared_ptr<Movie>& movieData() const { return movieData_; }
    const std::shared_ptr<PJActivityIndicatorView>& loadingIndicator() const { return loadingIndicator_; }
    // nil while the movie has not arrived, and for a movie with only its details.
    const std::shared_ptr<UISegmentedControl>& segmentedControl() const { return segmentedControl_; }
    // The sections the segments stand for, in order (empty without a control).
    const std::vector<Section>& segments() const { return segments_; }
    const std::shared_ptr<UIBarButtonItem>& shareButton() const { return shareButton_; }
    bool viewIsAppearing() const { return viewIsAppearing_; }
    bool needsPop() const { return needsPop_; }

    // Answers "Movie": the page's own movie builds it; the page's own failure takes it off the
    // navigation stack (at once, or once it has appeared); answers for other uids are ignored.
    void retrieved(const NSNotification& notification) override;
    // Shows the section of the selected segment.
    void onSegmentChange();

    virtual void displayDetails() {}
    virtual void displayShowtimes() {}
    virtual void displayRelated() {}
    virtual void displayShare() {}

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The segment titles' keys and the first segment for a movie's sections and the section asked for.
    struct SectionChoice {
        std::vector<Section> segments;  // empty: details only, no control
        long selectedIndex = 0;
    };
    static SectionChoice chooseSections(bool hasShowtimes, bool hasRelated, TrailersViewSection initialSection);

protected:
    TrailersViewController(std::string uid, TrailersViewSection section, std::optional<std::string> theaterUid);
    // Registers for the movie and starts its fetch (from the device classes' create()).
    void startFetch();
    // Builds the page once the movie is here: title, share button, share image, sections.
    virtual void movieDataLoaded();

private:
    std::string uid_;
    TrailersViewSection initialSection_;
    std::optional<std::string> shouldDiscloseTheaterUid_;
    std::shared_ptr<Movie> movieData_;
    std::shared_ptr<PJActivityIndicatorView> loadingIndicator_;
    std::shared_ptr<UISegmentedControl> segmentedControl_;
    std::vector<Section> segments_;
    std::shared_ptr<UIBarButtonItem> shareButton_;
    bool viewIsAppearing_ = false;
    bool needsPop_ = false;
};
