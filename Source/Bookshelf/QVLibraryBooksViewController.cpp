/*
 * Turns a main predicate and the typed search text into one predicate for the data source, and
 * refetches when either changes. A change usually runs the same way: store the new value, reload
 * the data source, then let the virtual redisplay step take over its callbacks and refresh what a
 * subclass shows. The search field, its bar item and the toolbar are built on first request and
 * held here, so merely asking for one can create it. Swipes and search changes travel outward to a
 * weakly held delegate, which may be absent.
 */
#include "Bookshelf/QVLibraryBooksViewController.h"

#include "Bookshelf/QVSearchBar.h"
#include "Foundation/NSBundle.h"

// Yields a pointer that shares ownership with this controller, typed as the data source's
// delegate. The object must already be held by a shared_ptr; otherwise the lock gives null and so
// does this method.
std::shared_ptr<QVLibraryBooksDataSourceDelegate> QVLibraryBooksViewController::selfAsDataSourceDelegate() {
    auto self = std::dynamic_pointer_cast<QVLibraryBooksViewController>(weak_from_this().lock());
    return std::static_pointer_cast<QVLibraryBooksDataSourceDelegate>(self);
}

unsigned QVLibraryBooksViewController::dataSourceCallbacks() const {
    return WillChangeContent | DidChangeSection | DidChangeObject | DidChangeContent;
}

// With main predicate M, keys "title" and "author" and text "war", the result is M AND (title
// contains "war" OR author contains "war"). Text without key paths adds no condition, and with no
// condition at all the result is nullopt. Reading the text goes through searchField(), so the
// first call may build the field.
std::optional<NSPredicate> QVLibraryBooksViewController::predicateForDataSource(QVLibraryBooksDataSource*) {
    const std::string text = searchText();
    std::vector<NSPredicate> parts;
    if (mainPredicate_) parts.push_back(*mainPredicate_);
    if (!text.empty() && !searchKeyPaths_.empty()) {
        std::vector<NSPredicate> any;
        for (const auto& key : searchKeyPaths_) {
            // The text is a value of the comparison, never part of a format to parse.
            any.push_back(NSPredicate::comparison(key, NSContainsPredicateOperatorType, Value(text),
                                                  NSCaseInsensitivePredicateOption | NSDiacriticInsensitivePredicateOption));
        }
        parts.push_back(any.size() == 1 ? any.front() : NSPredicate::orPredicateWithSubpredicates(std::move(any)));
    }
    if (parts.empty()) return std::nullopt;
    return parts.size() == 1 ? parts.front() : NSPredicate::andPredicateWithSubpredicates(std::move(parts));
}

// Setting an equal predicate returns early unless the section key path differs from the one the
// data source currently uses. Setting nullopt just stores it, with no fetch or redisplay.
void QVLibraryBooksViewController::setMainPredicate(std::optional<NSPredicate> predicate) {
    if (mainPredicate_ && predicate && *mainPredicate_ == *predicate) {
        // Only a new section key path makes the same predicate fetch again.
        if (!dataSource_ || sectionNameKeyPathForDataSource(dataSource_.get()) == dataSource_->currentSectionNameKeyPath()) return;
    } else {
        mainPredicate_ = std::move(predicate);
        if (!mainPredicate_) return;
    }
    if (dataSource_) {
        dataSource_->reloadData();
        repopulateDisplay();
    }
}

std::vector<NSManagedObjectRef> QVLibraryBooksViewController::allObjects() const {
    return dataSource_ ? dataSource_->allObjects() : std::vector<NSManagedObjectRef>{};
}

void QVLibraryBooksViewController::repopulateDisplay() {
    if (dataSource_) dataSource_->setDelegate(selfAsDataSourceDelegate());
}

// The offset that puts the embedded toolbar just above the visible area: (0, 62) with the toolbar
// at its default height, (0, 0) when there is none.
CGPoint QVLibraryBooksViewController::contentOffsetForTop() {
    const auto& toolbar = embeddedToolbar();
    return CGPointMake(0, toolbar ? toolbar->frame().size.height : 0);
}

const std::shared_ptr<UITextField>& QVLibraryBooksViewController::searchField() {
    if (!searchField_) {
        auto field = std::make_shared<QVSearchBar>(CGRectMake(0, 0, 178, 31));
        field->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        field->setPlaceholder(NSLocalizedString("Search"));
        field->setText(pendingSearchText_);
        // The controller owns the field and the field owns this closure, so a strong capture would
        // keep both alive forever.
        std::weak_ptr<NSObject> weak = weak_from_this();
        field->addTarget_action_forControlEvents(
            this, "searchTextDidChange:",
            [weak](UIControl&, UIEvent*) {
                if (auto self = std::dynamic_pointer_cast<QVLibraryBooksViewController>(weak.lock())) self->searchTextDidChange();
            },
            UIControlEventEditingChanged);
        searchField_ = field;
    }
    return searchField_;
}

std::string QVLibraryBooksViewController::searchText() {
    const auto& field = searchField();
    return field ? field->text() : pendingSearchText_;
}

void QVLibraryBooksViewController::setSearchText(const std::string& text) {
    if (text == searchText()) return;
    setSearchTextWithoutSearching(text);
    searchTextDidChange();
}

// Both copies are written because searchText() falls back to the pending one when an overridden
// searchField() returns null. The new text takes effect at the next fetch.
void QVLibraryBooksViewController::setSearchTextWithoutSearching(const std::string& text) {
    pendingSearchText_ = text;
    if (const auto& field = searchField()) field->setText(text);
}

// The delegate is told last, so it hears of the text after the reload and redisplay have been
// requested.
void QVLibraryBooksViewController::searchTextDidChange() {
    if (dataSource_) dataSource_->reloadData();
    repopulateDisplay();
    if (auto d = delegate()) d->libraryBooksViewController_searchTextDidChange(this, searchText());
}

const UIBarButtonItemRef& QVLibraryBooksViewController::searchBarItem() {
    if (!searchBarItem_) {
        if (const auto& field = searchField()) searchBarItem_ = std::make_shared<UIBarButtonItem>(field);
    }
    return searchBarItem_;
}

const std::shared_ptr<QVToolbar>& QVLibraryBooksViewController::embeddedToolbar() {
    if (!embeddedToolbar_ && wantsEmbeddedToolbar()) {
        embeddedToolbar_ = std::make_shared<QVToolbar>();
        embeddedToolbar_->setTranslucent(true);
        embeddedToolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        // Before the view is loaded the width is 0.
        embeddedToolbar_->setFrame(CGRectMake(0, 0, isViewLoaded() ? viewIfLoaded()->bounds().size.width : 0, 62));
    }
    return embeddedToolbar_;
}

void QVLibraryBooksViewController::setEmbeddedToolbarItems(std::vector<UIBarButtonItemRef> items) {
    // An unchanged list leaves the existing toolbar and its frame alone.
    if (items == embeddedToolbarItems_) return;
    embeddedToolbarItems_ = std::move(items);
    if (embeddedToolbarItems_.empty()) {
        embeddedToolbar_.reset();
        return;
    }
    if (const auto& toolbar = embeddedToolbar()) {
        toolbar->setItems(embeddedToolbarItems_);
        // The frame is set again because the toolbar may have been made with zero width before the
        // view was loaded.
        toolbar->setFrame(CGRectMake(0, 0, isViewLoaded() ? viewIfLoaded()->bounds().size.width : 0, 62));
        toolbar->setNeedsLayout();
    }
}

void QVLibraryBooksViewController::viewWillAppear(bool animated) {
    if (dataSource_) dataSource_->reloadData();
    QVViewController::viewWillAppear(animated);
}

// Each call adds another pair of recognizers, so call it once per view; releaseViews() takes them
// off again.
void QVLibraryBooksViewController::setupSwipeGestureRecognizers(UIView* view) {
    std::weak_ptr<NSObject> weak = weak_from_this();
    for (const UISwipeGestureRecognizerDirection direction : {UISwipeGestureRecognizerDirectionLeft, UISwipeGestureRecognizerDirectionRight}) {
        auto swipe = std::make_shared<UISwipeGestureRecognizer>(this, [weak, direction](UIGestureRecognizer& g) {
            auto self = std::dynamic_pointer_cast<QVLibraryBooksViewController>(weak.lock());
            if (!self || g.state() != UIGestureRecognizerStateEnded) return;
            if (direction == UISwipeGestureRecognizerDirectionLeft) self->leftSwipeGesture(g);
            else self->rightSwipeGesture(g);
        });
        swipe->setDirection(direction);
        swipe->setCancelsTouchesInView(true);
        view->addGestureRecognizer(swipe);
        swipes_.push_back(swipe);
    }
}

void QVLibraryBooksViewController::leftSwipeGesture(UIGestureRecognizer&) {
    if (auto d = delegate()) d->libraryBooksViewController_wasSwiped(this, UISwipeGestureRecognizerDirectionLeft);
}

void QVLibraryBooksViewController::rightSwipeGesture(UIGestureRecognizer&) {
    if (auto d = delegate()) d->libraryBooksViewController_wasSwiped(this, UISwipeGestureRecognizerDirectionRight);
}

// The search field is kept, so its text outlives the views. Clearing the stored items matters too:
// setting the same list afterwards would otherwise count as unchanged and build no toolbar.
void QVLibraryBooksViewController::releaseViews() {
    QVViewController::releaseViews();
    for (const auto& swipe : swipes_) {
        swipe->removeTarget_action(this);
        // The recognizer may no longer have a view, since the base class has released its views by
        // now.
        if (UIView* v = swipe->view()) v->removeGestureRecognizer(swipe.get());
    }
    swipes_.clear();
    embeddedToolbarItems_.clear();
    embeddedToolbar_.reset();
    searchBarItem_.reset();
}

// If the mode is already the requested one, `also` still runs, but nothing is announced.
void QVLibraryBooksViewController::changeEditing(bool editing, bool animated, const std::function<void()>& also) {
    if (editing == isEditing()) {
        if (also) also();
        return;
    }
    objc::KeyValueChange change(*this, "editing");
    // The qualified call bypasses overrides, so a subclass's setEditing_animated can call
    // changeEditing without recursing into itself.
    QVViewController::setEditing_animated(editing, animated);
    if (also) also();
}
