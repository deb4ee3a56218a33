/*
 * Pins the frames that toolbars, navigation bars and tab bars give their item views, then checks
 * which views stay in a navigation bar while its item changes. Builder functions make a bar, lay
 * it out and pair item views with expected rectangles. A table gives each arrangement a name and a
 * function, and one test runs them in turn, tracing failures by case name and view index. The last
 * test works on a live window and looks at superviews and first responder status instead of
 * frames.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UINavigationBar.h"
#include "UIKit/UITabBar.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITextField.h"
#include "UIKit/UIWindow.h"

// Where the three bars put the views of their items: one table, so that the row layout they share
// keeps every bar's frames.
namespace {

// The pointer does not own the view. It may be null here, since the test checks it before reading
// a frame and can then say which entry had no view.
struct Placed {
    UIView* view;
    CGRect expected;
};

// A case builds its bar, lays it out and answers each item view with the frame it must have. The bar
// is kept in `keep` so that the views stay alive while they are compared.
struct BarCase {
    std::string name;
    std::function<std::vector<Placed>(std::shared_ptr<UIView>& keep)> run;
};

// The size given is only what the view asks for: the bar chooses the position and may replace the
// width or the height.
UIBarButtonItemRef custom(CGFloat width, CGFloat height) {
    return std::make_shared<UIBarButtonItem>(std::make_shared<UIView>(CGRectMake(0, 0, width, height)));
}

// The width is set only when positive, so a flexible space keeps the item's own default.
UIBarButtonItemRef space(UIBarButtonSystemItem kind, CGFloat width = 0) {
    auto item = std::make_shared<UIBarButtonItem>(kind, nullptr, nullptr);
    if (width > 0) item->setWidth(width);
    return item;
}

// `expected` has entries only for items that show a view. Spaces have none, so `next` moves on
// separately from the item loop: two flexible spaces around one view need a single rectangle.
std::vector<Placed> toolbarRow(std::shared_ptr<UIView>& keep, CGRect frame, const std::vector<UIBarButtonItemRef>& items,
                               const std::vector<CGRect>& expected) {
    auto bar = std::make_shared<UIToolbar>(frame);
    keep = bar;
    bar->setItems(items);
    // No window drives the layout here, so it is forced before the frames are read.
    bar->layoutIfNeeded();
    std::vector<Placed> placed;
    size_t next = 0;
    for (const auto& item : items)
        if (auto* view = bar->viewForItem(item.get())) placed.push_back({view, expected.at(next++)});
    // Catches fewer views than rectangles; the opposite case already throws from `at` in the loop.
    EXPECT_EQ(next, expected.size());
    return placed;
}

// A navigation bar whose top item has these left and right items (and, with `backTitle`, an item
// below it, so that a back button shows before the left items).
std::shared_ptr<UINavigationBar> navigationBar(std::shared_ptr<UIView>& keep, CGRect frame,
                                               const std::vector<UIBarButtonItemRef>& left,
                                               const std::vector<UIBarButtonItemRef>& right, UIViewRef titleView,
                                               const std::string& backTitle = {}) {
    auto bar = std::make_shared<UINavigationBar>(frame);
    keep = bar;
    if (!backTitle.empty()) bar->pushNavigationItem_animated(std::make_shared<UINavigationItem>(backTitle), false);
    auto top = std::make_shared<UINavigationItem>("Top");
    top->setLeftBarButtonItems(left);
    // Lets the left items stand beside the back button; by default they would take its place.
    top->setLeftItemsSupplementBackButton(true);
    top->setRightBarButtonItems(right);
    if (titleView) top->setTitleView(titleView);
    bar->pushNavigationItem_animated(top, false);
    bar->layoutIfNeeded();
    return bar;
}

std::vector<Placed> tabRow(std::shared_ptr<UIView>& keep, CGFloat width, size_t count) {
    auto bar = std::make_shared<UITabBar>(CGRectMake(0, 0, width, UITabBar::kHeight));
    keep = bar;
    std::vector<UITabBarItemRef> items;
    for (size_t i = 0; i < count; ++i)
        items.push_back(std::make_shared<UITabBarItem>("Tab " + std::to_string(i), nullptr, static_cast<int64_t>(i)));
    bar->setItems(items);
    bar->layoutIfNeeded();
    std::vector<Placed> placed;
    const CGFloat w = width / static_cast<CGFloat>(count);
    for (size_t i = 0; i < count; ++i)
        placed.push_back({bar->viewForItem(items[i].get()), CGRectMake(w * static_cast<CGFloat>(i), 0, w, UITabBar::kHeight)});
    return placed;
}

// Built on the first call and deliberately never deleted, so it does not depend on the order in
// which statics are destroyed. The entries hold functions, not views, so bars are created only
// when a case runs.
const std::vector<BarCase>& cases() {
    static const auto* table = new std::vector<BarCase>{
        {"toolbar: 12 from the edge, 8 apart, centred, a set width wins over the view's",
         [](auto& keep) {
             // Left edges run 12, then 12 + 40 + 8 = 60, then 60 + 50 + 8 = 118. Heights of 30 and
             // 20 in a 44-high bar give tops of 7 and 12.
             auto wide = custom(40, 30);
             wide->setWidth(70);
             return toolbarRow(keep, CGRectMake(0, 0, 320, 44), {custom(40, 30), custom(50, 20), wide},
                               {CGRectMake(12, 7, 40, 30), CGRectMake(60, 12, 50, 20), CGRectMake(118, 7, 70, 30)});
         }},
        {"toolbar: a view taller than the bar or without height stands 30 high",
         [](auto& keep) {
             return toolbarRow(keep, CGRectMake(0, 0, 320, 44), {custom(40, 60), custom(40, 0)},
                               {CGRectMake(12, 7, 40, 30), CGRectMake(60, 7, 40, 30)});
         }},
        {"toolbar: flexible spaces around one item centre it; no spacing beside a space",
         [](auto& keep) {
             // The margins leave 320 - 24 = 296 points, and the view takes 40 of them. The two
             // spaces share the other 256, so the view starts at 12 + 128 = 140.
             return toolbarRow(keep, CGRectMake(0, 0, 320, 44),
                               {space(UIBarButtonSystemItemFlexibleSpace), custom(40, 30),
                                space(UIBarButtonSystemItemFlexibleSpace)},
                               {CGRectMake(140, 7, 40, 30)});
         }},
        {"toolbar: a fixed space takes its width; flexible space in a full bar gets nothing",
         [](auto& keep) {
             // The first view ends at 212 and the fixed space moves the next to 232. That one ends
             // at 432, beyond the 320-wide bar: views keep their width when the row is too long.
             return toolbarRow(keep, CGRectMake(0, 0, 320, 44),
                               {custom(200, 30), space(UIBarButtonSystemItemFixedSpace, 20),
                                space(UIBarButtonSystemItemFlexibleSpace), custom(200, 30)},
                               {CGRectMake(12, 7, 200, 30), CGRectMake(232, 7, 200, 30)});
         }},
        {"toolbar: a 32-high bar centres its items",
         [](auto& keep) {
             // The second view is 40 high, more than the bar's 32, so it becomes 30 and both sit
             // at (32 - 30) / 2 = 1.
             return toolbarRow(keep, CGRectMake(0, 0, 480, 32), {custom(40, 30), custom(40, 40)},
                               {CGRectMake(12, 1, 40, 30), CGRectMake(60, 1, 40, 30)});
         }},
        {"navigation bar: left items from the left, right items from the right (the first rightmost), "
         "title view centred",
         [](auto& keep) {
             // The margin here is 8, not the toolbar's 12. From the right, r1 starts at 320 - 8 -
             // 30 = 282 and r2 at 282 - 8 - 60 = 214. The title fits between the groups, so it
             // stays centred at (320 - 60) / 2 = 130.
             auto l1 = custom(40, 30), l2 = custom(50, 30), r1 = custom(30, 30), r2 = custom(60, 30);
             auto title = std::make_shared<UIView>(CGRectMake(0, 0, 60, 30));
             auto bar = navigationBar(keep, CGRectMake(0, 0, 320, 44), {l1, l2}, {r1, r2}, title);
             return std::vector<Placed>{{bar->viewForItem(l1.get()), CGRectMake(8, 7, 40, 30)},
                                        {bar->viewForItem(l2.get()), CGRectMake(56, 7, 50, 30)},
                                        {bar->viewForItem(r1.get()), CGRectMake(282, 7, 30, 30)},
                                        {bar->viewForItem(r2.get()), CGRectMake(214, 7, 60, 30)},
                                        {title.get(), CGRectMake(130, 7, 60, 30)}};
         }},
        {"navigation bar: the title view is pushed aside by the items and narrowed to the room left",
         [](auto& keep) {
             // Centred, the title would span 110 to 210, but the left item ends at 158. With gaps
             // of 8 the free room runs from 166 to 244, which leaves 78 of its 100 points.
             auto l1 = custom(150, 30), r1 = custom(60, 30);
             auto title = std::make_shared<UIView>(CGRectMake(0, 0, 100, 30));
             auto bar = navigationBar(keep, CGRectMake(0, 0, 320, 44), {l1}, {r1}, title);
             return std::vector<Placed>{{bar->viewForItem(l1.get()), CGRectMake(8, 7, 150, 30)},
                                        {bar->viewForItem(r1.get()), CGRectMake(252, 7, 60, 30)},
                                        {title.get(), CGRectMake(166, 7, 78, 30)}};
         }},
        {"navigation bar: spaces show nothing and a taller view stands 30 high in a compact bar",
         [](auto& keep) {
             // The fixed space comes first in the left list, yet the view after it still starts at
             // 8: unlike in a toolbar, the space takes no width.
             auto l1 = custom(40, 40), fixed = space(UIBarButtonSystemItemFixedSpace, 25), r1 = custom(30, 0);
             auto bar = navigationBar(keep, CGRectMake(0, 0, 480, 32), {fixed, l1}, {r1}, nullptr);
             EXPECT_EQ(bar->viewForItem(fixed.get()), nullptr);
             return std::vector<Placed>{{bar->viewForItem(l1.get()), CGRectMake(8, 1, 40, 30)},
                                        {bar->viewForItem(r1.get()), CGRectMake(442, 1, 30, 30)}};
         }},
        {"navigation bar: the back button comes first, the left items after it",
         [](auto& keep) {
             auto l1 = custom(40, 30);
             auto bar = navigationBar(keep, CGRectMake(0, 0, 320, 44), {l1}, {}, nullptr, "Movies");
             UIView* back = bar->backButton().get();
             EXPECT_NE(back, nullptr);
             // Stops before the null button is read. The empty list also fails the test's own
             // check, and naming the type keeps the lambda's return types the same.
             if (!back) return std::vector<Placed>{};
             // The button's size is measured, not pinned, so this case fixes only positions: a
             // 60-wide button would put the left item at 8 + 60 + 8 = 76.
             const CGSize size = back->frame().size;
             EXPECT_GT(size.width, 0);
             return std::vector<Placed>{{back, CGRectMake(8, (44 - size.height) / 2, size.width, size.height)},
                                        {bar->viewForItem(l1.get()), CGRectMake(8 + size.width + 8, 7, 40, 30)}};
         }},
        {"tab bar: two tabs share the width", [](auto& keep) { return tabRow(keep, 320, 2); }},
        {"tab bar: three tabs on a phone", [](auto& keep) { return tabRow(keep, 320, 3); }},
        {"tab bar: five tabs on a tablet", [](auto& keep) { return tabRow(keep, 768, 5); }},
        {"tab bar: seven tabs on a wide tablet", [](auto& keep) { return tabRow(keep, 1366, 7); }},
    };
    return *table;
}

}  // namespace

TEST(UIBarItemLayout, ItemFramesAcrossTheBars) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<UIView> bar;
        const auto placed = c.run(bar);
        // Without this, a case that returned nothing would pass, as the loop below would compare
        // nothing.
        EXPECT_FALSE(placed.empty());
        for (size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE("view " + std::to_string(i));
            ASSERT_NE(placed[i].view, nullptr);
            // Views keep their frame as centre and size, so a width such as 768 / 5 comes back within a
            // rounding step of what was set.
            const CGRect frame = placed[i].view->frame(), expected = placed[i].expected;
            EXPECT_NEAR(frame.origin.x, expected.origin.x, 1e-9);
            EXPECT_NEAR(frame.origin.y, expected.origin.y, 1e-9);
            EXPECT_NEAR(frame.size.width, expected.size.width, 1e-9);
            EXPECT_NEAR(frame.size.height, expected.size.height, 1e-9);
        }
    }
}

namespace {

// A search field on the right of a navigation bar keeps the keyboard while the left item changes.
TEST(UIBarItemLayout, ACustomViewThatStaysIsNotTakenOutOfTheBar) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 100));
    // The field is asked to become first responder below, so its bar goes into a key window first.
    window->makeKeyAndVisible();
    auto bar = std::make_shared<UINavigationBar>(CGRectMake(0, 20, 320, 44));
    window->addSubview(bar);
    auto item = std::make_shared<UINavigationItem>("Title");
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 120, 30));
    item->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(field));
    bar->setItems_animated({item}, false);
    ASSERT_EQ(field->superview(), bar.get());
    ASSERT_TRUE(field->becomeFirstResponder());

    // Both changes are made on an item the bar already shows, with no new call to setItems, so the
    // bar has to pick them up from the item itself.
    item->setLeftBarButtonItem(std::make_shared<UIBarButtonItem>("Cancel", UIBarButtonItemStylePlain, nullptr, nullptr));
    item->setTitleView(std::make_shared<UIView>(CGRectMake(0, 0, 50, 20)));
    EXPECT_EQ(field->superview(), bar.get());
    // The superview alone would not reveal a field that was taken out and put back; losing first
    // responder status on the way would.
    EXPECT_TRUE(field->isFirstResponder());

    // A view whose item goes does leave.
    auto oldTitle = item->titleView();
    // `oldTitle` keeps the view alive after the item lets go of it, so its superview can still be
    // read.
    item->setTitleView(nullptr);
    item->setRightBarButtonItem(nullptr);
    EXPECT_EQ(oldTitle->superview(), nullptr);
    EXPECT_EQ(field->superview(), nullptr);
    // Leaving the bar must also end the field's first responder status, so that no detached view
    // keeps the keyboard.
    EXPECT_FALSE(field->isFirstResponder());
}

}  // namespace
