/*
 * Shows a media selection group as a checkmark list and hands the result to a delegate. A tap
 * changes just the selection kept here; nothing is reported until doneButtonTapped compares it
 * with the option given at construction. Row 0 stands for no option, so an empty optional means
 * "Off" throughout, and selectionOptionAtIndexPath and rowIsSelected keep the row arithmetic in
 * one place.
 */
#include "AV/Views/QVSubtitlesViewController.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSLocale.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITableViewCell.h"
#include "Views/QVBackdropContentViewController.h"

namespace {

constexpr char kSubtitlesCellIdentifier[] = "QVSubtitlesViewController";

}  // namespace

// The original is copied before the argument is moved into the selected option. Members are
// initialized in declaration order, so swapping those two in the class would copy from a
// moved-from value.
QVSubtitlesViewController::QVSubtitlesViewController(AVMediaSelectionGroup group, std::optional<AVMediaSelectionOption> option)
    : selectionGroup_(std::move(group)), originalSelectionOption_(option), selectedSelectionOption_(std::move(option)) {}

void QVSubtitlesViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // In a navigation controller the rows start below the bar ("Off" is never hidden under it).
    setEdgesForExtendedLayout(UIRectEdgeNone);
    navigationItem()->setTitle(NSLocalizedString("SUBTITLES"));
    // Weak, because the controller owns the navigation item and, through it, this handler; a
    // strong pointer would close a cycle.
    std::weak_ptr<UIViewController> weak = sharedController();
    navigationItem()->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemDone, this, [weak](UIBarButtonItem&) {
        if (auto self = std::dynamic_pointer_cast<QVSubtitlesViewController>(weak.lock())) self->doneButtonTapped();
    }));
    tableView_ = std::make_shared<UITableView>(view()->bounds(), UITableViewStyleGrouped);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto self = std::dynamic_pointer_cast<QVSubtitlesViewController>(sharedController());
    tableView_->setDelegate(self);
    tableView_->setDataSource(self);
    view()->addSubview(tableView_);
}

void QVSubtitlesViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Looks through the whole chain of parents, since a navigation controller may sit between this
    // view and the backdrop container.
    for (auto parent = parentViewController(); parent; parent = parent->parentViewController()) {
        if (!std::dynamic_pointer_cast<QVBackdropContentViewController>(parent)) continue;
        // The backdrop's blur shows through.
        view()->setBackgroundColor(UIColor::clearColor());
        view()->setOpaque(false);
        if (tableView_) {
            tableView_->setBackgroundColor(UIColor::clearColor());
            tableView_->setOpaque(false);
        }
        break;
    }
}

int64_t QVSubtitlesViewController::tableView_numberOfRowsInSection(UITableView*, int64_t) {
    return static_cast<int64_t>(selectionGroup_.options.size()) + 1;
}

std::optional<AVMediaSelectionOption> QVSubtitlesViewController::selectionOptionAtIndexPath(const NSIndexPath& indexPath) const {
    // With 3 options, rows 1 to 3 give options 0 to 2, while row 0 and row 4 give an empty result.
    if (indexPath.row <= 0 || indexPath.row > static_cast<int64_t>(selectionGroup_.options.size())) return std::nullopt;
    return selectionGroup_.options[static_cast<size_t>(indexPath.row - 1)];
}

bool QVSubtitlesViewController::rowIsSelected(const NSIndexPath& indexPath) const {
    if (indexPath.row == 0) return !selectedSelectionOption_;
    // The first test matters because two empty optionals compare equal: without it, a row out of
    // range would look selected while "Off" is in force.
    return selectedSelectionOption_ && selectionOptionAtIndexPath(indexPath) == selectedSelectionOption_;
}

UITableViewCellRef QVSubtitlesViewController::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    UITableViewCellRef cell = tableView->dequeueReusableCellWithIdentifier(kSubtitlesCellIdentifier);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kSubtitlesCellIdentifier);
        cell->textLabel()->setBackgroundColor(UIColor::colorWithWhite_alpha(1, 0.6));
    }
    const auto option = selectionOptionAtIndexPath(indexPath);
    cell->textLabel()->setText(option ? option->displayNameWithLocaleIdentifier(NSLocale::currentLocaleIdentifier())
                                      : NSLocalizedString("Off"));
    // Set for reused cells as well, which may still carry the checkmark of another row.
    cell->setAccessoryType(rowIsSelected(indexPath) ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
    return cell;
}

void QVSubtitlesViewController::tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    // Must come before the loop, because rowIsSelected reads it. Rows off screen get their mark
    // when tableView_cellForRowAtIndexPath next supplies them.
    selectedSelectionOption_ = selectionOptionAtIndexPath(indexPath);
    for (const auto& cell : tableView->visibleCells()) {
        const auto path = tableView->indexPathForCell(cell.get());
        if (!path) continue;
        cell->setAccessoryType(rowIsSelected(*path) ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
    }
    tableView->deselectRowAtIndexPath_animated(indexPath, true);
}

// Opened with option A, picking B and then A again ends as a cancellation; picking "Off" reports
// an empty option. Closing the screen is left to the delegate.
void QVSubtitlesViewController::doneButtonTapped() {
    auto d = delegate();
    if (!d) return;
    // Off at opening never counts as unchanged: leaving it off still reports a choice of off.
    if (originalSelectionOption_ && originalSelectionOption_ == selectedSelectionOption_)
        d->subtitlesViewControllerDidCancel(*this);
    else
        d->subtitlesViewController_didSelectSelectionOption_inSelectionGroup(*this, selectedSelectionOption_, selectionGroup_);
}

void QVSubtitlesViewController::cancelButtonTapped() {
    if (auto d = delegate()) d->subtitlesViewControllerDidCancel(*this);
}
