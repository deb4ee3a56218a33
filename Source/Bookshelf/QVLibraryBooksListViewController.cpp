/*
 * Shows a data source's items in a table above a bottom sorting bar. Rows are built from the data
 * source, taps go to the delegate, and the delegate's answers decide which rows are drawn as
 * chosen. Reported changes become one batch of table updates, while a move made by the user ends
 * in a full reload instead. At most one row offers a Delete button, and deleteOffer_ is shared by
 * cell building, swipes, taps and scrolling. The table exists only between loadView and
 * releaseViews, so code that can run outside that span tests tableView_ first.
 */
#include "Bookshelf/QVLibraryBooksListViewController.h"

#include <algorithm>
#include <cmath>

#include "Foundation/NSBundle.h"
#include "Foundation/NSOperationQueue.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UIBarView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITableViewCell.h"
#include "Utilities/UIImage+QVAdditions.h"

// Gives null with no data source or for a row outside the total item count; the delete paths read
// null as nothing to delete.
NSManagedObjectRef QVLibraryBooksListViewController::assetAtIndexPath(const NSIndexPath& path) const {
    const auto& ds = dataSource();
    if (!ds || path.row < 0 || path.row >= static_cast<int64_t>(ds->allObjects().size())) return nullptr;
    return ds->objectAtIndexPath(path);
}

// The notification blocks hold the controller only weakly, but their registrations would stay in
// the center if they were not removed here.
QVLibraryBooksListViewController::~QVLibraryBooksListViewController() { stopObservingKeyboard(); }

void QVLibraryBooksListViewController::loadView() {
    auto root = std::make_shared<QVLibraryBooksListView>(CGRectMake(0, 0, 320, 480));
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableView_ = std::make_shared<UITableView>(root->bounds());
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // This is null unless a shared_ptr already owns the controller, and the table would then get
    // neither delegate nor data source. The view must therefore not be loaded from a constructor.
    auto self = std::dynamic_pointer_cast<QVLibraryBooksListViewController>(weak_from_this().lock());
    tableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    tableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    // UITableView ignores taps while editing by default, and edit mode is when rows are chosen.
    tableView_->setAllowsSelectionDuringEditing(true);
    root->addSubview(tableView_);
    sortingToolbar_ = std::make_shared<QVToolbar>(tableView_->bounds());
    sortingToolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    sortingToolbar_->setBottom(true);
    // A hairline above the bar sets it off from the rows over it, as a toolbar's edge is.
    sortingToolbar_->setShadowImage(UIImage_QVAdditions::colorSliceImageWithColor_height(
        UIBarView::hairlineColor(), static_cast<float>(UIBarView::hairlineWidth())));
    root->addSubview(sortingToolbar_);
    if (swipeGestureRecognizers().empty()) setupSwipeGestureRecognizers(tableView_.get());
    // Covers a toolbar made before the table existed; later changes reach the table through
    // setEmbeddedToolbarItems.
    if (embeddedToolbar_) tableView_->setTableHeaderView(embeddedToolbar_);
    setView(root);
    // Has to follow setView, because updateFrames returns at once while no view is loaded.
    updateFrames();
}

// The bar takes its fitted height and the table the rest, so the bar covers no rows. In a view 480
// points high with a 44-point bar, the table is 436 high and the bar starts at 436.
void QVLibraryBooksListViewController::updateFrames() {
    if (!isViewLoaded() || !sortingToolbar_) return;
    sortingToolbar_->sizeToFit();
    const CGRect b = viewIfLoaded()->bounds();
    const CGFloat H = sortingToolbar_->frame().size.height;
    sortingToolbar_->setFrame(CGRectMake(b.origin.x, b.size.height - H, b.size.width, H));
    tableView_->setFrame(CGRectMake(b.origin.x, b.origin.y, b.size.width, b.size.height - H));
}

void QVLibraryBooksListViewController::viewWillAppear(bool animated) {
    QVLibraryBooksViewController::viewWillAppear(animated);
    updateFrames();
    if (!tableView_) return;
    tableView_->reloadData();
    // The rows' heights, and so the content's, are known once the table has laid them out.
    tableView_->layoutIfNeeded();
    // The offset kept by viewWillDisappear; (0, 0) counts as nothing saved.
    CGPoint saved = oldContentOffset();
    if (saved.x != 0 || saved.y != 0) {
        // M is the furthest the table can scroll. With 1000 points of content in a 400-point table
        // M is 600, so a saved 700 becomes 600. If the content has shrunk to 300, M is -100 and
        // the offset becomes 0.
        const CGFloat M = tableView_->contentSize().height - tableView_->bounds().size.height;
        if (saved.y > 0 && M < saved.y) saved.y = std::max<CGFloat>(M, 0);
        // With nothing to restore, the first appearance starts at contentOffsetForTop, but only
        // when the rows overflow the table. The mark is set only when this happens, so a list that
        // is still short leaves the step for a later appearance.
        tableView_->setContentOffset(saved);
    } else if (!repeatAppearance() && embeddedToolbar() && tableView_->contentSize().height > tableView_->bounds().size.height) {
        tableView_->setContentOffset(contentOffsetForTop());
        markFirstAppearanceHandled();
    }
}

void QVLibraryBooksListViewController::viewDidAppear(bool animated) {
    QVLibraryBooksViewController::viewDidAppear(animated);
    // Drops earlier registrations first, so that appearing twice without disappearing does not
    // handle each notification twice.
    stopObservingKeyboard();
    std::weak_ptr<NSObject> weak = weak_from_this();
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification}) {
        // The block captures a weak reference, so the notification center does not keep the
        // controller alive.
        keyboardObservers_.push_back(NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
            name, nullptr, NSOperationQueue::mainQueue(), [weak, name](const NSNotification& n) {
                auto self = std::dynamic_pointer_cast<QVLibraryBooksListViewController>(weak.lock());
                if (!self) return;
                // Wrapping one side in a string_view compares the characters rather than the two
                // pointers.
                if (name == std::string_view(UIKeyboardWillShowNotification)) self->keyboardWillShow(n);
                else self->keyboardWillHide(n);
            }));
    }
    if (tableView_) tableView_->flashScrollIndicators();
}

void QVLibraryBooksListViewController::stopObservingKeyboard() {
    for (const auto& o : keyboardObservers_) NSNotificationCenter::defaultCenter()->removeObserver(o.get());
    keyboardObservers_.clear();
}

// Insets the table by the part of it the keyboard covers, so the last rows can still be scrolled
// into view.
void QVLibraryBooksListViewController::keyboardWillShow(const NSNotification& notification) {
    if (!automaticallyAdjustsTableViewForKeyboard_ || !tableView_ || !isViewLoaded()) return;
    const Value::Dictionary* info = notification.userInfo().asDictionary();
    const Value* frameValue = info ? info->get(UIKeyboardFrameEndUserInfoKey) : nullptr;
    if (!frameValue) return;
    // A null source view means window coordinates in UIKit; the result is in the root view's
    // coordinates, as the table's frame is.
    const CGRect keyboard = viewIfLoaded()->convertRect_fromView(NSValue::CGRectValueOf(*frameValue), nullptr);
    // Intersecting with the table leaves out what the keyboard covers of the bar. With a table
    // from 0 to 436 and a keyboard from 264 to 480, the inset is 172, not 216.
    const CGRect covered = CGRectIntersection(keyboard, tableView_->frame());
    // A keyboard that misses the table gives a null rectangle and so a zero inset, which also
    // undoes an earlier one.
    CGFloat height = CGRectIsNull(covered) ? 0 : covered.size.height;
    if (!std::isfinite(height) || height < 0) height = 0;
    const UIEdgeInsets insets = UIEdgeInsetsMake(0, 0, height, 0);
    tableView_->setContentInset(insets);
    tableView_->setScrollIndicatorInsets(insets);
}

void QVLibraryBooksListViewController::keyboardWillHide(const NSNotification&) {
    if (!automaticallyAdjustsTableViewForKeyboard_ || !tableView_) return;
    tableView_->setContentInset(UIEdgeInsetsZero);
    tableView_->setScrollIndicatorInsets(UIEdgeInsetsZero);
}

void QVLibraryBooksListViewController::viewWillDisappear(bool animated) {
    offerDeleteForRow(std::nullopt);
    // Read by the next viewWillAppear to put the list back where it was.
    if (tableView_) setOldContentOffset(tableView_->contentOffset());
    QVLibraryBooksViewController::viewWillDisappear(animated);
    if (searchField_) searchField_->resignFirstResponder();
}

void QVLibraryBooksListViewController::viewDidDisappear(bool animated) {
    QVLibraryBooksViewController::viewDidDisappear(animated);
    setEditing_animated(false, false);
    stopObservingKeyboard();
}

void QVLibraryBooksListViewController::releaseViews() {
    QVLibraryBooksViewController::releaseViews();
    if (tableView_) {
        // Something else may still hold the table, so its links to this controller are cut before
        // the reference is dropped.
        tableView_->setDelegate(nullptr);
        tableView_->setDataSource(nullptr);
        tableView_.reset();
    }
    sortingToolbar_.reset();
    if (searchField_) {
        // A null target with all events removes every action from the field, for the same reason.
        searchField_->removeTarget_action_forControlEvents(nullptr, "", UIControlEventAllEvents);
        searchField_.reset();
    }
}

void QVLibraryBooksListViewController::setEditing_animated(bool editing, bool animated) {
    // Edit mode brings its own delete controls or selection, so a swiped row's button must not
    // linger beside them.
    if (editing) offerDeleteForRow(std::nullopt);
    // The block captures the arguments by reference and is valid only during this call.
    changeEditing(editing, animated, [&] {
        if (tableView_) tableView_->setEditing_animated(editing, animated);
    });
}

void QVLibraryBooksListViewController::repopulateDisplay() {
    deleteOffer_.reset();  // the rows may have moved
    // The data source goes first, since the table asks it for counts and rows while reloading. A
    // reload also drops the table's selection, which showChosenRows then puts back from the
    // delegate.
    if (dataSource()) dataSource()->reloadData();
    if (tableView_) tableView_->reloadData();
    showChosenRows();
}

void QVLibraryBooksListViewController::setEmbeddedToolbarItems(std::vector<UIBarButtonItemRef> items) {
    // The same items in the same order leave the header alone.
    if (items == embeddedToolbarItems()) return;
    // Runs before the header is set, because embeddedToolbar_ is read afterwards.
    QVLibraryBooksViewController::setEmbeddedToolbarItems(std::move(items));
    if (tableView_) tableView_->setTableHeaderView(embeddedToolbar_);
}

bool QVLibraryBooksListViewController::isBookFullyVisible(const NSManagedObjectRef& object) {
    if (!tableView_ || !dataSource() || !object) return false;
    const auto path = dataSource()->indexPathForObject(object.get());
    if (!path) return false;
    // Off-screen rows are ruled out first; only a row the table reports as visible has its edges
    // measured.
    for (const auto& visible : tableView_->indexPathsForVisibleRows()) {
        if (visible == *path) {
            const CGRect r = tableView_->rectForRowAtIndexPath(*path);
            const CGFloat top = tableView_->contentOffset().y, bottom = top + tableView_->bounds().size.height;
            // Both comparisons are strict, so a row touching an edge does not count. At offset 100
            // in a 400-point table, a row from 101 to 145 passes and one from 100 to 144 does not.
            return CGRectGetMinY(r) > top && CGRectGetMaxY(r) < bottom;
        }
    }
    return false;
}

void QVLibraryBooksListViewController::scrollToMakeObjectVisible(const NSManagedObjectRef& object) {
    if (!tableView_ || !dataSource() || !object) return;
    if (auto path = dataSource()->indexPathForObject(object.get())) {
        // With the None position UITableView scrolls only as far as needed, and not at all for a
        // row already in full view.
        tableView_->scrollToRowAtIndexPath_atScrollPosition_animated(*path, UITableViewScrollPositionNone, false);
    }
}

void QVLibraryBooksListViewController::scrollViewWillBeginDragging(UIScrollView*) {
    offerDeleteForRow(std::nullopt);
    if (searchField_) searchField_->resignFirstResponder();
}

int64_t QVLibraryBooksListViewController::numberOfSectionsInTableView(UITableView*) {
    return dataSource() ? dataSource()->sectionsCount() : 0;
}

int64_t QVLibraryBooksListViewController::tableView_numberOfRowsInSection(UITableView*, int64_t section) {
    return dataSource() ? dataSource()->numberOfObjectsInSection(section) : 0;
}

UITableViewCellRef QVLibraryBooksListViewController::tableView_cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    auto cell = table->dequeueReusableCellWithIdentifier("QVLibraryBookRow");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleSubtitle, "QVLibraryBookRow");
    if (auto object = dataSource() ? dataSource()->objectAtIndexPath(path) : nullptr) {
        cell->textLabel()->setText(object->valueForKey("title").stringValue());
        cell->detailTextLabel()->setText(object->valueForKey("author").stringValue());
        // Runs after the title and author are set, so it can replace them; the accessories are set
        // later and override whatever it does to those.
        if (rowConfigurator_) rowConfigurator_(cell.get(), object);
    }
    const bool selected = isMultiselectEnabled() && delegate() && dataSource() &&
                          delegate()->libraryBooksViewController_isObjectSelected(this, dataSource()->objectAtIndexPath(path));
    // Set both ways, because a recycled cell still carries the accessory of its previous row.
    cell->setAccessoryType(selected ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
    UIViewRef deleteButton;
    // With no offer the optional is empty and equals no path, so no row gets a button.
    if (deleteOffer_ == path) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        const std::string title = NSLocalizedString("Library_Delete");
        button->setTitle_forState(title, UIControlStateNormal);
        button->setTitleColor_forState(UIColor::whiteColor(), UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
        button->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0.93, 0.23, 0.2, 1));
        button->layer()->setCornerRadius(6);
        button->setAccessibilityLabel(title);
        button->setFrame(CGRectMake(0, 0, 74, 34));
        std::weak_ptr<NSObject> weak = weak_from_this();
        button->addTarget_action_forControlEvents(
            this, "deleteConfirmed:",
            [weak, path](UIControl&, UIEvent*) {
                // The button can outlive the screen, so both the controller and its table are
                // checked. Deleting then takes the same route as the table's own delete control.
                auto self = std::dynamic_pointer_cast<QVLibraryBooksListViewController>(weak.lock());
                if (self && self->tableView_) {
                    self->tableView_commitEditingStyle_forRowAtIndexPath(self->tableView_.get(), UITableViewCellEditingStyleDelete, path);
                }
            },
            UIControlEventTouchUpInside);
        deleteButton = button;
    }
    // Null for the other rows, which takes a left-over Delete button off a recycled cell. Where
    // there is a button, UIKit shows it in place of the checkmark.
    cell->setAccessoryView(deleteButton);
    return cell;
}

// Moves the single Delete offer to a row, or withdraws it when given none. Asking for the current
// state does nothing, so callers can withdraw without checking for an offer first.
void QVLibraryBooksListViewController::offerDeleteForRow(const std::optional<NSIndexPath>& row) {
    if (row == deleteOffer_) return;
    std::vector<NSIndexPath> changed;
    if (deleteOffer_) changed.push_back(*deleteOffer_);
    if (row) changed.push_back(*row);
    // Set before the reload, which rebuilds the cells from deleteOffer_. Going from row 2 to row 5
    // reloads both: 2 loses its button and 5 gains one.
    deleteOffer_ = row;
    if (tableView_) tableView_->reloadRowsAtIndexPaths_withRowAnimation(changed, UITableViewRowAnimationNone);
}

// Deleting a single row by a swipe, as in any list: the offer is the confirmation.
void QVLibraryBooksListViewController::leftSwipeGesture(UIGestureRecognizer& swipe) {
    // Without a deleter, or while editing, the swipe keeps the base class's meaning.
    if (!rowDeleter_ || !tableView_ || isEditing()) {
        QVLibraryBooksViewController::leftSwipeGesture(swipe);
        return;
    }
    const auto row = tableView_->indexPathForRowAtPoint(swipe.locationInView(tableView_.get()));
    // The swipe must start on a row that has an object and may be deleted; multiselect fails the
    // last test, as its rows have no delete style.
    if (!row || !assetAtIndexPath(*row) ||
        tableView_editingStyleForRowAtIndexPath(tableView_.get(), *row) != UITableViewCellEditingStyleDelete) {
        QVLibraryBooksViewController::leftSwipeGesture(swipe);
        return;
    }
    offerDeleteForRow(row);
}

void QVLibraryBooksListViewController::rightSwipeGesture(UIGestureRecognizer& swipe) {
    if (deleteOffer_) offerDeleteForRow(std::nullopt);
    else QVLibraryBooksViewController::rightSwipeGesture(swipe);
}

void QVLibraryBooksListViewController::tableView_commitEditingStyle_forRowAtIndexPath(UITableView*, UITableViewCellEditingStyle style,
                                                                                    const NSIndexPath& path) {
    if (style != UITableViewCellEditingStyleDelete || !rowDeleter_) return;
    // The object is looked up while the path still names it. The offer is cleared before the
    // deleter runs, because rows then shift: with row 3 gone, the old row 4 would become row 3 and
    // inherit the button.
    auto object = assetAtIndexPath(path);
    deleteOffer_.reset();
    if (object) rowDeleter_(object);
}

UITableViewCellEditingStyle QVLibraryBooksListViewController::tableView_editingStyleForRowAtIndexPath(UITableView*, const NSIndexPath&) {
    // Also read by leftSwipeGesture, so this one answer governs both the table's controls and the
    // swiped offer.
    return isMultiselectEnabled() ? UITableViewCellEditingStyleNone : UITableViewCellEditingStyleDelete;
}

// While a row offers its Delete button a tap only withdraws the offer.
std::optional<NSIndexPath> QVLibraryBooksListViewController::tableView_willSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    if (!deleteOffer_) return path;
    offerDeleteForRow(std::nullopt);
    return std::nullopt;
}

void QVLibraryBooksListViewController::tableView_didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    // The delegate hears first, since the checkmarks drawn by the reload come from its updated
    // answer.
    if (auto d = delegate()) d->libraryBooksViewController_didSelectObject(this, assetAtIndexPath(path));
    if (!isMultiselectEnabled()) return;
    table->reloadData();
    // The reload cleared the table's own selection.
    showChosenRows();
}

// A tap on a chosen row in edit mode: the table lets go of it, and the delegate hears of the tap as
// of any other, which unchooses the object.
void QVLibraryBooksListViewController::tableView_didDeselectRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    if (!isMultiselectEnabled()) return;
    tableView_didSelectRowAtIndexPath(table, path);
}

void QVLibraryBooksListViewController::setMultiselectEnabled(bool enabled) {
    QVLibraryBooksViewController::setMultiselectEnabled(enabled);
    if (!tableView_) return;
    tableView_->setAllowsMultipleSelection(enabled);
    // Selecting no row clears what multiselect left highlighted; showChosenRows returns early once
    // the mode is off.
    if (!enabled) tableView_->selectRowAtIndexPath_animated_scrollPosition(std::nullopt, false, UITableViewScrollPositionNone);
    showChosenRows();
}

// The table's selection follows the delegate's: only in edit mode, where a row stays chosen.
void QVLibraryBooksListViewController::showChosenRows() {
    auto d = delegate();
    if (!tableView_ || !isMultiselectEnabled() || !d || !dataSource()) return;
    // Goes through every row, not just the visible ones, so rows scrolled in later are already
    // right. UITableView does not report selections made from code, so this does not come back
    // through the didSelect and didDeselect methods.
    for (int64_t section = 0; section < tableView_->numberOfSections(); ++section) {
        for (int64_t row = 0; row < tableView_->numberOfRowsInSection(section); ++row) {
            const auto path = NSIndexPath::indexPathForRow_inSection(row, section);
            if (d->libraryBooksViewController_isObjectSelected(this, assetAtIndexPath(path)))
                tableView_->selectRowAtIndexPath_animated_scrollPosition(path, false, UITableViewScrollPositionNone);
            else
                tableView_->deselectRowAtIndexPath_animated(path, false);
        }
    }
}

void QVLibraryBooksListViewController::tableView_moveRowAtIndexPath_toIndexPath(UITableView*, const NSIndexPath& from,
                                                                                const NSIndexPath& to) {
    // The table has already moved the row on screen. While the flag is set, changes reported by
    // the data source are not animated a second time, and the end of the change reloads
    // everything. It covers only changes that arrive before the delegate returns.
    changeIsUserDriven_ = true;
    if (auto d = delegate()) d->libraryBooksViewController_didMoveItemAtIndexPath_toIndexPath(this, from, to);
    changeIsUserDriven_ = false;
}

void QVLibraryBooksListViewController::dataSourceWillChangeContent(QVLibraryBooksDataSource*) {
    // Nothing is begun for a sectioned list or a user's move, and the change handlers below then
    // find updatesBegun_ false and skip their work.
    if (isSectioned() || changeIsUserDriven_ || !tableView_) return;
    tableView_->beginUpdates();
    updatesBegun_ = true;
}

void QVLibraryBooksListViewController::dataSource_didChangeSectionAtIndex_forChangeType(QVLibraryBooksDataSource*, uint32_t index,
                                                                                       int type) {
    // Section changes count only inside a batch begun here; kinds other than insert and delete are
    // ignored.
    if (isSectioned() || !tableView_ || !updatesBegun_) return;
    if (type == QVLibraryBooksChangeDelete) tableView_->deleteSections_withRowAnimation({index}, UITableViewRowAnimationFade);
    else if (type == QVLibraryBooksChangeInsert) tableView_->insertSections_withRowAnimation({index}, UITableViewRowAnimationFade);
}

void QVLibraryBooksListViewController::dataSource_didChangeObject_atIndexPath_forChangeType_newIndexPath(
    QVLibraryBooksDataSource*, const NSManagedObjectRef&, const std::optional<NSIndexPath>& indexPath, int type,
    const std::optional<NSIndexPath>& newIndexPath) {
    if (isSectioned() || changeIsUserDriven_ || !tableView_ || !updatesBegun_) return;
    switch (type) {
    case QVLibraryBooksChangeInsert:
        // An insert has only a new path and a delete only an old one; a change lacking the path it
        // needs is dropped.
        if (newIndexPath) tableView_->insertRowsAtIndexPaths_withRowAnimation({*newIndexPath}, UITableViewRowAnimationFade);
        break;
    case QVLibraryBooksChangeDelete:
        if (indexPath) tableView_->deleteRowsAtIndexPaths_withRowAnimation({*indexPath}, UITableViewRowAnimationFade);
        break;
    case QVLibraryBooksChangeMove:
        if (indexPath && newIndexPath) {
            // Within a batch UITableView reads deletes as positions before it and inserts as
            // positions after it. A move from row 2 to row 5 is therefore delete 2 and insert 5,
            // with no adjustment for the row removed.
            tableView_->deleteRowsAtIndexPaths_withRowAnimation({*indexPath}, UITableViewRowAnimationFade);
            tableView_->insertRowsAtIndexPaths_withRowAnimation({*newIndexPath}, UITableViewRowAnimationFade);
        }
        break;
    default:  // an update leaves its row as it is
        break;
    }
}

void QVLibraryBooksListViewController::dataSourceDidChangeContent(QVLibraryBooksDataSource*) {
    // No batch was opened for a user's move, so the list is read afresh instead of ended.
    if (changeIsUserDriven_) {
        repopulateDisplay();
        return;
    }
    // Only updates this list began are ended (a sectioned list begins none).
    if (updatesBegun_ && tableView_) tableView_->endUpdates();
    // Cleared even if the table was released in mid-batch, so a later change cannot end a batch
    // that the new table never began.
    updatesBegun_ = false;
}
