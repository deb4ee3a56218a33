#pragma once

#include <memory>

#include "UIKit/UILabel.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIView.h"

class Movie;

// The phone's Related section: the "available on" header and one row per store item, in a table that
// does not scroll; the view is exactly as tall as the rows plus the 37.5-point header band, so the
// page scrolls it as one piece.
class RelatedView_iPhone : public UIView, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr CGFloat kHeaderBand = 37.5;

    static std::shared_ptr<RelatedView_iPhone> initWithFrame_movie(CGRect frame, const std::shared_ptr<Movie>& movie);
    explicit RelatedView_iPhone(CGRect frame);

    const std::shared_ptr<Movie>& movie() const { return movie_; }
    const std::shared_ptr<UILabel>& headerLabel() const { return header_; }
    const std::shared_ptr<UITableView>& tableView() const { return table_; }

    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;
    CGFloat tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath&) override;

private:
    void build();

    std::shared_ptr<Movie> movie_;
    std::shared_ptr<UILabel> header_;
    std::shared_ptr<UITableView> table_;
};
