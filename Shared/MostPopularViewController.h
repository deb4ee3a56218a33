#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MovieSummaryCollectionViewController.h"
#include "RetrieverInterface.h"
#include "SegmentedControlContainerViewController.h"

// The Top Charts tab: ranked movie lists behind a segmented control, the most popular trailers, the
// weekend box office, the top reviewed and, with the store features on, the store's top movies. One
// request fills every list; the selected one is installed when it arrives. A movie in the store list
// opens its store page (nothing when it has no store address); the others open the movie page.
// Main thread only.
class MostPopularViewController : public SegmentedControlContainerViewController,
                                  public MovieSummaryCollectionViewSelectionDelegate,
                                  public RetrieverInterface {
public:
    static constexpr const char* kMostPopularCategory = "Most Popular Trailers";
    static constexpr const char* kBoxOfficeCategory = "Weekend Box Office";
    static constexpr const char* kRottenTomatoesCategory = "Top Reviewed from Rotten Tomatoes";
    static constexpr const char* kOnBrivoCategory = "Brivo Top Movies";

    ~MostPopularViewController() override;

    using ChartRef = std::shared_ptr<MovieSummaryCollectionViewController>;
    const ChartRef& mostPopular() const { return mostPopular_; }
    const ChartRef& boxOffice() const { return boxOffice_; }
    const ChartRef& rottenTomatoes() const { return rottenTomatoes_; }
    // nullptr with the store features off.
    const ChartRef& onBrivo() const { return onBrivo_; }

    void viewDidLoad() override;
    std::vector<std::string> segmentItems() override;
    std::shared_ptr<UIViewController> viewControllerForSelectedIndex(long index) override;
    void retrieved(const NSNotification& notification) override;
    void collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                       const std::shared_ptr<MovieSummary>& movie) override;

protected:
    virtual ChartRef createViewController();

private:
    ChartRef mostPopular_, boxOffice_, rottenTomatoes_, onBrivo_;
};
