/*
 * Lets the user pick a genre and reports it to a GenreViewDelegate, presented as a blurred
 * backdrop, a popover or an action sheet. The first two wrap the same table controller, whose
 * genres_ and selectedGenre_ drive the rows and the checkmark; the action sheet has no such
 * controller and carries its state in the handlers of its actions. In each form the genre already
 * in use is not reported again. The PJ functions give the look and the top inset that this list
 * shares with FilterViewController.
 */
#include "GenreSelectionViewController.h"

#include "FilterInformation.h"
#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITableViewCell.h"
#include "Views/QVBackdropContentViewController.h"

OBJC_REGISTER_CLASS(GenreSelectionViewController, UITableViewController)
    .property("selectedGenre", [](const GenreSelectionViewController& c) { return Value(c.selectedGenre()); });

GenreSelectionViewController::GenreSelectionViewController() = default;

std::shared_ptr<GenreSelectionViewController> GenreSelectionViewController::initWithGenreReference_andGenres_andDelegate(
    std::string selectedGenre, std::vector<std::string> genres, const std::shared_ptr<GenreViewDelegate>& delegate) {
    auto picker = std::make_shared<GenreSelectionViewController>();
    picker->selectedGenre_ = std::move(selectedGenre);
    picker->delegate_ = delegate;
    picker->genres_ = std::move(genres);
    return picker;
}

std::shared_ptr<QVBackdropContentViewController> GenreSelectionViewController::controllerForiPhoneWithSelectedGenre_andGenres_andDelegate(
    const std::string& selectedGenre, const std::vector<std::string>& genres, const std::shared_ptr<GenreViewDelegate>& delegate) {
    auto picker = initWithGenreReference_andGenres_andDelegate(selectedGenre, genres, delegate);
    // The navigation controller supplies the bar on which the title and the Cancel button from
    // viewDidLoad appear.
    auto navigation = std::make_shared<UINavigationController>(picker);
    auto backdrop = QVBackdropContentViewController::initWithContentViewController(navigation);
    backdrop->setBackdropViewPrivateStyle(kPhoneBackdropStyle);
    return backdrop;
}

std::shared_ptr<UIPopoverController> GenreSelectionViewController::controllerForiPadWithSelectedGenre_andGenres_andDelegate(
    const std::string& selectedGenre, const std::vector<std::string>& genres, const std::shared_ptr<GenreViewDelegate>& delegate) {
    auto popover = std::make_shared<UIPopoverController>(initWithGenreReference_andGenres_andDelegate(selectedGenre, genres, delegate));
    popover->_setPopoverBackgroundStyle(kPopoverBackgroundStyle);
    return popover;
}

std::shared_ptr<UIAlertController> GenreSelectionViewController::controlerForOrbelleWithSelectedGenre_andGenres_andDelegate(
    const std::string& selectedGenre, const std::vector<std::string>& genres, const std::shared_ptr<GenreViewDelegate>& delegate) {
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle("", "", UIAlertControllerStyleActionSheet);
    // The alert owns its actions and they own their handlers, so a strong pointer captured there
    // would form a cycle and the alert would never be freed.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    // Held weakly so that an open sheet does not keep the delegate alive; once the delegate is
    // gone, picking a genre tells nobody.
    std::weak_ptr<GenreViewDelegate> weakDelegate = delegate;
    for (const std::string& genre : genres) {
        const bool current = genre == selectedGenre;
        auto action = UIAlertAction::actionWithTitle_style_handler(
            genre, UIAlertActionStyleDefault, [current, genre, weakAlert, weakDelegate](UIAlertAction&) {
                if (current) {
                    // Picking the current genre only closes the sheet, the counterpart of the
                    // table's refusal in tableView_willSelectRowAtIndexPath.
                    if (auto a = weakAlert.lock()) a->dismissViewControllerAnimated_completion(true);
                } else if (auto d = weakDelegate.lock()) {
                    d->genreChosen(genre);
                }
            });
        alert->addAction(action);
        // UIKit accepts as preferred only an action that the alert already contains, so this has
        // to follow addAction.
        if (current) alert->setPreferredAction(action);
    }
    alert->addAction(UIAlertAction::actionWithTitle_style_handler("", UIAlertActionStyleCancel, nullptr));
    return alert;
}

void GenreSelectionViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    setEdgesForExtendedLayout(UIRectEdgeAll);
    PJStyleFilterList(*this);
    // The button belongs to this controller's own navigation item, so a strong capture in its
    // handler would keep the controller alive through itself.
    std::weak_ptr<GenreSelectionViewController> weak =
        std::static_pointer_cast<GenreSelectionViewController>(shared_from_this());
    navigationItem()->setRightBarButtonItem(
        std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemCancel, this, [weak](UIBarButtonItem&) {
            if (auto s = weak.lock()) s->closeMe();
        }));
    setTitle(NSBundle::mainBundle()->localizedStringForKey_value_table("Genres", "", ""));
}

// Both the view and the table have to be cleared, since either one with an opaque background would
// hide the blur behind the list. The separators become white at 10 percent opacity to stay faint
// on it.
void PJStyleFilterList(UITableViewController& list) {
    list.view()->setOpaque(false);
    list.view()->setBackgroundColor(nullptr);
    if (auto table = list.tableView()) {
        table->setOpaque(false);
        table->setBackgroundColor(nullptr);
        table->setSeparatorColor(UIColor::colorWithWhite_alpha(1.0, 0.1));
    }
}

void PJInsetFilterListBelowNavigationBar(UITableViewController& list) {
    // The list runs under the navigation bar (the blur shows through it) and starts below it.
    auto navigation = list.navigationController();
    // A bar that starts at y = 20 and is 44 high ends at 64, so the inset becomes 64 and the
    // offset -64, which puts the first row directly under the bar. Without a navigation
    // controller, or with its bar hidden, the top is 0.
    const CGFloat top =
        navigation && !navigation->isNavigationBarHidden() ? CGRectGetMaxY(navigation->navigationBar()->frame()) : 0;
    auto table = list.tableView();
    // Layout runs many times, also while the user scrolls. Leaving when the inset is already right
    // keeps the offset below from throwing the list back to its start on each pass.
    if (!table || table->contentInset().top == top) return;
    // Starts from the present insets so that the other three sides keep their values.
    UIEdgeInsets insets = table->contentInset();
    insets.top = top;
    table->setContentInset(insets);
    table->setScrollIndicatorInsets(insets);
    table->setContentOffset(CGPointMake(0, -top));
}

void PJStyleFilterCell(UITableViewCell& cell) {
    cell.setBackgroundColor(nullptr);
    cell.textLabel()->setTextColor(UIColor::whiteColor());
}

void GenreSelectionViewController::viewWillLayoutSubviews() {
    UITableViewController::viewWillLayoutSubviews();
    PJInsetFilterListBelowNavigationBar(*this);
}

void GenreSelectionViewController::closeMe() { dismissViewControllerAnimated_completion(true); }

UITableViewCellRef GenreSelectionViewController::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& path) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kCellIdentifier);
    // at() throws for a row beyond the list, whereas the two selection methods test the row
    // themselves.
    const std::string& genre = genres_.at(static_cast<size_t>(path.row));
    // Only the visible text is localized. The checkmark, the selection and the delegate work with
    // the raw name, so a translation cannot change which genre is meant.
    cell->textLabel()->setText(FilterInformation::localizedStringForFilter(genre));
    PJStyleFilterCell(*cell);
    cell->setAccessoryType(genre == selectedGenre_ ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
    return cell;
}

std::optional<NSIndexPath> GenreSelectionViewController::tableView_willSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    // Refuses the row of the genre in use, so tapping it neither closes the picker nor calls the
    // delegate.
    if (static_cast<size_t>(path.row) < genres_.size() && genres_[static_cast<size_t>(path.row)] == selectedGenre_) return std::nullopt;
    return path;
}

void GenreSelectionViewController::tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    if (static_cast<size_t>(path.row) >= genres_.size()) return;
    // Stored before the delegate is called, so selectedGenre() already gives the new genre if the
    // delegate asks for it. The dismissal is also requested first, which means the delegate hears
    // of the choice with the picker already on its way out.
    selectedGenre_ = genres_[static_cast<size_t>(path.row)];
    dismissViewControllerAnimated_completion(true);
    if (auto d = delegate()) d->genreChosen(selectedGenre_);
}
