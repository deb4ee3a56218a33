#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Foundation/NSOperationQueue.h"
#include "MovieSummaryCollectionViewController.h"
#include "RetrieverInterface.h"
#include "SearchViewControllerDelegate.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISearchBar.h"

// The search overlay: the movies matching what the user types in the host's search bar, on a clear
// background so the host's blur shows through. The term is the text trimmed of spaces and line
// breaks at its ends. A search starts 0.3 s after the last change of the term (typing restarts the
// wait); the requests go one at a time through a serial queue, and a newer search cancels the queued
// ones. The old results stay 0.3 s before the spinner replaces them. An answer replaces the list (on
// black); one with no movies shows "nothing found" on the blur. A request that failed is no answer:
// the spinner stays until the term changes. With no term the list is cleared and a tap on the overlay
// closes it. Answers for an older term are still
// shown (the term shown is remembered, so pressing Search for the current term shows the spinner at
// once). Main thread only, apart from the queued request.
class SearchViewController : public MovieSummaryCollectionViewController,
                             public RetrieverInterface,
                             public UISearchBarDelegate {
public:
    static constexpr double kSearchDelaySeconds = 0.3;
    static constexpr double kSpinnerDelaySeconds = 0.3;

    SearchViewController();
    ~SearchViewController() override;

    std::shared_ptr<SearchViewControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<SearchViewControllerDelegate>& d) { delegate_ = d; }

    std::optional<std::string> searchTerm() const;
    // Stores the term, trimmed (nothing left: no term), and (re)schedules the search.
    void setSearchTerm(std::optional<std::string> term);
    const std::optional<std::string>& searchTermForResultsShown() const { return searchTermForResultsShown_; }
    const std::shared_ptr<NSOperationQueue>& serialQueue() const { return serialQueue_; }
    const std::shared_ptr<UITapGestureRecognizer>& tapRecognizer() { loadViewIfNeeded(); return tapRecognizer_; }
    const std::shared_ptr<UILabel>& noResultsLabel() { loadViewIfNeeded(); return noResultsLabel_; }

    void tap();
    void performSearch();
    void showLoadingForSearchDelayed();
    void cancelShowLoadingForSearchDelayed();
    void showLoadingForSearch();
    // A list (nil: none) or, for an empty one, the no-results message.
    void setMovieSummaries(const std::optional<std::vector<std::shared_ptr<MovieSummary>>>& summaries);
    virtual UIFontRef noResultsLabelFont() const { return nullptr; }

    void retrieved(const NSNotification& notification) override;
    void searchBar_textDidChange(UISearchBar* bar, const std::string& text) override;
    void searchBarSearchButtonClicked(UISearchBar* bar) override;
    void collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                       const std::shared_ptr<MovieSummary>& movie) override;
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    std::shared_ptr<SearchViewController> self() {
        return std::static_pointer_cast<SearchViewController>(shared_from_this());
    }

    std::weak_ptr<SearchViewControllerDelegate> delegate_;
    mutable std::mutex termMutex_;  // the queued request reads the term off the main thread
    std::optional<std::string> searchTerm_;
    std::optional<std::string> searchTermForResultsShown_;
    std::shared_ptr<NSOperationQueue> serialQueue_;
    std::shared_ptr<UITapGestureRecognizer> tapRecognizer_;
    std::shared_ptr<UILabel> noResultsLabel_;
    bool noResultsShown_ = false;  // an empty answer is on screen
};
