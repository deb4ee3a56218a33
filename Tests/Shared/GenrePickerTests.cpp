/*
 * Drives the genre pickers through the calls their table or alert sheet would make, and checks
 * what comes back. The phone form is presented inside a backdrop, the tablet form is a popover and
 * the third an action sheet; all three report a pick to a delegate, which here records it. The
 * grouped list has no delegate and posts a notification instead. In the tables a pick takes two
 * calls in order: willSelect, which may refuse the row, then didSelect, which acts on it.
 */
#include <gtest/gtest.h>

#include "FilterViewController.h"
#include "Foundation/NSNotificationCenter.h"
#include "GenreSelectionViewController.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "ThumbnailManager.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITableViewCell.h"
#include "Views/QVBackdropContentViewController.h"

namespace {

// Keeps the picks in order, so comparing the whole vector catches a second or unwanted call as
// well as a missing one.
class Chooser : public GenreViewDelegate {
public:
    void genreChosen(const std::string& genre) override { chosen.push_back(genre); }
    std::vector<std::string> chosen;
};

// Unwraps the backdrop to its navigation controller and then to the first controller on that
// stack. A wrong type at either step gives null, which the caller must assert on before use; the
// stack itself must not be empty, as front() is called on it.
std::shared_ptr<GenreSelectionViewController> pickerIn(const QVBackdropContentViewController& backdrop) {
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(backdrop.contentViewController());
    return navigation ? std::dynamic_pointer_cast<GenreSelectionViewController>(navigation->viewControllers().front()) : nullptr;
}

TEST(GenrePicker, ChecksTheCurrentGenreWhichCannotBePickedAgain) {
    ViewFixture fixture({320, 568}, 2);
    auto presenter = std::make_shared<UIViewController>();
    fixture.window->setRootViewController(presenter);
    auto chooser = std::make_shared<Chooser>();
    std::vector<std::string> genres = ThumbnailManager::retrieveFilters();
    // Added at the end, so it takes the last row, 11, and shows that the picker lists the genres
    // it is handed.
    genres.push_back("Westerns");
    auto backdrop = GenreSelectionViewController::controllerForiPhoneWithSelectedGenre_andGenres_andDelegate("Comedy", genres, chooser);
    EXPECT_EQ(backdrop->backdropViewPrivateStyle(), 2030);
    presenter->presentViewController_animated_completion(backdrop, false, nullptr);
    auto picker = pickerIn(*backdrop);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), "Genres");
    auto table = picker->tableView();
    // The 11 filters plus the added genre. Asserted, because the rows read below go up to index
    // 11.
    ASSERT_EQ(table->numberOfRowsInSection(0), 12);

    struct Row {
        int64_t row;
        const char* title;
        bool checked;
    };
    const Row rows[] = {{0, "Just Added", false}, {2, "Action and Adventure", false}, {3, "Comedy", true}, {11, "Westerns", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        // Asked of the data source directly, so a row needs no layout or scrolling into view to be
        // checked.
        auto cell = picker->tableView_cellForRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(r.row, 0));
        EXPECT_EQ(cell->textLabel()->text(), r.title);
        EXPECT_EQ(cell->accessoryType(), r.checked ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
        // A screen reader, which reads the row by its text, says "selected" for the checked genre only.
        EXPECT_EQ((cell->textLabel()->accessibilityTraits() & UIAccessibilityTraitSelected) != 0, r.checked);
        EXPECT_EQ((cell->accessibilityTraits() & UIAccessibilityTraitSelected) != 0, r.checked);
    }
    // An empty answer refuses the selection; row 3 is Comedy, the genre in use.
    EXPECT_FALSE(picker->tableView_willSelectRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(3, 0)));

    // Cancel closes without a word; a pick closes and tells.
    picker->navigationItem()->rightBarButtonItem()->sendAction();
    // Moves the animation clock past the dismissal, so that the presenter has let go of the
    // backdrop by the time it is asked.
    CAMediaClock::step(1);
    EXPECT_FALSE(presenter->presentedViewController());
    EXPECT_TRUE(chooser->chosen.empty());

    // The same backdrop goes up a second time, so the picker and table fetched earlier are still
    // the ones on show.
    presenter->presentViewController_animated_completion(backdrop, false, nullptr);
    const NSIndexPath drama = NSIndexPath::indexPathForRow_inSection(5, 0);
    ASSERT_TRUE(picker->tableView_willSelectRowAtIndexPath(table.get(), drama));
    picker->tableView_didSelectRowAtIndexPath(table.get(), drama);
    CAMediaClock::step(1);
    EXPECT_FALSE(presenter->presentedViewController());
    // One entry proves both halves: the cancelled round added nothing and the pick was told once.
    EXPECT_EQ(chooser->chosen, (std::vector<std::string>{"Drama"}));
    // The picker moves its own selection too, so Drama has replaced Comedy as the current genre.
    EXPECT_EQ(picker->selectedGenre(), "Drama");
}

TEST(GenrePicker, TabletPopoverAndTVSheet) {
    auto chooser = std::make_shared<Chooser>();
    const auto genres = ThumbnailManager::retrieveFilters();
    auto popover = GenreSelectionViewController::controllerForiPadWithSelectedGenre_andGenres_andDelegate("All", genres, chooser);
    EXPECT_EQ(popover->_popoverBackgroundStyle(), 7);
    // Here the picker is the popover's direct content, with no navigation controller between them
    // as on the phone.
    EXPECT_TRUE(std::dynamic_pointer_cast<GenreSelectionViewController>(popover->contentViewController()));

    auto sheet = GenreSelectionViewController::controlerForOrbelleWithSelectedGenre_andGenres_andDelegate("Horror", genres, chooser);
    // One action per genre in list order, then Cancel: 11 genres make 12 actions. Asserted because
    // index 7 is read next.
    ASSERT_EQ(sheet->actions().size(), genres.size() + 1);
    EXPECT_EQ(sheet->actions()[7]->title(), "Horror");
    EXPECT_EQ(sheet->preferredAction(), sheet->actions()[7]);
    EXPECT_EQ(sheet->actions().back()->style(), UIAlertActionStyleCancel);
    // Both handlers run, first the current genre's and then another's. Only "Exclusive" is
    // recorded, so choosing Horror again tells the delegate nothing.
    sheet->actions()[7]->handler()(*sheet->actions()[7]);
    sheet->actions()[1]->handler()(*sheet->actions()[1]);
    EXPECT_EQ(chooser->chosen, (std::vector<std::string>{"Exclusive"}));
}

// The grouped list: a section per group, names as they stand, the first row checked until another is
// picked; a pick moves the checkmark and is announced; the checked row cannot be picked again.
TEST(GenrePicker, GroupedFilterListAnnouncesEachNewPick) {
    ViewFixture fixture({768, 1024}, 1);
    auto list = std::make_shared<FilterViewController>();
    fixture.window->setRootViewController(list);
    list->updateFilterWithGroups({{"All", "Exclusive"}, {"Comedy", "Westerns"}});
    EXPECT_EQ(list->title(), "Select Genre");
    auto table = list->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    table->layoutIfNeeded();
    // Reads all four cells and returns the paths with a checkmark, so comparing with a one-element
    // vector also proves that no other row is checked. The bounds are fixed at two sections of two
    // rows: call it only while the list holds groups of that shape.
    auto checkedRows = [&] {
        std::vector<NSIndexPath> checked;
        for (int64_t section = 0; section < 2; ++section)
            for (int64_t row = 0; row < 2; ++row) {
                const auto path = NSIndexPath::indexPathForRow_inSection(row, section);
                if (list->tableView_cellForRowAtIndexPath(table.get(), path)->accessoryType() == UITableViewCellAccessoryCheckmark)
                    checked.push_back(path);
            }
        return checked;
    };
    EXPECT_EQ(checkedRows(), std::vector<NSIndexPath>{NSIndexPath::indexPathForRow_inSection(0, 0)});
    EXPECT_EQ(list->tableView_cellForRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(1, 1))->textLabel()->text(),
              "Westerns");

    std::vector<std::string> announced;
    int observer = 0;
    // The address of a local int serves as the observer's identity, and the block captures a local
    // vector by reference. The registration must therefore be removed before this test's locals go
    // away.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &observer,
        [&](const NSNotification& n) {
            // A notification whose name entry is missing or not a string adds nothing, so the
            // comparison below fails instead of reading an empty value.
            if (const auto name = n.userInfo()[FilterViewController::kFilterNameKey].asString()) announced.emplace_back(*name);
        },
        "filterFeatured", nullptr);
    const auto comedy = NSIndexPath::indexPathForRow_inSection(0, 1);
    // The first row is refused although nobody picked it: being checked by default counts as being
    // in use.
    EXPECT_FALSE(list->tableView_willSelectRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(0, 0)));
    ASSERT_TRUE(list->tableView_willSelectRowAtIndexPath(table.get(), comedy));
    list->tableView_didSelectRowAtIndexPath(table.get(), comedy);
    EXPECT_EQ(announced, std::vector<std::string>{"Comedy"});
    // Despite its name, this is the row just picked, not the one before it.
    EXPECT_EQ(list->previousIndexPath(), comedy);
    EXPECT_EQ(checkedRows(), std::vector<NSIndexPath>{comedy});
    EXPECT_FALSE(list->tableView_willSelectRowAtIndexPath(table.get(), comedy));

    // Groups without the checked row: the first row is the one in use again.
    list->updateFilterWithGroups({{"All"}});
    // Comedy was at section 1, row 0, and the new groups have a single section, so the checkmark
    // falls back to section 0, row 0.
    EXPECT_EQ(list->tableView_cellForRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(0, 0))->accessoryType(),
              UITableViewCellAccessoryCheckmark);
    NSNotificationCenter::defaultCenter()->removeObserver(&observer);
    fixture.window->setRootViewController(nullptr);
}

}  // namespace
