#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GenreViewDelegate.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UITableViewController.h"

class QVBackdropContentViewController;
class UITableViewCell;

// The filter lists' look: clear (the blur or popover behind shows through), faint white separators,
// and, in a navigation controller, a list that runs under the bar and starts below it.
void PJStyleFilterList(UITableViewController& list);
void PJInsetFilterListBelowNavigationBar(UITableViewController& list);
void PJStyleFilterCell(UITableViewCell& cell);

// The list of genres to filter a screen by: localized titles in white on a clear table (the blur or
// popover behind shows through), a checkmark on the current genre, which cannot be picked again. A
// pick closes the picker and tells the delegate; Cancel closes it and tells nobody. Factories wrap it
// for each device. Main thread only.
class GenreSelectionViewController : public UITableViewController {
public:
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr int64_t kPhoneBackdropStyle = 2030;
    static constexpr int64_t kPopoverBackgroundStyle = UIPopoverBackgroundStyleDark;

    GenreSelectionViewController();
    static std::shared_ptr<GenreSelectionViewController> initWithGenreReference_andGenres_andDelegate(
        std::string selectedGenre, std::vector<std::string> genres, const std::shared_ptr<GenreViewDelegate>& delegate);

    // The picker in a navigation controller on a blurred backdrop, to be presented modally.
    static std::shared_ptr<QVBackdropContentViewController> controllerForiPhoneWithSelectedGenre_andGenres_andDelegate(
        const std::string& selectedGenre, const std::vector<std::string>& genres, const std::shared_ptr<GenreViewDelegate>& delegate);
    // The picker as a popover's content.
    static std::shared_ptr<UIPopoverController> controllerForiPadWithSelectedGenre_andGenres_andDelegate(
        const std::string& selectedGenre, const std::vector<std::string>& genres, const std::shared_ptr<GenreViewDelegate>& delegate);
    // A TV action sheet of the genre names, the current one preferred.
    static std::shared_ptr<UIAlertController> controlerForOrbelleWithSelectedGenre_andGenres_andDelegate(
        const std::string& selectedGenre, const std::vector<std::string>& genres, const std::shared_ptr<GenreViewDelegate>& delegate);

    const std::vector<std::string>& genres() const { return genres_; }
    const std::string& selectedGenre() const { return selectedGenre_; }
    std::shared_ptr<GenreViewDelegate> delegate() const { return delegate_.lock(); }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void closeMe();
    int64_t numberOfSectionsInTableView(UITableView*) override { return 1; }
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return static_cast<int64_t>(genres_.size()); }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& path) override;
    std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) override;
    void tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) override;

private:
    std::vector<std::string> genres_;
    std::string selectedGenre_;
    std::weak_ptr<GenreViewDelegate> delegate_;
};
