/*
 * Creates the chart lists when the view loads, sends one request for their content and hands each
 * returned category to its list. The lists have to exist before the reply is handled, because a
 * category whose list is null is skipped. Segment titles and list controllers are matched by
 * position alone, and both a good and a failed reply end by refreshing the selected segment.
 */
#include "MostPopularViewController.h"

#include "AppDelegate_Shared.h"
#include "BasicDetails.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/ValueObject.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "PJFeatureManager.h"
#include "ThumbnailManager.h"
#include "UIKit/UIDeviceSettings.h"

OBJC_REGISTER_CLASS(MostPopularViewController, SegmentedControlContainerViewController);

namespace {

// Asked once by viewDidLoad, which makes the fourth list, and again by segmentItems, which adds
// its title. The two answers have to agree, or the title would stand for a null controller. No
// feature manager counts as off.
bool storeEnabled() {
    auto features = PJFeatureManager::sharedManager();
    return features && features->isBrivoStoreEnabled();
}

// A device that cannot say what it is counts as a phone.
bool isPhoneIdiom() {
    const UIUserInterfaceIdiom idiom = UIDeviceSettings::idiom();
    return idiom == UIUserInterfaceIdiomPhone || idiom == UIUserInterfaceIdiomUnspecified;
}

}  // namespace

MostPopularViewController::~MostPopularViewController() {
    // Registrations are kept under this object's address, which a later object may be given, so
    // they go before the memory does. The empty name covers every name.
    Manager::removeObserver_withName(this, "");
    NSRunLoop::mainRunLoop()->cancelPreviousPerformRequests(this);
}

MostPopularViewController::ChartRef MostPopularViewController::createViewController() {
    auto chart = std::make_shared<MovieSummaryCollectionViewController>();
    const auto& list = chart->collectionView();
    list->setOptions(list->options() | MovieSummaryCollectionViewOptionOrdinals);
    return chart;
}

void MostPopularViewController::viewDidLoad() {
    view()->setBackgroundColor(nullptr);
    mostPopular_ = createViewController();
    boxOffice_ = createViewController();
    rottenTomatoes_ = createViewController();
    if (storeEnabled()) {
        onBrivo_ = createViewController();
        const auto& list = onBrivo_->collectionView();
        // The cross-cast goes from the base pointer to the delegate interface; the controller must
        // already be owned by a shared_ptr here.
        list->setSelectionDelegate(std::dynamic_pointer_cast<MovieSummaryCollectionViewSelectionDelegate>(shared_from_this()));
        // XOR flips the bit where createViewController's OR sets one: the option ends up on when
        // the list starts with it off.
        list->setOptions(list->options() ^ MovieSummaryCollectionViewOptionOnBrivo);
    }
    ThumbnailManager::retrieveMostPopular(std::dynamic_pointer_cast<RetrieverInterface>(shared_from_this()));
    SegmentedControlContainerViewController::viewDidLoad();
}

std::vector<std::string> MostPopularViewController::segmentItems() {
    // The order here is the index order of viewControllerForSelectedIndex: popular 0, box office
    // 1, rating 2, store 3.
    std::vector<std::string> items{NSLocalizedString(isPhoneIdiom() ? "MostPopularTabTitlePopular" : "MostPopularTabTitlePopularPad"),
                                   NSLocalizedString("MostPopularTabTitleBoxOffice"), NSLocalizedString("MostPopularTabTitleRating")};
    if (storeEnabled()) items.push_back(NSLocalizedString("MostPopularTabTitleOnBrivo"));
    return items;
}

std::shared_ptr<UIViewController> MostPopularViewController::viewControllerForSelectedIndex(long index) {
    switch (index) {
        case 0: return mostPopular_;
        case 1: return boxOffice_;
        case 2: return rottenTomatoes_;
        // Index 3 lands here, and so does an index out of range such as -1; the result is null
        // with the store features off.
        default: return onBrivo_;
    }
}

void MostPopularViewController::retrieved(const NSNotification& notification) {
    if (notification.name() != ThumbnailManager::kMostPopularName) return;
    const Value charts = ValueObject::valueForObject(notification.object());
    // A failed fetch brings no chart at all. The lists would otherwise spin on for the rest of the
    // screen's life, with nothing coming: each says it could not be loaded instead, and rests.
    if (!charts.asArray() || charts.asArray()->empty()) {
        for (const ChartRef& chart : {mostPopular_, boxOffice_, rottenTomatoes_, onBrivo_}) {
            // The store list is null when its features were off at load time.
            if (!chart) continue;
            chart->loadingIndicator()->stopAnimating();
            const auto& list = chart->collectionView();
            list->setEmptyMessage(NSLocalizedString("ChartsLoadFailed"));
            list->setEmpty(true);
        }
        refreshSelection();
        return;
    }
    if (const auto* entries = charts.asArray()) {
        for (const Value& entry : *entries) {
            const auto category = entry["category"].asString();
            if (!category) continue;
            ChartRef chart = *category == kMostPopularCategory       ? mostPopular_
                             : *category == kBoxOfficeCategory       ? boxOffice_
                             : *category == kRottenTomatoesCategory  ? rottenTomatoes_
                             : *category == kOnBrivoCategory         ? onBrivo_
                                                                     : nullptr;
            // Skips both an unknown category and the store's category when there is no store list.
            if (!chart) continue;
            std::vector<std::shared_ptr<MovieSummary>> movies;
            // Elements that are not a MovieSummary are dropped. Missing content still reaches the
            // list, as an empty set of movies.
            if (const auto* content = entry["content"].asArray())
                for (const Value& element : *content)
                    if (auto movie = element.asObject<MovieSummary>()) movies.push_back(movie);
            chart->setMovieSummaries(movies);
        }
    }
    refreshSelection();
}

// Only the store list is given this object as its selection delegate, so a pick in the other lists
// does not come through here.
void MostPopularViewController::collectionView_didSelectMovie(MovieSummaryCollectionView*, const std::shared_ptr<MovieSummary>& movie) {
    if (!movie) return;
    NSLog("%@", movie->description());
    const auto& details = movie->details();
    auto delegate = AppDelegate_Shared::sharedDelegate();
    if (!details || !details->RodudIrl() || !delegate) return;
    delegate->openStoreUrl_withTitle(details->RodudIrl(), movie->title());
}
