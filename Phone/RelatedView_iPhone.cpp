/*
 * Shows a movie's related items as a fully laid out table under a header. initWithFrame_movie
 * stores the movie and then calls build, which makes this object the table's data source and
 * delegate, loads the rows and resizes the view to fit them. The table asks for its rows during
 * build, so the movie must be in place before it.
 */
#include "RelatedView_iPhone.h"

#include "Foundation/NSBundle.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "RelatedContentTableViewCell.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"

OBJC_REGISTER_CLASS(RelatedView_iPhone, UIView);

namespace {
constexpr const char* kCellIdentifier = "Cell";
}  // namespace

RelatedView_iPhone::RelatedView_iPhone(CGRect frame) : UIView(frame) {}

std::shared_ptr<RelatedView_iPhone> RelatedView_iPhone::initWithFrame_movie(CGRect frame, const std::shared_ptr<Movie>& movie) {
    // build calls shared_from_this, which works only once a shared_ptr owns the view, so that step
    // cannot move into the constructor.
    auto view = std::make_shared<RelatedView_iPhone>(frame);
    view->movie_ = movie;
    view->build();
    return view;
}

void RelatedView_iPhone::build() {
    const CGFloat width = frame().size.width;
    header_ = std::make_shared<UILabel>(CGRectMake(15, 15, 290, 13));
    header_->setText(NSBundle::mainBundle()->localizedStringForKey_value_table("AvailableOnBrivo", "", ""));
    header_->setTextColor(UIColor_PJTheme::colorForMainText());
    header_->setFont(UIFont::systemFontOfSize(18));
    addSubview(header_);

    table_ = std::make_shared<UITableView>(CGRectMake(0, kHeaderBand, width, frame().size.height));
    auto self = std::static_pointer_cast<RelatedView_iPhone>(shared_from_this());
    table_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    table_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    table_->setScrollEnabled(false);
    table_->setSeparatorColor(UIColor_PJTheme::colorForSeparator());
    table_->setSeparatorInset(UIEdgeInsets{0, 89, 0, 0});
    table_->registerClass_forCellReuseIdentifier<RelatedContentTableViewCell>(kCellIdentifier);
    addSubview(table_);
    table_->reloadData();
    // The layout pass makes the table work out its rows now, so that the content size read below
    // is up to date.
    table_->layoutIfNeeded();

    // As tall as the rows: the page's table scrolls this view as one row.
    const CGFloat rows = table_->contentSize().height;
    // Three rows of height h give a table of 3h and a view of 3h + 37.5. Without a movie there are
    // no rows to add to the header band.
    CGRect f = frame();
    f.size.height = rows + kHeaderBand;
    setFrame(f);
    table_->setFrame(CGRectMake(0, kHeaderBand, width, rows));
}

int64_t RelatedView_iPhone::tableView_numberOfRowsInSection(UITableView*, int64_t) {
    return movie_ ? static_cast<int64_t>(movie_->relatedContent().size()) : 0;
}

UITableViewCellRef RelatedView_iPhone::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<RelatedContentTableViewCell>(
        tableView->dequeueReusableCellWithIdentifier_forIndexPath(kCellIdentifier, indexPath));
    // movie_ is not checked here because the row count is 0 without a movie, so the table asks for
    // no cell.
    const auto& items = movie_->relatedContent();
    if (cell && indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < items.size())
        cell->related()->setContent(items[static_cast<size_t>(indexPath.row)]);
    return cell;
}

CGFloat RelatedView_iPhone::tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath&) {
    return RelatedContentTableViewCell::height();
}
