#pragma once

#include <memory>

#include "CalendarCollectionView.h"
#include "Foundation/NSDateFormatter.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UILabel.h"

// A date header of the phone's release calendar: the date between two hairlines.
class CalendarHeaderView : public UICollectionReusableView {
public:
    static constexpr CGFloat kHeight = 43;

    explicit CalendarHeaderView(CGRect frame = CGRectZero);
    // Read by name by the accessibility layer.
    const std::shared_ptr<UILabel>& label() const { return label_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIView> topLine_, bottomLine_;
};

// The phone's release calendar: movie rows under a header per date ("Fri Jun 5").
class CalendarCollectionView_iPhone : public CalendarCollectionView {
public:
    static constexpr const char* kHeaderIdentifier = "HeaderViewIdentifier";

    explicit CalendarCollectionView_iPhone(CGRect frame = CGRectZero);

    const std::shared_ptr<NSDateFormatter>& dateFormatter() const { return dateFormatter_; }
    // The list style gets a 5-point top inset in each section.
    void setStyle(MovieSummaryCollectionViewStyle style);

    std::optional<CGSize> collectionView_layout_referenceSizeForHeaderInSection(UICollectionView*, UICollectionViewLayout*,
                                                                                int64_t section) override;
    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView*,
                                                                                              const std::string& kind,
                                                                                              const NSIndexPath& path) override;

private:
    std::shared_ptr<NSDateFormatter> dateFormatter_;
};
