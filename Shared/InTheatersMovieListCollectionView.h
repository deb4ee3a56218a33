#pragma once

#include <memory>

#include "DatePickerView.h"
#include "MovieSummaryCollectionView.h"
#include "NearLocationView.h"
#include "TheaterMapView.h"

// The in-theaters movie list: movie rows under a section header holding the location bar with its
// map, the day picker and a separator line at the header's bottom edge. The header's views are
// made once and moved into whichever header view is shown. Make it with
// MovieSummaryCollectionView::create<...>(frame), then connectHeader(). Main thread only.
class InTheatersMovieListCollectionView : public MovieSummaryCollectionView,
                                          public NearLocationViewDelegate,
                                          public TheaterMapViewDelegate {
public:
    explicit InTheatersMovieListCollectionView(CGRect frame = CGRectZero);
    // Makes this view the location bar's and the map's delegate (needs the view owned).
    void connectHeader();

    const std::shared_ptr<NearLocationView>& nearLocation() const { return nearLocation_; }
    const std::shared_ptr<DatePickerView>& datePicker() const { return datePicker_; }
    const std::shared_ptr<UIView>& separator() const { return separator_; }
    const UICollectionReusableViewRef& headerView() const { return headerView_; }

    // Puts the separator on the header's bottom edge.
    void updateSeparator();

    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView*,
                                                                                            const std::string& kind,
                                                                                            const NSIndexPath& path) override;
    std::optional<CGSize> collectionView_layout_referenceSizeForHeaderInSection(UICollectionView*, UICollectionViewLayout*,
                                                                                int64_t section) override;
    void collectionView_didEndDisplayingSupplementaryView_forElementOfKind_atIndexPath(UICollectionView*,
                                                                                       UICollectionReusableView* view,
                                                                                       const std::string&,
                                                                                       const NSIndexPath&) override;

    void wasDisclosed(CGFloat delta) override;
    // The movie list has no row per theater: a tapped dot does nothing.
    void theaterSelected(const std::shared_ptr<Theater>&) override {}

protected:
    // The picker 11 points under the bar, wherever the bar ends now.
    void placeDatePicker();

    std::shared_ptr<NearLocationView> nearLocation_;
    std::shared_ptr<DatePickerView> datePicker_;
    std::shared_ptr<UIView> separator_;
    UICollectionReusableViewRef headerView_;
};
