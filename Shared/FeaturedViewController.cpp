/*
 * Drives the featured screen: a grid of movies for the chosen genre, a slideshow above it for
 * "All", and a search overlay. setSelectedGenre starts a fetch and records the list name it
 * expects; the answers come back through retrieved, which sorts them by notification name into
 * slides, a movie lookup or the grid's list. Slide data is kept, because a tablet picks another
 * part of it after a rotation. loadView builds the views and registers the observers, and
 * stopObserving undoes the registrations. Search pauses the slideshow and resumes it once the
 * overlay has faded out.
 */
#include "FeaturedViewController.h"

#include "AppDelegate_Shared.h"
#include "Dispatch/Dispatch.h"
#include "FeaturedThumbnail.h"
#include "FilterInformation.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSURL.h"
#include "Foundation/ValueObject.h"
#include "MovieManager.h"
#include "MovieSummary.h"
#include "NavigationUtil.h"
#include "ObjC/ObjCClass.h"
#include "SearchBarUtil.h"
#include "ThumbnailManager.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIScreen.h"
#include "Views/QVBackdropContentViewController.h"

OBJC_REGISTER_CLASS(FeaturedViewController, MovieSummaryCollectionViewController)
    .property("selectedGenre", [](const FeaturedViewController& c) { return Value(c.selectedGenre()); })
    .property("isSearching", [](const FeaturedViewController& c) { return Value(c.isSearching()); });

namespace {

int kOnlineContext;  // its address tells our "isOnline" observation apart

constexpr int64_t kSearchBackdropStyle = 2030;
constexpr double kSearchFadeSeconds = 0.2;

// Accepts only the schemes http and https. Text that does not parse as a URL, or has no scheme,
// gives false.
bool isWebAddress(std::string_view address) {
    auto url = NSURL::URLWithString(address);
    const auto scheme = url ? url->scheme() : std::nullopt;
    return scheme && (*scheme == "http" || *scheme == "https");
}

// A value that is not an array gives an empty list, and elements of another type are skipped.
std::vector<std::shared_ptr<FeaturedThumbnail>> thumbnails(const Value& list) {
    std::vector<std::shared_ptr<FeaturedThumbnail>> items;
    if (const auto* elements = list.asArray())
        for (const Value& element : *elements)
            if (auto item = element.asObject<FeaturedThumbnail>()) items.push_back(item);
    return items;
}

// Always returns a list, empty when the value is not an array. The nullopt that setSelectedGenre
// passes to setMovieSummaries is thus distinct from an answer without movies.
std::optional<std::vector<std::shared_ptr<MovieSummary>>> summaries(const Value& list) {
    std::vector<std::shared_ptr<MovieSummary>> movies;
    if (const auto* elements = list.asArray())
        for (const Value& element : *elements)
            if (auto movie = element.asObject<MovieSummary>()) movies.push_back(movie);
    return movies;
}

}  // namespace

FeaturedViewController::FeaturedViewController() = default;

FeaturedViewController::~FeaturedViewController() { stopObserving(); }

// Ends three kinds of observation: retrievals under the manager's key, slide taps under this
// object, and the "isOnline" key path. They are keyed by the raw pointer, so the destructor must
// run this.
void FeaturedViewController::stopObserving() {
    NSNotificationCenter::defaultCenter()->removeObserver(Manager::observerKey(this));
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    // The delegate is held weakly and may be gone already. Resetting it afterwards keeps a second
    // call from removing the same key path observer twice.
    if (auto delegate = observedDelegate_.lock()) delegate->removeObserver_forKeyPath_context(this, "isOnline", &kOnlineContext);
    observedDelegate_.reset();
}

// Supplies the FeaturedCollectionView that the cast in featuredCollectionView depends on.
MovieSummaryCollectionViewRef FeaturedViewController::createCollectionView() {
    return MovieSummaryCollectionView::create<FeaturedCollectionView>(view()->bounds(), heightForFeaturedArea(),
                                                                      featuredAreaPlaceholderUrl());
}

std::shared_ptr<FeaturedCollectionView> FeaturedViewController::featuredCollectionView() {
    return std::dynamic_pointer_cast<FeaturedCollectionView>(collectionView());
}

void FeaturedViewController::loadView() {
    // The base class goes first: setSelectedGenre below already needs the collection view.
    MovieSummaryCollectionViewController::loadView();
    // Matches no real orientation, so the first slide data on a tablet is always applied.
    featuredOrientation_ = -1;
    setSelectedGenre("All");
    setAutomaticallyAdjustsScrollViewInsets(false);
    isSearching_ = false;

    searchBar_ = SearchBarUtil::createSearchBar_withPlaceholder(CGRectMake(5, 0, view()->bounds().size.width - 10, 30),
                                                                NSLocalizedString("FeaturedSearchPlaceHolder"));
    searchBar_->setDelegate(std::dynamic_pointer_cast<UISearchBarDelegate>(shared_from_this()));
    searchViewController_ = std::make_shared<SearchViewController>();
    searchViewController_->setDelegate(std::dynamic_pointer_cast<SearchViewControllerDelegate>(shared_from_this()));
    // The backdrop controller wraps the results controller, so displaySearch and dismissSearch
    // add, fade and remove only the wrapper.
    searchBackdropViewController_ = QVBackdropContentViewController::initWithContentViewController(searchViewController_);
    searchBackdropViewController_->setBackdropViewPrivateStyle(kSearchBackdropStyle);

    if (auto delegate = AppDelegate_Shared::sharedDelegate()) {
        // Both values are requested because the observer reacts only to a change from offline to
        // online.
        delegate->addObserver_forKeyPath_options_context(this, "isOnline",
                                                         NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld,
                                                         &kOnlineContext);
        observedDelegate_ = delegate;
    }
    std::weak_ptr<FeaturedViewController> weak = self();
    // The null object accepts taps from any slide view; the handler reads the movie from the
    // sender.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this,
        [weak](const NSNotification& notification) {
            if (auto s = weak.lock()) s->openTrailerFromSlideshow(notification);
        },
        kFeaturedSlideshowItemTappedNotification, nullptr);
    finishConstruction();
}

// An empty genre means "All". Choosing the current genre again is allowed and fetches anew, which
// the return of the connection relies on.
void FeaturedViewController::setSelectedGenre(const std::string& genre) {
    selectedGenre_ = genre.empty() ? "All" : genre;
    setTitle(FilterInformation::localizedStringForFilter(selectedGenre_));
    // Drops the previous genre's movies at once, so they don't stand under the new title while the
    // fetch runs.
    setMovieSummaries(std::nullopt);
    auto collection = featuredCollectionView();
    auto retriever = std::dynamic_pointer_cast<RetrieverInterface>(shared_from_this());
    if (selectedGenre_ == "All") {
        collection->showFeaturedArea();
        // The expected name is set before the fetch starts. If the user moves from "Exclusive" to
        // "All" before the first answer arrives, that answer no longer matches in retrieved and
        // its list is ignored.
        expectedListName_ = ThumbnailManager::kJustAddedName;
        ThumbnailManager::retrieveFeatured(retriever);
        // Replaces the filter's own title set above; only "All" carries the general one.
        setTitle(NSLocalizedString("Trailers"));
    } else if (selectedGenre_ == "Exclusive") {
        collection->hideFeaturedArea();
        expectedListName_ = ThumbnailManager::kExclusiveName;
        ThumbnailManager::retrieveExclusive(retriever);
    } else {
        collection->hideFeaturedArea();
        // The genre is part of the name, so late answers for two different genres can't be
        // confused.
        expectedListName_ = std::string(ThumbnailManager::kGenrePrefix) + selectedGenre_;
        ThumbnailManager::retrieveGenre_withGenre(retriever, selectedGenre_);
    }
}

// Receives the answers to the fetches started here. The name alone decides the handling, and a
// name that matches nothing only has its observer removed.
void FeaturedViewController::retrieved(const NSNotification& notification) {
    const std::string name = notification.name();
    const Value answer = ValueObject::valueForObject(notification.object());
    if (name == ThumbnailManager::kFeaturedName) {
        // Kept whole, since on a tablet it holds a list for each of two layouts and a rotation
        // needs the other one.
        featuredData_ = answer;
        setFeaturedDataForInterfaceOrrientation();
    } else if (name == MovieManager::kMovieIdName) {
        if (answer.isDictionary()) {
            // A movie id wins over a web address: the trailer opens directly, and the browser is
            // offered only when no id was found.
            if (const auto uid = answer["movieId"].asString()) {
                NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(
                    std::string(*uid), defaultSection(), navigationController(), true);
            } else if (const auto webUrl = answer["webUrl"].asString(); webUrl && isWebAddress(*webUrl)) {
                // The parameter joins an existing query with "&" and starts one with "?"
                // otherwise: an address ending in "?a=1" gets "&forceweb=1", one without a query
                // gets "?forceweb=1".
                const std::string forced = std::string(*webUrl) + (webUrl->find('?') != std::string::npos ? "&" : "?") + "forceweb=1";
                auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(
                    NSLocalizedString("ViewInSafariAlertTitle"), NSLocalizedString("ViewInSafariMessage"), UIAlertControllerStyleAlert);
                // The handler keeps its own copy of the address, because it runs long after this
                // method has returned. Nothing opens unless the user picks this action.
                alert->addAction(UIAlertAction::actionWithTitle_style_handler(
                    NSLocalizedString("ViewInSafariTitle"), UIAlertActionStyleDefault, [forced](UIAlertAction&) {
                        if (auto url = NSURL::URLWithString(forced)) UIApplication::sharedApplication()->openURL(url);
                    }));
                alert->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("Cancel"), UIAlertActionStyleCancel, nullptr));
                presentViewController_animated_completion(alert, true, nullptr);
            }
        }
    } else if (name == expectedListName_) {
        // A failed fetch is posted with no list: the screen says so and rests, as the other tabs
        // do, rather than stay blank under a stopped spinner.
        const bool failed = !answer.asArray();
        collectionView()->setEmptyMessage(failed ? NSLocalizedString("FeaturedLoadFailed") : std::string());
        setMovieSummaries(summaries(answer));
        if (failed) loadingIndicator()->stopAnimating();
    }
    // An observer serves one answer. This also runs for outdated lists, so they leave no
    // registration behind.
    Manager::removeObserver_withName(this, name);
}

void FeaturedViewController::setFeaturedDataForInterfaceOrrientation() {
    auto collection = featuredCollectionView();
    // The height is set before the data and on every call, even when the slides themselves stay as
    // they are.
    collection->setFeaturedAreaHeight(heightForFeaturedArea());
    const UIUserInterfaceIdiom idiom = UIDeviceSettings::idiom();
    if (idiom == UIUserInterfaceIdiomPhone || idiom == UIUserInterfaceIdiomUnspecified) {
        // Here the data is one flat list of slides; on a tablet it is a list of lists.
        collection->setFeaturedAreaData(thumbnails(featuredData_));
        return;
    }
    // Other idioms, such as a TV, get no slides from here.
    if (idiom != UIUserInterfaceIdiomPad) return;
    const UIInterfaceOrientation orientation = interfaceOrientation();
    const auto* lists = featuredData_.asArray();
    // An unchanged orientation is left alone, so returning to the screen does not put the
    // slideshow back at its first slide. The orientation is recorded only once the lists exist; a
    // call made before the answer arrives therefore doesn't use up the first load.
    if (orientation == featuredOrientation_ || !lists) return;
    featuredOrientation_ = orientation;
    const bool landscape = orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
    // List 0 serves both landscape orientations, list 1 everything else. If the chosen list is
    // missing, an empty one is passed on.
    const size_t index = landscape ? 0 : 1;
    collection->setFeaturedAreaData(index < lists->size() ? thumbnails((*lists)[index]) : std::vector<std::shared_ptr<FeaturedThumbnail>>{});
}

void FeaturedViewController::viewWillAppear(bool animated) {
    MovieSummaryCollectionViewController::viewWillAppear(animated);
    std::weak_ptr<FeaturedViewController> weak = self();
    // Deferred to the next turn of the main queue, after the current appearance call has returned.
    // The weak reference lets the screen go away in between.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto s = weak.lock()) s->setFeaturedDataForInterfaceOrrientation();
    });
}

void FeaturedViewController::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    MovieSummaryCollectionViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
    // Hidden for the length of the rotation, because the slides and the height still belong to the
    // old orientation.
    featuredCollectionView()->hideFeatureSlideshowWithDuration(duration);
}

void FeaturedViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    MovieSummaryCollectionViewController::didRotateFromInterfaceOrientation(from);
    // The new orientation's slides are loaded before the slideshow is shown again.
    setFeaturedDataForInterfaceOrrientation();
    featuredCollectionView()->presentFeatureSlideshow();
}

void FeaturedViewController::observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                                             const Value& change, void* context) {
    // The address of kOnlineContext marks our own registration; changes observed by the base class
    // must be passed on to it.
    if (context != &kOnlineContext) {
        MovieSummaryCollectionViewController::observeValueForKeyPath_ofObject_change_context(keyPath, object, change, context);
        return;
    }
    const bool was = change["old"].boolValue();
    const bool now = change["new"].boolValue();
    // Fetches again only when the connection has come back and the grid is empty, so movies
    // already on screen are not cleared by a brief loss of connection.
    if (!was && now && featuredCollectionView()->movieSummaries().empty()) setSelectedGenre(selectedGenre_);
}

void FeaturedViewController::openTrailerFromSlideshow(const NSNotification& notification) {
    auto object = notification.object();
    // The select button posts a null object when the slideshow has no views.
    if (!object) return;
    const auto uid = object->valueForKeyIfPresent("uid");
    // A slide that names no movie has no string here, and its tap does nothing.
    if (uid && uid->asString()) openTrailerWithUID(std::string(*uid->asString()));
}

TrailersViewSection FeaturedViewController::defaultSection() { return collectionView()->defaultSection(); }

void FeaturedViewController::openTrailerWithUID(const std::string& uid) { openTrailerWithUID_toSection(uid, defaultSection()); }

void FeaturedViewController::openTrailerWithUID_toSection(const std::string& uid, TrailersViewSection section) {
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(uid, section, navigationController(), true);
}

// Opens the showtimes section whatever the default section is, since the theater to disclose
// belongs there.
void FeaturedViewController::openTrailerWithUID_andDiscloseTheater(const std::string& uid, const std::string& theaterId) {
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController_withTheaterId(
        uid, TrailersViewSectionShowtimes, navigationController(), true, theaterId);
}

// Looks up the movie behind a web address. The answer reaches retrieved under kMovieIdName and
// either opens a trailer or offers the browser; other schemes are dropped before any request.
void FeaturedViewController::openTrailerWithWebUrl(const std::string& webUrl) {
    if (!isWebAddress(webUrl)) return;
    MovieManager::retrieve_forWebUrl(std::dynamic_pointer_cast<RetrieverInterface>(shared_from_this()), webUrl);
}

void FeaturedViewController::displaySearch() {
    if (isSearching_) return;
    // The search controllers are made in loadView, so a search requested before the screen was
    // shown must load it first.
    loadViewIfNeeded();
    isSearching_ = true;
    featuredCollectionView()->featuredSlideshow()->pause();
    // The results cover the featured grid: a screen reader reads them, not what lies under them.
    featuredCollectionView()->setAccessibilityElementsHidden(true);
    // The overlay joins the hierarchy before its alpha is set to 0, and then fades in over 0.2
    // seconds.
    ViewContainmentUtil::addChildViewController_toParrent(searchBackdropViewController_, self());
    const auto backdrop = searchBackdropViewController_->view();
    backdrop->setAlpha(0);
    std::weak_ptr<UIView> weak = backdrop;
    UIView::animateWithDuration_animations(kSearchFadeSeconds, [weak] {
        if (auto v = weak.lock()) v->setAlpha(1);
    });
}

void FeaturedViewController::dismissSearch() {
    if (!isSearching_) return;
    // Cleared before the fade, so a second call while it runs returns at once.
    isSearching_ = false;
    const auto backdrop = searchBackdropViewController_->view();
    backdrop->setAlpha(1);
    std::weak_ptr<FeaturedViewController> weak = self();
    std::weak_ptr<UIView> weakBackdrop = backdrop;
    UIView::animateWithDuration_animations_completion(
        kSearchFadeSeconds,
        [weakBackdrop] {
            if (auto v = weakBackdrop.lock()) v->setAlpha(0);
        },
        [weak](bool) {
            auto s = weak.lock();
            if (!s) return;
            ViewContainmentUtil::removeChildViewController_fromParent(s->searchBackdropViewController_, s);
            s->featuredCollectionView()->setAccessibilityElementsHidden(false);
            s->searchViewController_->setSearchTerm(std::nullopt);
            s->searchBar_->setText("");
            // Has an effect only while the slideshow is in a window; otherwise its hold starts
            // when it enters one.
            s->featuredCollectionView()->featuredSlideshow()->resume();
            s->searchBar_->resignFirstResponder();
        });
}

// The search bar reports to this screen, but the results controller does the searching, so both
// bar events are handed on unchanged.
void FeaturedViewController::searchBar_textDidChange(UISearchBar* bar, const std::string& text) {
    searchViewController()->searchBar_textDidChange(bar, text);
}

void FeaturedViewController::searchBarSearchButtonClicked(UISearchBar* bar) {
    searchViewController()->searchBarSearchButtonClicked(bar);
}
