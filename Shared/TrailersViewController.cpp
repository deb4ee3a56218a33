/*
 * Drives a movie page from the request for its movie to the display of a chosen section.
 * startFetch() asks MovieManager for the uid, and the answer comes back through retrieved(), which
 * either stores the movie and calls movieDataLoaded() or takes the page off the navigation stack.
 * movieDataLoaded() fills the navigation bar, lets chooseSections() pick the segments, and ends in
 * one of the display hooks. The view callbacks run alongside: movieData_, viewIsAppearing_ and
 * needsPop_ let the fetch and the appearance finish in either order.
 */
#include "TrailersViewController.h"

#include "AppDelegate_Shared.h"
#include "Foundation/NSBundle.h"
#include "Foundation/ValueObject.h"
#include "Manager.h"
#include "Movie.h"
#include "MovieManager.h"
#include "ObjC/ObjCClass.h"
#include "PJActivityIndicatorUtil.h"
#include "PJFeatureManager.h"
#include "PJPlayerController.h"
#include "ShareUtil.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

OBJC_REGISTER_CLASS(TrailersViewController, UIViewController)
    .property("uid", [](const TrailersViewController& c) { return Value(c.uid()); })
    .property("movieData", [](const TrailersViewController& c) { return Value(c.movieData()); })
    .property("segmentedControl", [](const TrailersViewController& c) { return Value(c.segmentedControl()); });

TrailersViewController::TrailersViewController(std::string uid, TrailersViewSection section,
                                               std::optional<std::string> theaterUid)
    : uid_(std::move(uid)), initialSection_(section), shouldDiscloseTheaterUid_(std::move(theaterUid)) {}

TrailersViewController::~TrailersViewController() { Manager::removeObserver_withName(this, ""); }

void TrailersViewController::startFetch() {
    // shared_from_this() needs an owning shared_ptr, so this can't run from the constructor. The
    // cast reaches the class's second base while sharing the same ownership.
    MovieManager::retrieve_withUid(std::dynamic_pointer_cast<RetrieverInterface>(shared_from_this()), uid_);
}

void TrailersViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    loadingIndicator_ = PJActivityIndicatorUtil::centeredActivityIndicatorInView(view());
    // When the movie came before the view was loaded, retrieved() had no indicator to stop, so it
    // is stopped here.
    if (movieData_) loadingIndicator_->stopAnimating();
}

void TrailersViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    viewIsAppearing_ = true;
}

void TrailersViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    viewIsAppearing_ = false;
    // The trailer gets ready while the page shows, so that a tap on it plays at once.
    if (movieData_) PJPlayerController::sharedInstance()->prerollLatestTrailerForMovie(movieData_);
    // A failure that arrived during the appearance left its pop for this moment. The flag is
    // cleared first so that the pop happens once.
    if (needsPop_) {
        needsPop_ = false;
        if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
    }
}

void TrailersViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Made ready again when the page shows again.
    if (movieData_) PJPlayerController::sharedInstance()->cancelPrerollForMovie(movieData_);
}

void TrailersViewController::retrieved(const NSNotification& notification) {
    // Once a movie is held, later answers are dropped, so the page is built a single time.
    if (notification.name() != MovieManager::kMovieName || movieData_) return;
    auto movie = std::dynamic_pointer_cast<Movie>(notification.object());
    if (movie) {
        if (!movie->uid() || *movie->uid() != uid_) return;
    } else {
        // Every page waiting for a movie hears every failure: only its own takes it away.
        const auto asked = notification.userInfo()[MovieManager::kMovieUidKey].asString();
        // A failure that carries no uid can't be matched to a page and is ignored too.
        if (!asked || *asked != uid_) return;
    }
    // Reached only with this page's own answer, success or failure, after which it needs no more
    // of them.
    Manager::removeObserver_withName(this, MovieManager::kMovieName);
    if (!movie) {
        // Between viewWillAppear() and viewDidAppear() the pop is put off, so that it doesn't
        // start in the middle of the transition that brings the page in.
        if (viewIsAppearing_) {
            needsPop_ = true;
        } else if (auto navigation = navigationController()) {
            navigation->popViewControllerAnimated(true);
        }
        return;
    }
    // From here on the local pointer is empty; movieDataLoaded() reads the member, so the member
    // has to be set first.
    movieData_ = std::move(movie);
    movieDataLoaded();
    if (loadingIndicator_) loadingIndicator_->stopAnimating();
    // viewDidAppear() starts the preroll only for a movie it already has. This covers a movie that
    // arrives with the page in a window; otherwise the next appearance does it.
    if (view()->window()) PJPlayerController::sharedInstance()->prerollLatestTrailerForMovie(movieData_);
}

// Details always comes first when there are segments, and Related last. With related content but
// no showtimes the segments are Details and Related, so asking for Related selects 2 - 1 = 1; with
// both sections it selects 2. Asking for a section the movie lacks leaves index 0, Details.
TrailersViewController::SectionChoice TrailersViewController::chooseSections(bool hasShowtimes, bool hasRelated,
                                                                             TrailersViewSection initialSection) {
    SectionChoice choice;
    if (!hasShowtimes && !hasRelated) return choice;
    choice.segments.push_back(Section::Details);
    if (hasShowtimes) choice.segments.push_back(Section::Showtimes);
    if (hasRelated) choice.segments.push_back(Section::Related);
    if (hasShowtimes && initialSection == TrailersViewSectionShowtimes) choice.selectedIndex = 1;
    if (hasRelated &&
        (initialSection == TrailersViewSectionRelated || initialSection == TrailersViewSectionRelatedOpenStore))
        choice.selectedIndex = static_cast<long>(choice.segments.size()) - 1;
    return choice;
}

void TrailersViewController::movieDataLoaded() {
    const auto& movie = movieData_;
    navigationItem()->setTitle(movie->title());
    // The handler holds the page weakly: the page owns the button, and a strong pointer in the
    // handler would close a cycle that keeps both alive.
    shareButton_ = std::make_shared<UIBarButtonItem>(
        UIBarButtonSystemItemAction, this, [weak = weak_from_this()](UIBarButtonItem&) {
            if (auto self = std::static_pointer_cast<TrailersViewController>(weak.lock())) self->displayShare();
        });
    navigationItem()->setRightBarButtonItem(shareButton_);
    ShareUtil::loadShareImageForMovieAfterDelay(movie);

    const auto features = PJFeatureManager::sharedManager();
    // A section needs both the movie's data and its feature switch; either one missing removes the
    // segment.
    const bool hasShowtimes = movie->isInTheaters() && features->isTheaterEnabled();
    const bool hasRelated = !movie->relatedContent().empty() && features->isBrivoStoreEnabled();
    const SectionChoice choice = chooseSections(hasShowtimes, hasRelated, initialSection_);
    if (choice.segments.empty()) {
        displayDetails();
        return;
    }
    const auto bundle = NSBundle::mainBundle();
    std::vector<Value> titles;
    for (Section section : choice.segments) {
        const char* key = section == Section::Details     ? "TrailersViewTabTitleDetails"
                          : section == Section::Showtimes ? "TrailersViewTabTitleShowtimes"
                                                          : "TrailersViewTabTitleRelated";
        titles.emplace_back(bundle->localizedStringForKey_value_table(key));
    }
    // Titles and segments_ come from the same list in the same order, which lets onSegmentChange()
    // use the control's index directly. It must be stored before the call below.
    segments_ = choice.segments;
    segmentedControl_ = std::make_shared<UISegmentedControl>(titles);
    segmentedControl_->setSelectedSegmentIndex(choice.selectedIndex);
    segmentedControl_->addTarget_action_forControlEvents(
        this, "onSegmentChange",
        [weak = weak_from_this()](UIControl&, UIEvent*) {
            if (auto self = std::static_pointer_cast<TrailersViewController>(weak.lock())) self->onSegmentChange();
        },
        UIControlEventValueChanged);
    // In UIKit, selecting a segment from code sends no value-changed event, so the first section
    // is shown by a direct call.
    onSegmentChange();
    // Comes after the section is shown, so the store opens over it. A page with details only has
    // already returned above.
    if (initialSection_ == TrailersViewSectionRelatedOpenStore) {
        if (auto store = movie->getRodudIrl()) {
            if (auto delegate = AppDelegate_Shared::sharedDelegate()) delegate->openStoreUrl_withTitle(store, movie->title());
        }
    }
}

void TrailersViewController::onSegmentChange() {
    if (!segmentedControl_) return;
    const long index = segmentedControl_->selectedSegmentIndex();
    // UISegmentedControl reports a negative index when nothing is selected; the page then keeps
    // what it shows.
    if (index < 0 || index >= static_cast<long>(segments_.size())) return;
    switch (segments_[static_cast<size_t>(index)]) {
        case Section::Details: displayDetails(); break;
        case Section::Showtimes: displayShowtimes(); break;
        case Section::Related: displayRelated(); break;
    }
}
