#include "Bookshelf/QVLibraryViewController.h"

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "Utilities/QVDevicePredicates.h"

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

QVLibraryViewController::~QVLibraryViewController() {
    if (resignObserver_) NSNotificationCenter::defaultCenter()->removeObserver(resignObserver_.get());
}

std::shared_ptr<QVLibraryBooksViewControllerDelegate> QVLibraryViewController::selfAsDelegate() {
    auto self = std::dynamic_pointer_cast<QVLibraryViewController>(weak_from_this().lock());
    return std::static_pointer_cast<QVLibraryBooksViewControllerDelegate>(self);
}

int QVLibraryViewController::viewType() const {
    return static_cast<int>(NSUserDefaults::standardUserDefaults()->integerForKey(QVLibraryViewControllerObjectViewTypeKey));
}

void QVLibraryViewController::setViewType(int type) {
    if (type == viewType()) return;
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(type, QVLibraryViewControllerObjectViewTypeKey);
    updateSwitchForViewType();
    auto next = viewControllerForViewType(type);
    if (!next) return;
    next->setSearchTextWithoutSearching(searchText_);
    setTopViewController(next);
    updateToolbarItems(false);
}

QVLibraryBooksViewControllerRef QVLibraryViewController::viewControllerForViewType(int type) {
    if (type == 0) return shelfViewController();
    if (type == 1) return listViewController();
    return nullptr;
}

const std::shared_ptr<QVLibraryBooksListViewController>& QVLibraryViewController::listViewController() {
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
        bookshelfController_->setDataSource(dataSource_);
        bookshelfController_->setTheme(theme());
        configureChild(bookshelfController_.get());
    }
    return bookshelfController_;
}

void QVLibraryViewController::setTopViewController(const QVLibraryBooksViewControllerRef& next) {
    if (next == topViewController_) return;
    QVLibraryBooksViewControllerRef old = topViewController_;  // alive until the end
    if (next) {
        dataSource_->setDelegate(std::static_pointer_cast<QVLibraryBooksDataSourceDelegate>(next));
        dataSource_->reloadData();
        if (contentView_) next->view()->setFrame(contentView_->bounds());
        next->setMainPredicate(currentPredicate());
    }
    const bool visible = isVisible();
    if (visible) {
        if (old) old->viewWillDisappear(false);
        if (next) next->viewWillAppear(false);
    }
    topViewController_ = next;
    if (next) next->setEditing_animated(isEditing(), false);
    if (old && old->isViewLoaded()) old->viewIfLoaded()->removeFromSuperview();
    if (next && contentView_) contentView_->addSubview(next->view());
    if (visible) {
        if (old) old->viewDidDisappear(false);
        if (next) next->viewDidAppear(false);
    }
}

void QVLibraryViewController::setEditing_animated(bool editing, bool animated) {
    if (editing == isEditing()) {
        if (topViewController_) topViewController_->setEditing_animated(editing, animated);
    } else {
        if (!editing) bookEditingSet_.reset();
        QVViewController::setEditing_animated(editing, animated);
        if (topViewController_) topViewController_->setEditing_animated(editing, animated);
        updateToolbarItems(true);
    }
    if (!editing && topViewController_) topViewController_->setMultiselectEnabled(false);
}

bool QVLibraryViewController::shouldShowEditingControls() const {
    return isEditing() && topViewController_ && topViewController_->isMultiselectEnabled();
}

void QVLibraryViewController::editButtonPressed() {
    if (isEditing() && topViewController_ && !topViewController_->isMultiselectEnabled()) setEditing_animated(false, false);
    if (topViewController_) topViewController_->setMultiselectEnabled(true);
    setEditing_animated(true, true);
    refreshSelectionDisplay();
}

void QVLibraryViewController::doneButtonPressed() {
    setEditing_animated(false, true);
    if (viewType() == 1 && bookListController_ && bookListController_->tableView()) bookListController_->tableView()->reloadData();
    refreshSelectionDisplay();
}

void QVLibraryViewController::deleteButtonPressed() {
    if (!isEditing() || !anyBooksDeletable()) return;
    if (topViewController_ && topViewController_->searchField()) topViewController_->searchField()->resignFirstResponder();
    deleteObjectsWarning(*bookEditingSet_);
}

void QVLibraryViewController::selectAllButtonPressed() {
    bookEditingSet();
    bookEditingSet_->clear();
    const auto all = topViewController_ ? topViewController_->allObjects() : std::vector<NSManagedObjectRef>{};
    if (all.empty()) return;
    bookEditingSet_->insert(all.begin(), all.end());
    refreshSelectionDisplay();
    updateToolbarItems(true);
}

void QVLibraryViewController::deselectAllButtonPressed() {
    bookEditingSet();
    bookEditingSet_->clear();
    refreshSelectionDisplay();
    updateToolbarItems(true);
}

void QVLibraryViewController::refreshSelectionDisplay() {
    if (!topViewController_) return;
    if (topViewController_ == bookshelfController_ && bookshelfController_->gridView()) bookshelfController_->gridView()->reloadData();
    else if (topViewController_ == bookListController_ && bookListController_->tableView()) bookListController_->tableView()->reloadData();
}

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
    if (!bookEditingSet_->erase(object)) bookEditingSet_->insert(object);
    updateToolbarItems(true);
}

bool QVLibraryViewController::isEveryBookSelected() const {
    if (!bookEditingSet_ || bookEditingSet_->empty()) return false;
    return topViewController_ && bookEditingSet_->size() == topViewController_->allObjects().size();
}

const UIBarButtonItemRef& QVLibraryViewController::doneBarButtonItem() {
    if (!doneBarButtonItem_) {
        doneBarButtonItem_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("Library_Done"), UIBarButtonItemStyleBordered, this,
                                                               [this](UIBarButtonItem&) { doneButtonPressed(); });
        doneBarButtonItem_->setWidth(54);
    }
    return doneBarButtonItem_;
}

const UIBarButtonItemRef& QVLibraryViewController::editBarButtonItem() {
    if (!editBarButtonItem_) {
        editBarButtonItem_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("Library_Edit"), UIBarButtonItemStyleBordered, this,
                                                               [this](UIBarButtonItem&) { editButtonPressed(); });
        editBarButtonItem_->setWidth(54);
    }
    return editBarButtonItem_;
}

const UIBarButtonItemRef& QVLibraryViewController::deleteBarButtonItem() {
    if (!deleteBarButtonItem_) {
        deleteBarButtonItem_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("Library_Delete"), UIBarButtonItemStyleBordered,
                                                                 this, [this](UIBarButtonItem&) { deleteButtonPressed(); });
    }
    deleteBarButtonItem_->setEnabled(anyBooksDeletable());
    return deleteBarButtonItem_;
}

const UIBarButtonItemRef& QVLibraryViewController::selectAllBarButtonItem() {
    if (!selectAllBarButtonItem_) {
        selectAllBarButtonItem_ = std::make_shared<UIBarButtonItem>(
            NSLocalizedString("Library_Select_All"), UIBarButtonItemStyleBordered, this, [this](UIBarButtonItem&) {
                if (isEveryBookSelected()) deselectAllButtonPressed();
                else selectAllButtonPressed();
            });
    }
    return selectAllBarButtonItem_;
}

const UIBarButtonItemRef& QVLibraryViewController::viewTypeBarButtonItem() {
    if (!viewTypeBarButtonItem_) {
        viewTypeSwitch_ = std::make_shared<UISegmentedControl>(
            std::vector<Value>{Value(NSLocalizedString("Library_Shelf")), Value(NSLocalizedString("Library_List"))});
        viewTypeSwitch_->setExclusiveTouch(true);
        viewTypeSwitch_->setFrame(CGRectMake(0, 0, 110, 30));
        viewTypeSwitch_->addTarget_action_forControlEvents(
            this, "viewSwitchPressed:",
            [this](UIControl& sender, UIEvent*) { setViewType(static_cast<int>(static_cast<UISegmentedControl&>(sender).selectedSegmentIndex())); },
            UIControlEventValueChanged);
        viewTypeBarButtonItem_ = std::make_shared<UIBarButtonItem>(viewTypeSwitch_);
        viewTypeBarButtonItem_->setWidth(110);
    }
    viewTypeSwitch_->setSelectedSegmentIndex(viewType());
    return viewTypeBarButtonItem_;
}

std::optional<std::string> QVLibraryViewController::editModeTitleBarText() const {
    if (isPhone()) return std::nullopt;
    const size_t n = bookEditingSet_ ? bookEditingSet_->size() : 0;
    if (n == 0) return NSLocalizedString("Library_Select_Items");
    const std::string format = NSLocalizedString(n == 1 ? "Library_Single_Selected_Item_Count" : "Library_Multiple_Selected_Item_Count");
    return NSString::stringWithFormat(format, QVAccessibilityLocalizedNumber(static_cast<double>(n)));
}

std::vector<UIBarButtonItemRef> QVLibraryViewController::embeddedToolbarItems() {
    NSAssert(topViewController_ != nullptr, "%@", "topViewController is nil");
    if (!topViewController_) return {};
    const CGFloat width = isViewLoaded() ? viewIfLoaded()->bounds().size.width : 320;
    auto search = topViewController_->searchBarItem();
    if (!search) return {};
    if (isPad()) {
        search->setWidth(std::floor(width / 3));
        return {std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr), search,
                std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr)};
    }
    search->setWidth(std::max<CGFloat>(80, width - 26 - 14 - 12));
    auto left = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFixedSpace, nullptr, nullptr);
    left->setWidth(14);
    auto right = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFixedSpace, nullptr, nullptr);
    right->setWidth(12);
    return {left, search, right};
}

void QVLibraryViewController::updateToolbarItems(bool) {
    if (!isViewLoaded()) return;
    if (toolbar_) {
        if (shouldShowEditingControls()) {
            toolbar_->setLeftItems({selectAllBarButtonItem(), deleteBarButtonItem()});
            toolbar_->setRightItems({doneBarButtonItem()});
        } else {
            toolbar_->setLeftItems({editBarButtonItem()});
            toolbar_->setRightItems({viewTypeBarButtonItem()});
        }
        if (!titleLabel_) {
            titleLabel_ = std::make_shared<UILabel>(CGRectMake(0, 0, 200, 30));
            titleLabel_->setFont(UIFont::boldSystemFontOfSize(isPad() ? 20 : 17));
            titleLabel_->setTextAlignment(NSTextAlignmentCenter);
            titleLabel_->setBackgroundColor(nullptr);
        }
        std::string title = titleBarText();
        if (shouldShowEditingControls()) title = editModeTitleBarText().value_or(title);
        else if (topViewController_ && !topViewController_->searchText().empty()) title = NSLocalizedString("Library_Search_Results");
        if (shouldShowEditingControls() && isPhone()) {
            const size_t n = bookEditingSet_ ? bookEditingSet_->size() : 0;
            title = n ? NSString::stringWithFormat(NSLocalizedString(n == 1 ? "Library_Single_Selected_Item_Count"
                                                                             : "Library_Multiple_Selected_Item_Count"),
                                                   QVAccessibilityLocalizedNumber(static_cast<double>(n)))
                      : NSLocalizedString("Library_Select_Items");
        }
        titleLabel_->setText(title);
        titleLabel_->setAccessibilityLabel(title);
        toolbar_->setTitleView(titleLabel_);
    }
    if (topViewController_ && !isEditing() && !keepEmbeddedToolbar_) topViewController_->setEmbeddedToolbarItems(embeddedToolbarItems());
}

void QVLibraryViewController::updateFrames() {
    if (!isViewLoaded()) return;
    const CGRect b = viewIfLoaded()->bounds();
    if (toolbar_) {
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
    contentView_ = std::make_shared<UIView>(CGRectZero);
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentView_->setClipsToBounds(true);
    root->addSubview(contentView_);
    if (wantsToolbar()) {
        toolbar_ = std::make_shared<QVToolbar>(CGRectZero);
        toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        root->addSubview(toolbar_);
    }
    setView(root);
}

void QVLibraryViewController::viewDidLoad() {
    QVViewController::viewDidLoad();
    updateFrames();
    auto top = viewControllerForViewType(viewType());
    if (!top) top = shelfViewController();
    if (top == topViewController_) {
        // Chosen before the view existed: it only needs showing.
        top->view()->setFrame(contentView_->bounds());
        contentView_->addSubview(top->view());
    } else {
        setTopViewController(top);
    }
    std::weak_ptr<NSObject> weak = weak_from_this();
    resignObserver_ = NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
        UIApplicationWillResignActiveNotification, nullptr, nullptr, [weak](const NSNotification&) {
            if (auto self = std::dynamic_pointer_cast<QVLibraryViewController>(weak.lock())) self->applicationWillResignActive();
        });
}

void QVLibraryViewController::viewWillAppear(bool animated) {
    QVViewController::viewWillAppear(animated);
    updateFrames();
    if (topViewController_) topViewController_->view()->setFrame(contentView_->bounds());
    updateToolbarItems(animated);
    if (topViewController_) topViewController_->viewWillAppear(animated);
}

void QVLibraryViewController::viewDidAppear(bool animated) {
    QVViewController::viewDidAppear(animated);
    if (topViewController_) topViewController_->viewDidAppear(animated);
}

void QVLibraryViewController::viewWillDisappear(bool animated) {
    QVViewController::viewWillDisappear(animated);
    if (topViewController_) topViewController_->viewWillDisappear(animated);
}

void QVLibraryViewController::viewDidDisappear(bool animated) {
    QVViewController::viewDidDisappear(animated);
    if (topViewController_) topViewController_->viewDidDisappear(animated);
}

void QVLibraryViewController::viewWillTransitionToSize_duration(CGSize size, double duration) {
    QVViewController::viewWillTransitionToSize_duration(size, duration);
    if (topViewController_) topViewController_->viewWillTransitionToSize_duration(size, duration);
    updateFrames();
    updateToolbarItems(false);
}

void QVLibraryViewController::releaseViews() {
    if (resignObserver_) NSNotificationCenter::defaultCenter()->removeObserver(resignObserver_.get());
    resignObserver_.reset();
    dataSource_->setDelegate(nullptr);
    bookshelfController_.reset();
    bookListController_.reset();
    topViewController_.reset();
    toolbar_.reset();
    contentView_.reset();
    viewTypeSwitch_.reset();
    viewTypeBarButtonItem_.reset();
    titleLabel_.reset();
    doneBarButtonItem_.reset();
    editBarButtonItem_.reset();
    deleteBarButtonItem_.reset();
    selectAllBarButtonItem_.reset();
    bookEditingSet_.reset();
    QVViewController::releaseViews();
}

void QVLibraryViewController::libraryBooksViewController_didSelectObject(QVLibraryBooksViewController*, const NSManagedObjectRef& object) {
    if (isEditing()) {
        toggleBookEditing(object);
        refreshSelectionDisplay();
    } else {
        canOpenBook(object);
    }
}

bool QVLibraryViewController::libraryBooksViewController_isObjectSelected(QVLibraryBooksViewController*, const NSManagedObjectRef& object) {
    return isBookSelected(object);
}

void QVLibraryViewController::libraryBooksViewController_searchTextDidChange(QVLibraryBooksViewController*, const std::string& text) {
    searchText_ = text;
    // Only the title follows the text: giving the search bar's toolbar its items again rebuilds it,
    // which takes the field out of the window and the keyboard's focus with it after every letter.
    keepEmbeddedToolbar_ = true;
    updateToolbarItems(true);
    keepEmbeddedToolbar_ = false;
}
