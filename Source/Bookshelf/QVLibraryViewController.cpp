/*
 * Runs a library screen: an optional toolbar over a content area that shows one of two child
 * screens, the shelf or the list. Both children are made on first use and share one data source,
 * whose delegate is the child on top. setTopViewController hands over the delegate, the editing
 * observation and the appearance calls when they change places. The selection is kept here and the
 * children ask for it through the delegate calls. Changes of editing, selection, search text or
 * saved data lead to updateToolbarItems. releaseViews drops views, children and selection
 * together.
 */
#include "Bookshelf/QVLibraryViewController.h"

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Bookshelf/QVBookshelfArtwork.h"
#include "Bookshelf/QVToolbarItemBackground.h"
#include "CoreData/NSManagedObjectContext.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUserDefaults.h"
#include "Themes/QVTheme.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "UIKit/_UIBackdropView.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVGeometry.h"
#include "Utilities/UIColor+QVAdditions.h"

// The static's initializer runs once per process, however many screens are made. The registered 0
// means the shelf, so viewType gives the shelf until a choice has been stored.
void QVLibraryViewController::registerDefaults() {
    static const bool registered = [] {
        NSUserDefaults::standardUserDefaults()->registerDefaults({{QVLibraryViewControllerObjectViewTypeKey, Value(int64_t{0})}});
        return true;
    }();
    (void)registered;
}

QVLibraryViewController::QVLibraryViewController() {
    registerDefaults();
    dataSource_ = std::make_shared<QVCoreDataLibraryBooksDataSource>();
}

// Observing needs a weak pointer to this object, which is still empty during construction, so it
// is done here and not in the constructor.
void QVLibraryViewController::initCommon() {
    QVViewController::initCommon();
    // Saves come from any thread (a background import); the toolbar is refreshed on the main one.
    std::weak_ptr<NSObject> weak = weak_from_this();
    // With no object given, saves of any context count; with no queue, the block runs on the
    // thread that posted the save.
    saveObserver_ = NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
        NSManagedObjectContextDidSaveNotification, nullptr, nullptr, [weak](const NSNotification&) {
            // Not even locked here: only the main thread may be the screen's last owner.
            dispatch_async(dispatch_get_main_queue(), [weak] {
                if (auto self = std::dynamic_pointer_cast<QVLibraryViewController>(weak.lock())) self->updateToolbarItems(false);
            });
        });
}

QVLibraryViewController::~QVLibraryViewController() {
    if (resignObserver_) NSNotificationCenter::defaultCenter()->removeObserver(resignObserver_.get());
    // This observer lasts as long as the screen, while the one for resigning active goes with the
    // views in releaseViews.
    if (saveObserver_) NSNotificationCenter::defaultCenter()->removeObserver(saveObserver_.get());
    stopObservingTopEditing();
}

// The observed child is held as a plain pointer, so this must run while that child is still alive.
// A second call does nothing.
void QVLibraryViewController::stopObservingTopEditing() {
    if (!observedEditing_) return;
    observedEditing_->removeObserver_forKeyPath(this, "editing");
    observedEditing_ = nullptr;
}

void QVLibraryViewController::observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                                             const Value& change, void* context) {
    if (keyPath != "editing") {
        QVViewController::observeValueForKeyPath_ofObject_change_context(keyPath, object, change, context);
        return;
    }
    // A report from a child that is no longer on top is ignored.
    if (!topViewController_ || object != static_cast<NSObject*>(topViewController_.get())) return;
    // Brings the container in line when a child starts or ends editing by itself. For a change
    // that began in the container, setEditing_animated has already updated the container before
    // the child.
    setEditing_animated(topViewController_->isEditing(), false);
}

void QVLibraryViewController::managedObjectContextDidSave() {
    // The block holds only a weak pointer, so a screen released before it runs is not kept alive
    // by it.
    std::weak_ptr<NSObject> weak = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = std::dynamic_pointer_cast<QVLibraryViewController>(weak.lock())) self->updateToolbarItems(false);
    });
}

void QVLibraryViewController::updateForLibraryLoadChange() {
    if (!topViewController_) return;
    // The predicate is set before the display is filled again, so the new rows are chosen by it.
    topViewController_->setMainPredicate(currentPredicate());
    updateToolbarItems(true);
    topViewController_->repopulateDisplay();
}

// Goes through the full controller type, because the object known to the weak pointer is not
// itself a delegate. The result is null when no shared_ptr owns the screen.
std::shared_ptr<QVLibraryBooksViewControllerDelegate> QVLibraryViewController::selfAsDelegate() {
    auto self = std::dynamic_pointer_cast<QVLibraryViewController>(weak_from_this().lock());
    return std::static_pointer_cast<QVLibraryBooksViewControllerDelegate>(self);
}

int QVLibraryViewController::viewType() const {
    // A view type shown for now hides the stored one.
    if (unkeptViewType_) return *unkeptViewType_;
    return static_cast<int>(NSUserDefaults::standardUserDefaults()->integerForKey(QVLibraryViewControllerObjectViewTypeKey));
}

void QVLibraryViewController::setViewType(int type) {
    // Read before the reset, as the temporary type is part of the answer. With 0 stored and 1
    // shown for now, choosing 1 stores it without switching views, while choosing 0 stores nothing
    // but does switch.
    const int shown = viewType();
    unkeptViewType_.reset();
    if (type != viewType())
        NSUserDefaults::standardUserDefaults()->setInteger_forKey(type, QVLibraryViewControllerObjectViewTypeKey);
    if (type != shown) showViewType(type);
}

void QVLibraryViewController::showViewTypeUnkept(int type) {
    if (type == viewType()) return;
    // Never reaches the user defaults, and the next setViewType clears it.
    unkeptViewType_ = type;
    showViewType(type);
}

void QVLibraryViewController::showViewType(int type) {
    updateSwitchForViewType();
    auto next = viewControllerForViewType(type);
    // A type without a controller leaves the present child in place.
    if (!next) return;
    // The new child takes over the text without starting a search of its own, because
    // setTopViewController reloads the data and sets the predicate right after.
    next->setSearchTextWithoutSearching(searchText_);
    setTopViewController(next);
    updateToolbarItems(false);
}

// Knows 0 for the shelf and 1 for the list. Callers have to handle null for other values, which
// may come from the stored setting.
QVLibraryBooksViewControllerRef QVLibraryViewController::viewControllerForViewType(int type) {
    if (type == 0) return shelfViewController();
    if (type == 1) return listViewController();
    return nullptr;
}

const std::shared_ptr<QVLibraryBooksListViewController>& QVLibraryViewController::listViewController() {
    // Made on first use and then kept, so switching back finds the same child. Delegate, data
    // source and theme are in place before configureChild sees it.
    if (!bookListController_) {
        bookListController_ = QVViewController::create<QVLibraryBooksListViewController>();
        bookListController_->setDelegate(selfAsDelegate());
        bookListController_->setDataSource(dataSource_);
        bookListController_->setTheme(theme());
        configureChild(bookListController_.get());
    }
    return bookListController_;
}

const std::shared_ptr<QVLibraryBookshelfViewController>& QVLibraryViewController::shelfViewController() {
    if (!bookshelfController_) {
        bookshelfController_ = QVViewController::create<QVLibraryBookshelfViewController>();
        bookshelfController_->setDelegate(selfAsDelegate());
        // The same data source as the list's; setTopViewController decides which of the two hears
        // about changes.
        bookshelfController_->setDataSource(dataSource_);
        bookshelfController_->setTheme(theme());
        configureChild(bookshelfController_.get());
    }
    return bookshelfController_;
}

// The container drives its children's appearance through the platform's transitions, so the
// window moves that follow (the new view joining, the old one leaving) add no second call.
void QVLibraryViewController::setTopViewController(const QVLibraryBooksViewControllerRef& next) {
    if (next == topViewController_) return;
    QVLibraryBooksViewControllerRef old = topViewController_;  // alive until the end
    if (next) {
        // The delegate is changed before the reload, so the reload is reported to the new child
        // and not to the one leaving.
        dataSource_->setDelegate(std::static_pointer_cast<QVLibraryBooksDataSourceDelegate>(next));
        dataSource_->reloadData();
        // Asking for the view loads it if needed. It gets its size before it is told that it will
        // appear.
        if (contentView_) next->view()->setFrame(contentView_->bounds());
        next->setMainPredicate(currentPredicate());
    }
    // Read once, so that each transition begun below is also ended, even if visibility changes in
    // between.
    const bool visible = isVisible();
    if (visible) {
        if (old) old->beginAppearanceTransition_animated(false, false);
        if (next) next->beginAppearanceTransition_animated(true, false);
    }
    // Must come before the pointer changes, while the old child is still the observed one.
    stopObservingTopEditing();
    topViewController_ = next;
    if (next) {
        // Copied before the observer is added, so this first setting does not come back as a
        // change.
        next->setEditing_animated(isEditing(), false);
        next->addObserver_forKeyPath_options_context(this, "editing", 0, nullptr);
        observedEditing_ = next.get();
    }
    // A view that was never loaded must not be loaded just to be removed.
    if (old && old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
    if (next && contentView_) contentView_->addSubview(next->view());
    if (visible) {
        if (old) old->endAppearanceTransition();
        if (next) next->endAppearanceTransition();
    }
}

void QVLibraryViewController::setEditing_animated(bool editing, bool animated) {
    if (editing == isEditing()) {
        // The container's state is already right, so only the child is brought in line; the
        // toolbar is not rebuilt on this path.
        if (topViewController_) topViewController_->setEditing_animated(editing, animated);
    } else {
        // Leaving edit mode forgets the selection, and it does so before the child and the toolbar
        // are updated, so neither still sees it.
        if (!editing) bookEditingSet_.reset();
        QVViewController::setEditing_animated(editing, animated);
        if (topViewController_) topViewController_->setEditing_animated(editing, animated);
        updateToolbarItems(true);
    }
    if (!editing && topViewController_) topViewController_->setMultiselectEnabled(false);
}

// Editing alone is not enough: when a child is in edit mode without multiselect, the normal bar
// stays.
bool QVLibraryViewController::shouldShowEditingControls() const {
    return isEditing() && topViewController_ && topViewController_->isMultiselectEnabled();
}

void QVLibraryViewController::editButtonPressed() {
    // If editing is on without multiselect, it is ended first. Otherwise the call below would find
    // the state unchanged and leave the toolbar without its editing buttons.
    if (isEditing() && topViewController_ && !topViewController_->isMultiselectEnabled()) setEditing_animated(false, false);
    // Set before editing starts, because the toolbar update inside setEditing_animated asks
    // shouldShowEditingControls, which needs it.
    if (topViewController_) topViewController_->setMultiselectEnabled(true);
    setEditing_animated(true, true);
    refreshSelectionDisplay();
}

void QVLibraryViewController::doneButtonPressed() {
    setEditing_animated(false, true);
    if (viewType() == 1 && bookListController_ && bookListController_->tableView()) bookListController_->tableView()->reloadData();
    // The selection is gone by now, so the cells are filled again without their marks.
    refreshSelectionDisplay();
}

void QVLibraryViewController::deleteButtonPressed() {
    if (!isEditing() || !anyBooksDeletable()) return;
    // Ends typing before the warning, so the keyboard does not stay up behind it.
    if (topViewController_ && topViewController_->searchField()) topViewController_->searchField()->resignFirstResponder();
    deleteObjectsWarning(*bookEditingSet_);
}

void QVLibraryViewController::selectAllButtonPressed() {
    // Called only to make sure the set exists before it is used.
    bookEditingSet();
    bookEditingSet_->clear();
    const auto all = topViewController_ ? topViewController_->allObjects() : std::vector<NSManagedObjectRef>{};
    if (all.empty()) return;
    // Replaces the selection with what the child on top lists, not with what an earlier view had
    // chosen.
    bookEditingSet_->insert(all.begin(), all.end());
    refreshSelectionDisplay();
    updateToolbarItems(true);
}

void QVLibraryViewController::deselectAllButtonPressed() {
    bookEditingSet();
    // Empties the set but keeps it, since edit mode goes on.
    bookEditingSet_->clear();
    refreshSelectionDisplay();
    updateToolbarItems(true);
}

void QVLibraryViewController::refreshSelectionDisplay() {
    if (!topViewController_) return;
    // Cells take their selection state when they are filled, so a change in the set shows only
    // after a reload.
    if (topViewController_ == bookshelfController_ && bookshelfController_->gridView()) bookshelfController_->gridView()->reloadData();
    else if (topViewController_ == bookListController_ && bookListController_->tableView()) {
        bookListController_->tableView()->reloadData();
        // Comes after the reload, which drops the table's own row selection.
        bookListController_->showChosenRows();
    }
}

// Hands out a copy, so later changes to the selection do not reach it. anyBooksDeletable has to be
// false while there is no set, as the set is dereferenced here and in deleteButtonPressed.
std::optional<std::set<NSManagedObjectRef>> QVLibraryViewController::bookDeletingSubset() const {
    if (!anyBooksDeletable()) return std::nullopt;
    return *bookEditingSet_;
}

// Creates the set on demand. No set and an empty set both mean that nothing is selected, and the
// const methods accept either.
const std::set<NSManagedObjectRef>& QVLibraryViewController::bookEditingSet() {
    if (!bookEditingSet_) bookEditingSet_ = std::make_unique<std::set<NSManagedObjectRef>>();
    return *bookEditingSet_;
}

bool QVLibraryViewController::isBookSelected(const NSManagedObjectRef& object) const {
    return bookEditingSet_ && bookEditingSet_->count(object) > 0;
}

void QVLibraryViewController::toggleBookEditing(const NSManagedObjectRef& object) {
    if (!object) return;
    bookEditingSet();
    // erase returns how many it removed, so 0 means the object was not chosen and is added; a
    // second tap takes it out again.
    if (!bookEditingSet_->erase(object)) bookEditingSet_->insert(object);
    updateToolbarItems(true);
}

bool QVLibraryViewController::isEveryBookSelected() const {
    // An empty selection does not count as everything, even in an empty library, so the button
    // below then selects instead of clearing.
    if (!bookEditingSet_ || bookEditingSet_->empty()) return false;
    // Compares counts, not members: 3 chosen with 3 listed is everything.
    return topViewController_ && bookEditingSet_->size() == topViewController_->allObjects().size();
}

const UIBarButtonItemRef& QVLibraryViewController::doneBarButtonItem() {
    if (!doneBarButtonItem_) {
        // The action captures this directly, here and in the other buttons, so an item must not be
        // pressed after the screen is gone. releaseViews drops them and they are made again on
        // demand.
        doneBarButtonItem_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("Library_Done"), UIBarButtonItemStyleBordered, this,
                                                               [this](UIBarButtonItem&) { doneButtonPressed(); });
        doneBarButtonItem_->setWidth(54);
        if (theme()) theme()->stylizeBarButtonItemBlue(doneBarButtonItem_.get());
    }
    return doneBarButtonItem_;
}

const UIBarButtonItemRef& QVLibraryViewController::editBarButtonItem() {
    if (!editBarButtonItem_) {
        editBarButtonItem_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("Library_Edit"), UIBarButtonItemStyleBordered, this,
                                                               [this](UIBarButtonItem&) { editButtonPressed(); });
        if (theme()) theme()->stylizeBarButtonItem(editBarButtonItem_.get());
        editBarButtonItem_->setWidth(54);
    }
    return editBarButtonItem_;
}

const UIBarButtonItemRef& QVLibraryViewController::deleteBarButtonItem() {
    if (!deleteBarButtonItem_) {
        deleteBarButtonItem_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("Library_Delete"), UIBarButtonItemStyleBordered,
                                                                 this, [this](UIBarButtonItem&) { deleteButtonPressed(); });
        if (theme()) theme()->stylizeBarButtonItemRed(deleteBarButtonItem_.get());
    }
    // Outside the creation block, because the item is kept while the selection changes; each
    // request brings its state up to date.
    deleteBarButtonItem_->setEnabled(anyBooksDeletable());
    return deleteBarButtonItem_;
}

const UIBarButtonItemRef& QVLibraryViewController::selectAllBarButtonItem() {
    if (!selectAllBarButtonItem_) {
        selectAllBarButtonItem_ = std::make_shared<UIBarButtonItem>(
            NSLocalizedString("Library_Select_All"), UIBarButtonItemStyleBordered, this, [this](UIBarButtonItem&) {
                // One button does both jobs and decides when pressed, so it follows the selection
                // of that moment.
                if (isEveryBookSelected()) deselectAllButtonPressed();
                else selectAllButtonPressed();
            });
        if (theme()) theme()->stylizeBarButtonItem(selectAllBarButtonItem_.get());
    }
    return selectAllBarButtonItem_;
}

const UIBarButtonItemRef& QVLibraryViewController::viewTypeBarButtonItem() {
    if (!viewTypeBarButtonItem_) {
        // The segments name the two views; a concrete screen may dress them (updateSwitchForViewType).
        viewTypeSwitch_ = std::make_shared<UISegmentedControl>(
            std::vector<Value>{Value(NSLocalizedString("Library_Shelf")), Value(NSLocalizedString("Library_List"))});
        if (theme()) theme()->stylizeSegmentedControl(viewTypeSwitch_.get());
        // On a phone the two titles are moved one point away from each other; on both devices they
        // go up by one.
        viewTypeSwitch_->setContentOffset_forSegmentAtIndex(isPhone() ? CGSizeMake(-1, -1) : CGSizeMake(0, -1), 0);
        viewTypeSwitch_->setContentOffset_forSegmentAtIndex(isPhone() ? CGSizeMake(1, -1) : CGSizeMake(0, -1), 1);
        // A tap on a segment goes through setViewType, so its index, 0 or 1, is used directly as
        // the view type and is stored.
        viewTypeSwitch_->addTarget_action_forControlEvents(
            this, "viewSwitchPressed:",
            [this](UIControl& sender, UIEvent*) { setViewType(static_cast<int>(static_cast<UISegmentedControl&>(sender).selectedSegmentIndex())); },
            UIControlEventValueChanged);
        viewTypeSwitch_->setExclusiveTouch(true);
        if (isPhone()) {
            // On a phone the switch sits on the wood beside the search field: it gets the field's white
            // backing, or its unselected segment's blue title is lost on the brown.
            viewTypeSwitch_->setBackgroundColor(UIColor::whiteColor());
            viewTypeSwitch_->layer()->setCornerRadius(4);
            viewTypeSwitch_->layer()->setMasksToBounds(true);
        }
        CGRect frame = viewTypeSwitch_->frame();
        // The same width is given to the bar item below, and embeddedToolbarItems subtracts that
        // width when it sizes the search field.
        frame.size.width = 81;
        if (frame.size.height <= 0) frame.size.height = 30;
        viewTypeSwitch_->setFrame(frame);
        updateViewTypeSwitch();
        viewTypeBarButtonItem_ = std::make_shared<UIBarButtonItem>(viewTypeSwitch_);
        viewTypeBarButtonItem_->setWidth(81);
    }
    return viewTypeBarButtonItem_;
}

void QVLibraryViewController::updateViewTypeSwitch() {
    // Setting the index in code does not send a value change, so this does not lead back into
    // setViewType.
    if (viewTypeSwitch_) viewTypeSwitch_->setSelectedSegmentIndex(viewType());
    updateSwitchForViewType();
}

const UIBarButtonItemRef& QVLibraryViewController::loadingBarButtonItem() {
    if (!loadingBarButtonItem_) {
        UIImageRef face = UIImage::imageNamed("nav-button.png");
        // Drawn in code when the bundle has no picture of that name; both results are tested for
        // null before use.
        if (!face) face = QVBookshelfArtwork::navButton(false);
        auto background = std::make_shared<QVToolbarItemBackground>();
        // The outer 5 points keep their shape and only the middle stretches to the button's width.
        if (face) background->setImage(face->stretchableImageWithLeftCapWidth_topCapHeight(5, 5));
        background->setContentMode(UIViewContentModeScaleToFill);
        auto indicator = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhite);
        indicator->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                       UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
        indicator->layer()->setShadowOffset(CGSizeMake(0, -1));
        indicator->layer()->setShadowOpacity(0.4f);
        indicator->layer()->setShadowRadius(0);
        indicator->startAnimating();
        // In the edit item's place, the same size.
        const auto& edit = editBarButtonItem();
        CGRect frame = edit->customView() ? edit->customView()->frame() : CGRectMake(0, 0, edit->width(), 30);
        if (frame.size.height <= 0) frame.size.height = face ? face->size().height : 30;
        background->setFrame(frame);
        const CGSize is = indicator->frame().size;
        // Centred and rounded to whole points, so the indicator is not blurred. In a frame of 54
        // by 30, one of 20 by 20 is placed at 17, 5.
        indicator->setFrame(CGRectMake(std::round((frame.size.width - is.width) * 0.5), std::round((frame.size.height - is.height) * 0.5),
                                       is.width, is.height));
        background->addSubview(indicator);
        loadingBarButtonItem_ = std::make_shared<UIBarButtonItem>(background);
        loadingBarButtonItem_->setWidth(frame.size.width);
        loadingBarButtonItem_->setStyle(UIBarButtonItemStyleBordered);
    }
    return loadingBarButtonItem_;
}

std::string QVLibraryViewController::titleBarText() const { return NSLocalizedString("Library_Title"); }

std::string QVLibraryViewController::searchTitleBarText() const { return NSLocalizedString("Library_Search_Results"); }

const std::shared_ptr<UILabel>& QVLibraryViewController::appTitleLabel() {
    if (!appTitleLabel_) {
        appTitleLabel_ = std::make_shared<UILabel>(CGRectZero);
        appTitleLabel_->setText(titleBarText());
        appTitleLabel_->setTextColor(UIColor::colorWithRed_green_blue_alpha(0.3843, 0.1569, 0, 1));
        appTitleLabel_->setShadowOffset(CGSizeMake(0, 1));
        appTitleLabel_->setShadowColor(UIColor::colorWithRed_green_blue_alpha(0.8941, 0.7843, 0.6196, 1));
        appTitleLabel_->setBackgroundColor(UIColor::clearColor());
        appTitleLabel_->setOpaque(false);
        appTitleLabel_->setFont(UIFont::boldSystemFontOfSize(20));
        appTitleLabel_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        appTitleLabel_->setTextAlignment(NSTextAlignmentCenter);
        appTitleLabel_->sizeToFit();
    }
    // The selection count comes before the search title, and that before the plain title. The
    // choice is made again on each call, so asking for the label is also how its text is
    // refreshed.
    std::optional<std::string> text;
    if (shouldShowEditingControls()) text = editModeTitleBarText();
    else if (topViewController_ && !topViewController_->searchText().empty()) text = searchTitleBarText();
    else text = titleBarText();
    // On a phone the editing title has no value, which becomes an empty label here.
    const std::string shown = text.value_or(std::string());
    // The label is measured again only when its text really changes.
    if (appTitleLabel_->text() != shown) {
        appTitleLabel_->setText(shown);
        appTitleLabel_->sizeToFit();
    }
    appTitleLabel_->setAccessibilityLabel(shown);
    return appTitleLabel_;
}

std::optional<std::string> QVLibraryViewController::editModeTitleBarText() const {
    if (isPhone()) return std::nullopt;
    const size_t n = bookEditingSet_ ? bookEditingSet_->size() : 0;
    if (n == 0) return NSLocalizedString("Library_Select_Items");
    // One item has its own format, so 1 reads as singular and 2 or more as plural; zero was
    // handled above.
    const std::string format = NSLocalizedString(n == 1 ? "Library_Single_Selected_Item_Count" : "Library_Multiple_Selected_Item_Count");
    return NSString::stringWithFormat(format, QVAccessibilityLocalizedNumber(static_cast<double>(n)));
}

std::vector<UIBarButtonItemRef> QVLibraryViewController::embeddedToolbarItems() {
    NSAssert(topViewController_ != nullptr, "%@", "topViewController is nil");
    // Still needed where assertions do not stop the program.
    if (!topViewController_) return {};
    // Zero before the view is loaded; asking this way does not load it.
    const CGFloat width = isViewLoaded() ? viewIfLoaded()->bounds().size.width : 0;
    const auto& search = topViewController_->searchBarItem();
    if (!search) return {};
    const UIBarButtonSystemItem spaceKind = isPad() ? UIBarButtonSystemItemFlexibleSpace : UIBarButtonSystemItemFixedSpace;
    auto left = std::make_shared<UIBarButtonItem>(spaceKind, nullptr, nullptr);
    auto right = std::make_shared<UIBarButtonItem>(spaceKind, nullptr, nullptr);
    if (isPad()) {
        // Flexible spaces on both sides centre the field: a width of 1024 gives it 341 points.
        search->setWidth(std::floor(width / 3));
        return {left, search, right};
    }
    left->setWidth(14);
    right->setWidth(12);
    const auto& viewTypeItem = viewTypeBarButtonItem();
    // The field takes what the fixed parts leave. At a width of 320 that is 320 - 26 - 14 - 12 -
    // 81 = 187 points, less the item padding. The lower limit of 0 covers a view without a width
    // yet.
    search->setWidth(std::max<CGFloat>(0, width - 26 - left->width() - right->width() - QVToolbarItemPadding - viewTypeItem->width()));
    return {left, search, viewTypeItem, right};
}

void QVLibraryViewController::updateToolbarItems(bool animated) {
    // Nothing is lost by returning early, as viewWillAppear calls this again once the view exists.
    if (!isViewLoaded()) return;
    if (toolbar_) toolbar_->sizeToFit();
    if (shouldShowEditingControls()) updateEditingToolbarItems(animated);
    else updateNonEditingToolbarItems(animated);
    updateToolbarShadowForViewType();
}

// Edit mode: select all and delete on the left, done on the right; the count of the selection as
// the title on a tablet (a phone's bar has no room for it).
void QVLibraryViewController::updateEditingToolbarItems(bool animated) {
    // Stays null on a phone, which removes the title shown before.
    UIViewRef title;
    if (isPad()) title = appTitleLabel();
    updateTopBarWithLeftItems_titleView_rightItems({selectAllBarButtonItem(), deleteBarButtonItem()}, title, {doneBarButtonItem()},
                                                   animated);
}

void QVLibraryViewController::updateNonEditingToolbarItems(bool animated) {
    std::vector<UIBarButtonItemRef> left, right;
    UIViewRef title;
    auto store = storeBarButtonItem();
    if (isPad()) {
        // There may be no store item, and a null must not end up in the bar's lists.
        if (store) left.push_back(store);
        right = {viewTypeBarButtonItem(), editBarButtonItem()};
        title = appTitleLabel();
    } else {
        left = {editBarButtonItem()};
        if (store) right.push_back(store);
    }
    // Not while the search field is being typed into: giving the search bar's toolbar its items again
    // rebuilds it, which takes the field out of the window and the keyboard's focus with it.
    if (topViewController_ && !keepEmbeddedToolbar_) topViewController_->setEmbeddedToolbarItems(embeddedToolbarItems());
    // Brings the selected segment in line with a view type that was changed by other means than a
    // tap.
    updateViewTypeSwitch();
    updateTopBarWithLeftItems_titleView_rightItems(std::move(left), std::move(title), std::move(right), animated);
}

void QVLibraryViewController::updateTopBarWithLeftItems_titleView_rightItems(std::vector<UIBarButtonItemRef> left, UIViewRef titleView,
                                                                             std::vector<UIBarButtonItemRef> right, bool) {
    // A screen that wants no toolbar still runs the updates above and stops here. The animation
    // flag has no effect in this version of the method.
    if (!toolbar_) return;
    toolbar_->setLeftItems(std::move(left));
    toolbar_->setTitleView(std::move(titleView));
    toolbar_->setRightItems(std::move(right));
}

// A hairline in the wood's darkest brown under the bar, drawn once.
void QVLibraryViewController::updateToolbarShadowForViewType() {
    // The shadow picture itself marks the work as done, so the frequent toolbar updates draw it
    // once.
    if (!toolbar_ || toolbar_->shadowImage()) return;
    // Half a point is one pixel on a screen of scale 2. The context is opened with the screen's
    // scale, so the line stays sharp.
    const CGFloat side = QVRoundToPixel(0.5);
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(side, side), true, UIScreen::mainScreen()->scale());
    UIColor_QVAdditions::colorWithHexValue(0x983508)->setFill();
    UIRectFill(CGRectMake(0, 0, side, side));
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    // Must match the begin call above, after the picture has been taken from the context.
    UIGraphicsEndImageContext();
    toolbar_->setShadowImage(image);
}

UIBarPosition QVLibraryViewController::positionForBar(const UIView* bar) const {
    // The null test matters when there is no toolbar: two null pointers would otherwise compare
    // equal and report a top bar.
    return bar && bar == toolbar_.get() ? UIBarPositionTopAttached : UIBarPositionAny;
}

// This and the cover methods after it pass the question to the child on top. Without a child the
// answers are a null picture and an empty rectangle, so callers must accept both.
UIImageRef QVLibraryViewController::coverImageForObject(const NSManagedObjectRef& object) {
    return topViewController_ ? topViewController_->coverImageForObject(object) : nullptr;
}

CGRect QVLibraryViewController::coverRectForObject(const NSManagedObjectRef& object) {
    return topViewController_ ? topViewController_->coverRectForObject(object) : CGRectZero;
}

CGRect QVLibraryViewController::coverRectForObject_generic(const NSManagedObjectRef& object, bool generic) {
    return topViewController_ ? topViewController_->coverRectForObject_generic(object, generic) : CGRectZero;
}

CGRect QVLibraryViewController::shadowRectForObject(const NSManagedObjectRef& object) {
    return topViewController_ ? topViewController_->shadowRectForObject(object) : CGRectZero;
}

void QVLibraryViewController::setEmptySpot_forObject(bool empty, const NSManagedObjectRef& object) {
    if (topViewController_) topViewController_->setEmptySpot_forObject(empty, object);
}

void QVLibraryViewController::scrollToMakeObjectVisible(const NSManagedObjectRef& object) {
    if (topViewController_) topViewController_->scrollToMakeObjectVisible(object);
}

void QVLibraryViewController::updateFrames() {
    if (!isViewLoaded()) return;
    const CGRect b = viewIfLoaded()->bounds();
    if (toolbar_) {
        // The bar's height has to be known before the content is placed under it: a bar of 44 in a
        // view of 320 by 480 leaves the content 436 points, starting at 44.
        toolbar_->sizeToFit();
        const CGFloat h = toolbar_->frame().size.height;
        toolbar_->setFrame(CGRectMake(b.origin.x, 0, b.size.width, h));
        contentView_->setFrame(CGRectMake(b.origin.x, h, b.size.width, b.size.height - h));
    } else if (contentView_) {
        contentView_->setFrame(b);
    }
}

void QVLibraryViewController::loadView() {
    auto root = std::make_shared<UIView>(CGRectZero);
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The bar shows what lies under it: the screen's own white, not whatever hosts the screen, so
    // the toolbar looks the same in every host.
    root->setBackgroundColor(UIColor::whiteColor());
    contentView_ = std::make_shared<UIView>(CGRectZero);
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentView_->setClipsToBounds(true);
    // Added before the toolbar, so the bar lies over the content where the two meet.
    root->addSubview(contentView_);
    if (wantsToolbar()) {
        toolbar_ = std::make_shared<QVToolbar>(CGRectZero);
        toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        root->addSubview(toolbar_);
    }
    if (wantsBackdropView()) {
        // Replaces the white set above, which would otherwise show through the backdrop.
        root->setBackgroundColor(UIColor::clearColor());
        backdropView_ = std::make_shared<_UIBackdropView>(root->bounds(), 0);
        backdropView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        backdropView_->setUserInteractionEnabled(true);
        root->addSubview(backdropView_);
        // It was added last and would cover both content and toolbar if it stayed there.
        root->sendSubviewToBack(backdropView_.get());
    }
    setView(root);
}

void QVLibraryViewController::viewDidLoad() {
    QVViewController::viewDidLoad();
    if (theme() && toolbar_) theme()->stylizeToolbar(toolbar_.get());
    // Has to come before the child is placed, because the child takes its frame from the content
    // view's bounds.
    updateFrames();
    auto top = viewControllerForViewType(viewType());
    // A stored type that no controller answers to falls back to the shelf, so there is a child
    // from here on.
    if (!top) top = shelfViewController();
    // setTopViewController returns at once for the child it already has and would not add its
    // view, so that case is handled apart.
    if (top == topViewController_) {
        // Chosen before the view existed: it only needs showing.
        top->view()->setFrame(contentView_->bounds());
        contentView_->addSubview(top->view());
    } else {
        setTopViewController(top);
    }
    std::weak_ptr<NSObject> weak = weak_from_this();
    // Belongs to the loaded views: releaseViews removes it, and loading again registers it anew.
    resignObserver_ = NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
        UIApplicationWillResignActiveNotification, nullptr, nullptr, [weak](const NSNotification&) {
            if (auto self = std::dynamic_pointer_cast<QVLibraryViewController>(weak.lock())) self->applicationWillResignActive();
        });
}

// The child is told through the platform's appearance transitions: a child already appearing is
// not told again when its view joins the window.
void QVLibraryViewController::viewWillAppear(bool animated) {
    QVViewController::viewWillAppear(animated);
    updateFrames();
    // The content view may have been resized by the line above, and the child should have its
    // final size before it appears.
    if (topViewController_) topViewController_->view()->setFrame(contentView_->bounds());
    updateToolbarItems(animated);
    // Opens a transition that viewDidAppear closes; each begin needs its end.
    if (topViewController_) topViewController_->beginAppearanceTransition_animated(true, animated);
}

void QVLibraryViewController::viewDidAppear(bool animated) {
    QVViewController::viewDidAppear(animated);
    if (topViewController_) topViewController_->endAppearanceTransition();
    std::weak_ptr<NSObject> weak = weak_from_this();
    // Queued, so the work already waiting on the main queue goes first. It follows each
    // appearance, so setDoneLaunching must stand being called more than once.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = std::dynamic_pointer_cast<QVLibraryViewController>(weak.lock())) self->setDoneLaunching();
    });
}

void QVLibraryViewController::viewWillDisappear(bool animated) {
    QVViewController::viewWillDisappear(animated);
    // Closed by viewDidDisappear in the same way.
    if (topViewController_) topViewController_->beginAppearanceTransition_animated(false, animated);
}

void QVLibraryViewController::viewDidDisappear(bool animated) {
    QVViewController::viewDidDisappear(animated);
    if (topViewController_) topViewController_->endAppearanceTransition();
}

void QVLibraryViewController::viewWillTransitionToSize_duration(CGSize size, double duration) {
    QVViewController::viewWillTransitionToSize_duration(size, duration);
    // The child hears of the new size before the frames are touched, because the shelf starts its
    // crossfade from the old places.
    if (topViewController_) topViewController_->viewWillTransitionToSize_duration(size, duration);
    updateFrames();
    updateToolbarItems(false);
}

bool QVLibraryViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const {
    // Without a child there is nothing to object, so turning is allowed.
    return topViewController_ ? topViewController_->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

void QVLibraryViewController::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    QVViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
    if (topViewController_) topViewController_->willRotateToInterfaceOrientation_duration(orientation, duration);
}

void QVLibraryViewController::willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    QVViewController::willAnimateRotationToInterfaceOrientation_duration(orientation, duration);
    // Frames and toolbar come first here, so the child animates with the bounds it will end up
    // with.
    updateFrames();
    updateToolbarItems(false);
    if (topViewController_) topViewController_->willAnimateRotationToInterfaceOrientation_duration(orientation, duration);
}

void QVLibraryViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    QVViewController::didRotateFromInterfaceOrientation(from);
    if (topViewController_) topViewController_->didRotateFromInterfaceOrientation(from);
}

void QVLibraryViewController::willAnimateFirstHalfOfRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation,
                                                                                            double duration) {
    if (topViewController_) topViewController_->willAnimateFirstHalfOfRotationToInterfaceOrientation_duration(orientation, duration);
}

void QVLibraryViewController::didAnimateFirstHalfOfRotationToInterfaceOrientation(UIInterfaceOrientation orientation) {
    if (topViewController_) topViewController_->didAnimateFirstHalfOfRotationToInterfaceOrientation(orientation);
}

void QVLibraryViewController::willAnimateSecondHalfOfRotationFromInterfaceOrientation_duration(UIInterfaceOrientation from,
                                                                                               double duration) {
    if (topViewController_) topViewController_->willAnimateSecondHalfOfRotationFromInterfaceOrientation_duration(from, duration);
}

void QVLibraryViewController::releaseViews() {
    if (resignObserver_) NSNotificationCenter::defaultCenter()->removeObserver(resignObserver_.get());
    resignObserver_.reset();
    // Cut first, so that a change in the data no longer reaches a child being taken apart.
    dataSource_->setDelegate(nullptr);
    if (bookshelfController_) {
        // Others may still hold the child, so its links back to this screen and its data are
        // cleared before the pointer is dropped.
        bookshelfController_->setDelegate(nullptr);
        bookshelfController_->setDataSource(nullptr);
    }
    bookshelfController_.reset();
    backdropView_.reset();
    if (bookListController_) {
        bookListController_->setDelegate(nullptr);
        bookListController_->setDataSource(nullptr);
    }
    bookListController_.reset();
    // The child on top is still owned by topViewController_ here, even though its own pointer was
    // just reset. After the next line it might be gone, and the observer could not be removed from
    // it.
    stopObservingTopEditing();
    topViewController_.reset();
    toolbar_.reset();
    contentView_.reset();
    storeBarButtonItem_.reset();
    viewTypeSwitch_.reset();
    viewTypeBarButtonItem_.reset();
    appTitleLabel_.reset();
    doneBarButtonItem_.reset();
    editBarButtonItem_.reset();
    loadingBarButtonItem_.reset();
    deleteBarButtonItem_.reset();
    selectAllBarButtonItem_.reset();
    // The selection does not outlive the views: a reloaded screen starts with nothing chosen.
    bookEditingSet_.reset();
    QVViewController::releaseViews();
}

void QVLibraryViewController::libraryBooksViewController_didSelectObject(QVLibraryBooksViewController*, const NSManagedObjectRef& object) {
    // The same tap chooses a book in edit mode and opens it otherwise. A null object is ignored by
    // toggleBookEditing; canOpenBook gets it as it is, and its result is not used here.
    if (isEditing()) {
        toggleBookEditing(object);
        refreshSelectionDisplay();
    } else {
        canOpenBook(object);
    }
}

// Asked by the shelf for each cell it fills while multiselect is on, so it should stay as cheap as
// this set lookup.
bool QVLibraryViewController::libraryBooksViewController_isObjectSelected(QVLibraryBooksViewController*, const NSManagedObjectRef& object) {
    return isBookSelected(object);
}

void QVLibraryViewController::libraryBooksViewController_searchTextDidChange(QVLibraryBooksViewController*, const std::string& text) {
    // Kept here so that showViewType can give the text to the other child.
    searchText_ = text;
    // Only the title follows the text: giving the search bar's toolbar its items again rebuilds it,
    // which takes the field out of the window and the keyboard's focus with it after every letter.
    keepEmbeddedToolbar_ = true;
    // The flag is read inside this call, in updateNonEditingToolbarItems, so it can be taken back
    // right after. Left on, it would stop later updates from giving the search bar its items.
    updateToolbarItems(true);
    keepEmbeddedToolbar_ = false;
}
