/*
 * Runs the phone's featured screen, whose navigation bar has two states: browsing, with genre and
 * search buttons, and searching, with the search field and a cancel button. setupNavBar() rebuilds
 * the bar from isSearching(), so it is called after loading and after each change of the search
 * state. Genres are picked in a presented controller that gets this one as its delegate and
 * reports back through genreChosen().
 */
#include "FeaturedViewController_iPhone.h"

#include "AppDelegate_Shared.h"
#include "AppSettings.h"
#include "FeaturedCollectionView_iPhone.h"
#include "Foundation/NSBundle.h"
#include "GenreSelectionViewController.h"
#include "ObjC/AssociatedObjects.h"
#include "ObjC/ObjCClass.h"
#include "ThumbnailManager.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "Views/QVBackdropContentViewController.h"

OBJC_REGISTER_CLASS(FeaturedViewController_iPhone, FeaturedViewController);

const void* FeaturedViewController_iPhone::identificationKey() {
    // The key is the address of this static, unique and constant for the whole run; the value
    // stored there does not matter.
    static const char key = 0;
    return &key;
}

std::shared_ptr<const NSURL> FeaturedViewController_iPhone::featuredAreaPlaceholderUrl() const {
    auto delegate = AppDelegate_Shared::sharedDelegate();
    // Without a shared delegate the standard image is chosen.
    const bool retina = delegate && delegate->isRetinaDisplay();
    return NSURL::URLWithString(AppSettings::contentHostRoot() + (retina ? "/iosdata/images/showcase/firstshowcase-iphoneretina.jpg"
                                                                         : "/iosdata/images/showcase/firstshowcase-iphone.jpg"));
}

MovieSummaryCollectionViewRef FeaturedViewController_iPhone::createCollectionView() {
    return MovieSummaryCollectionView::create<FeaturedCollectionView_iPhone>(view()->bounds(), heightForFeaturedArea(),
                                                                             featuredAreaPlaceholderUrl());
}

void FeaturedViewController_iPhone::viewDidLoad() {
    FeaturedViewController::viewDidLoad();
    setupNavBar();
}

void FeaturedViewController_iPhone::setupNavBar() {
    const auto& item = navigationItem();
    // All three places are emptied first, so that nothing from the other state stays behind:
    // searching, for example, sets no left button.
    item->setLeftBarButtonItem(nullptr);
    item->setTitleView(nullptr);
    item->setRightBarButtonItem(nullptr);
    // The buttons' handlers hold the controller weakly. The controller owns its navigation item
    // and so the buttons, and a strong reference would form a cycle that keeps it alive.
    std::weak_ptr<FeaturedViewController_iPhone> weak = std::static_pointer_cast<FeaturedViewController_iPhone>(self());
    if (isSearching()) {
        item->setTitleView(searchBar());
        item->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemCancel, this, [weak](UIBarButtonItem&) {
            if (auto s = weak.lock()) s->dismissSearch();
        }));
        // The search state ends here, so the genre and search buttons are added only while
        // browsing.
        return;
    }
    item->setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(
        NSBundle::mainBundle()->localizedStringForKey_value_table("Genres", "", ""), UIBarButtonItemStylePlain, this,
        [weak](UIBarButtonItem&) {
            if (auto s = weak.lock()) s->showGenres();
        }));
    auto search = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemSearch, this, [weak](UIBarButtonItem&) {
        if (auto s = weak.lock()) s->displaySearch();
    });
    // Until the accessibility layer names items itself, the identification rides along on the item.
    objc_setAssociatedObject(search.get(), identificationKey(), Value(std::string("Search")));
    item->setRightBarButtonItem(search);
}

void FeaturedViewController_iPhone::showGenres() {
    presentViewController_animated_completion(
        GenreSelectionViewController::controllerForiPhoneWithSelectedGenre_andGenres_andDelegate(
            selectedGenre(), ThumbnailManager::retrieveFilters(), std::dynamic_pointer_cast<GenreViewDelegate>(self())),
        true, nullptr);
}

void FeaturedViewController_iPhone::genreChosen(const std::string& genre) { setSelectedGenre(genre); }

void FeaturedViewController_iPhone::displaySearch() {
    // The base class goes first because setupNavBar() reads isSearching() to decide what to show.
    FeaturedViewController::displaySearch();
    setupNavBar();
    // Focus comes last, once the search bar has been placed in the navigation bar as its title
    // view.
    searchBar()->becomeFirstResponder();
}

void FeaturedViewController_iPhone::dismissSearch() {
    // The same order as in displaySearch(): the state changes first, then the bar is rebuilt from
    // it.
    FeaturedViewController::dismissSearch();
    setupNavBar();
}

void FeaturedViewController_iPhone::dismissSearchBarKeyboard() {
    // Outside a search the search bar is not in the navigation bar, so this and
    // presentSearchBarKeyboard() do nothing then.
    if (isSearching()) searchBar()->resignFirstResponder();
}

void FeaturedViewController_iPhone::presentSearchBarKeyboard() {
    if (isSearching()) searchBar()->becomeFirstResponder();
}
