#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FeaturedCollectionView.h"
#include "MovieSummaryCollectionViewController.h"
#include "RetrieverInterface.h"
#include "SearchViewController.h"
#include "TrailersViewSection.h"
#include "UIKit/UISearchBar.h"

class AppDelegate_Shared;
class QVBackdropContentViewController;

// The Featured tab's screen: with "All" the slideshow heads a grid of just-added movies; "Exclusive"
// or a genre hides the slideshow and lists those movies. The search overlay (a search controller on a
// blurred backdrop) covers the screen while searching. It is also the entry point of deep links and
// notification openings: it opens movie pages on its navigation controller, returning to the root
// first. The device classes give the navigation bar, the genre picker and the featured area's size.
//
// The screen is built when its view loads (the first tab's view loads at launch): the first requests
// go out then, and it observes the application delegate's "isOnline" (a reconnect with an empty list
// asks again) and slideshow taps until it goes away. Each genre change empties the list and asks
// once; an answer is taken only under the result name the screen asked for last, so a late answer
// for a previous genre is dropped. Main thread only.
class FeaturedViewController : public MovieSummaryCollectionViewController,
                               public RetrieverInterface,
                               public UISearchBarDelegate,
                               public SearchViewControllerDelegate {
public:
    FeaturedViewController();
    ~FeaturedViewController() override;

    const std::string& selectedGenre() const { return selectedGenre_; }
    // Empties the list, shows or hides the slideshow and asks for the genre's list ("All" when empty).
    void setSelectedGenre(const std::string& genre);
    // The result name the screen waits for (the list of the genre asked last).
    const std::string& expectedListName() const { return expectedListName_; }
    const Value& featuredData() const { return featuredData_; }
    int64_t featuredOrientation() const { return featuredOrientation_; }
    bool isSearching() const { return isSearching_; }
    const std::shared_ptr<UISearchBar>& searchBar() { loadViewIfNeeded(); return searchBar_; }
    const std::shared_ptr<SearchViewController>& searchViewController() { loadViewIfNeeded(); return searchViewController_; }
    const std::shared_ptr<QVBackdropContentViewController>& searchBackdropViewController() {
        loadViewIfNeeded();
        return searchBackdropViewController_;
    }
    std::shared_ptr<FeaturedCollectionView> featuredCollectionView();

    // Height of the slideshow area in points and the placeholder image's address (device hooks).
    virtual CGFloat heightForFeaturedArea() const { return 0; }
    virtual std::shared_ptr<const NSURL> featuredAreaPlaceholderUrl() const { return nullptr; }

    void openTrailerFromSlideshow(const NSNotification& notification);
    void openTrailerWithUID(const std::string& uid);
    void openTrailerWithUID_toSection(const std::string& uid, TrailersViewSection section);
    // The movie page at its showtimes with that theater disclosed.
    void openTrailerWithUID_andDiscloseTheater(const std::string& uid, const std::string& theaterId);
    // Asks the content host for the movie of a web page; its page opens when the answer names one,
    // otherwise the user is offered the page in the browser (http and https pages only).
    void openTrailerWithWebUrl(const std::string& webUrl);
    // The section a movie opens at: the list's.
    TrailersViewSection defaultSection();

    virtual void displaySearch();
    void dismissSearch() override;
    void setFeaturedDataForInterfaceOrrientation();

    void retrieved(const NSNotification& notification) override;
    void searchBar_textDidChange(UISearchBar* bar, const std::string& text) override;
    void searchBarSearchButtonClicked(UISearchBar* bar) override;
    void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object, const Value& change,
                                                        void* context) override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

protected:
    MovieSummaryCollectionViewRef createCollectionView() override;
    // Device hook: the navigation bar for the search state.
    virtual void setupNavBar() {}
    // Device hook, after the shared construction.
    virtual void finishConstruction() {}
    std::shared_ptr<FeaturedViewController> self() {
        return std::static_pointer_cast<FeaturedViewController>(shared_from_this());
    }

private:
    void stopObserving();

    std::string selectedGenre_;
    std::string expectedListName_;
    Value featuredData_;
    int64_t featuredOrientation_ = -1;
    bool isSearching_ = false;
    std::weak_ptr<AppDelegate_Shared> observedDelegate_;  // whose "isOnline" is observed
    std::shared_ptr<UISearchBar> searchBar_;
    std::shared_ptr<SearchViewController> searchViewController_;
    std::shared_ptr<QVBackdropContentViewController> searchBackdropViewController_;
};
