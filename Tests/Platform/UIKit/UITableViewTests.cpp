/*
 * Drives a table view through a data source and delegate that own the rows, covering geometry,
 * reuse, selection, editing, batched updates, animations and row dragging. A fixture puts rows,
 * table and window together. As a rule a test changes the strings first and then announces the
 * same change to the table, which compares the two and reports a mismatch through lastUpdateError.
 * Cell frames hold the final places as soon as a change is applied; what shows on screen in
 * between is read separately, while the test steps the media clock.
 */
#include <gtest/gtest.h>

#include <map>

#include <set>
#include <string>
#include <vector>

#include "Foundation/NSException.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewTestSupport.h"

namespace {
// Rows named "s.r", sections titled "Section s"; counts the cells it had to make.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    // The rows as the table ought to show them. Change them before the table applies the matching
    // update, because the table checks its counts against them and the fixture takes the expected
    // label texts from here.
    std::vector<std::vector<std::string>> sections;
    bool titles = true;
    // While this is unset, rows report the automatic dimension and the table's rowHeight decides.
    std::function<CGFloat(const NSIndexPath&)> height;
    // Paths the delegate refuses to select, and below them paths it swaps for another. The veto is
    // looked up first, so a path in both would be refused.
    std::set<NSIndexPath> vetoed;
    std::map<NSIndexPath, NSIndexPath> redirected;
    std::set<NSIndexPath> notEditable;
    std::vector<std::string> log;
    std::vector<std::string> indexTitles;
    // An empty movable set means that no row can be moved, whereas an empty notEditable set means
    // that each row can be edited.
    std::set<NSIndexPath> movable, noHighlight;
    std::function<NSIndexPath(const NSIndexPath&, const NSIndexPath&)> retarget;
    std::vector<std::string> highlights;
    int made = 0;

    // Rows(2, 3) makes 0.0 to 0.2 and 1.0 to 1.2. The names are given once, so after a deletion or
    // a move a name tells where a row came from and no longer where it is.
    Rows(int sectionCount, int rows) {
        for (int s = 0; s < sectionCount; ++s) {
            sections.emplace_back();
            for (int r = 0; r < rows; ++r) sections.back().push_back(std::to_string(s) + "." + std::to_string(r));
        }
    }

    int64_t numberOfSectionsInTableView(UITableView*) override { return int64_t(sections.size()); }
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t s) override { return int64_t(sections[size_t(s)].size()); }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* t, const NSIndexPath& p) override {
        auto cell = t->dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "Cell");
            ++made;
        }
        // Set on each call, because a dequeued cell still carries the text of the row it showed
        // before.
        cell->textLabel()->setText(sections[size_t(p.section)][size_t(p.row)]);
        return cell;
    }
    std::string tableView_titleForHeaderInSection(UITableView*, int64_t s) override {
        return titles ? "Section " + std::to_string(s) : std::string();
    }
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView*) override { return indexTitles; }
    bool tableView_canEditRowAtIndexPath(UITableView*, const NSIndexPath& p) override { return !notEditable.count(p); }
    // Logs the row's name before the erase, since afterwards the path leads to the next row or
    // past the end. Styles other than delete stop after the log entry. The string goes before the
    // table is told, because the table compares its new row count with this data source when the
    // deletion is applied.
    void tableView_commitEditingStyle_forRowAtIndexPath(UITableView* t, UITableViewCellEditingStyle style,
                                                        const NSIndexPath& p) override {
        log.push_back("commit " + std::to_string(style) + " " + sections[size_t(p.section)][size_t(p.row)]);
        if (style != UITableViewCellEditingStyleDelete) return;
        auto& rows = sections[size_t(p.section)];
        rows.erase(rows.begin() + p.row);
        t->deleteRowsAtIndexPaths_withRowAnimation({p}, UITableViewRowAnimationAutomatic);
    }

    bool tableView_canMoveRowAtIndexPath(UITableView*, const NSIndexPath& p) override { return movable.count(p) != 0; }
    // The destination counts in the list from which the row has already been taken, so the erase
    // has to come before the insert. Moving 1 to 3 in 0.0 0.1 0.2 0.3 0.4 leaves 0.0 0.2 0.3 0.4
    // and then gives 0.0 0.2 0.3 0.1 0.4. The name is copied first because the erase destroys it.
    // The table is not called back, as it started this move itself.
    void tableView_moveRowAtIndexPath_toIndexPath(UITableView*, const NSIndexPath& from, const NSIndexPath& to) override {
        log.push_back("move " + name(from) + " to " + name(to));
        std::string row = sections[size_t(from.section)][size_t(from.row)];
        sections[size_t(from.section)].erase(sections[size_t(from.section)].begin() + from.row);
        sections[size_t(to.section)].insert(sections[size_t(to.section)].begin() + to.row, row);
    }
    NSIndexPath tableView_targetIndexPathForMoveFromRowAtIndexPath_toProposedIndexPath(UITableView*, const NSIndexPath& from,
                                                                                       const NSIndexPath& proposed) override {
        // Without a retarget function the proposed place is accepted as it is.
        return retarget ? retarget(from, proposed) : proposed;
    }
    bool tableView_shouldHighlightRowAtIndexPath(UITableView*, const NSIndexPath& p) override { return !noHighlight.count(p); }
    void tableView_didHighlightRowAtIndexPath(UITableView*, const NSIndexPath& p) override { highlights.push_back("on " + name(p)); }
    void tableView_didUnhighlightRowAtIndexPath(UITableView*, const NSIndexPath& p) override {
        highlights.push_back("off " + name(p));
    }

    CGFloat tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath& p) override {
        return height ? height(p) : UITableViewAutomaticDimension;
    }
    std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(UITableView*, const NSIndexPath& p) override {
        // Logs the row that was asked about, before any veto or swap. A tap on 3 that is
        // redirected to 5 therefore reads will select 0.3 and later did select 0.5.
        log.push_back("will select " + name(p));
        if (vetoed.count(p)) return std::nullopt;
        if (auto it = redirected.find(p); it != redirected.end()) return it->second;
        return p;
    }
    void tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath& p) override { log.push_back("did select " + name(p)); }
    void tableView_didDeselectRowAtIndexPath(UITableView*, const NSIndexPath& p) override {
        log.push_back("did deselect " + name(p));
    }

    // Builds the text from the position, in the format the rows were first named in. After an edit
    // the text at a path can differ from this.
    static std::string name(const NSIndexPath& p) { return std::to_string(p.section) + "." + std::to_string(p.row); }
};

struct TableFixture {
    ViewFixture f{{320, 480}};
    std::shared_ptr<Rows> rows;
    UITableViewRef table;

    TableFixture(int sections, int rowsPerSection, UITableViewStyle style = UITableViewStylePlain,
                 const std::function<void(Rows&)>& setUp = nullptr)
        : rows(std::make_shared<Rows>(sections, rowsPerSection)) {
        // Runs before the table gets its data source and delegate, so the first layout already
        // uses the test's heights, titles and index titles.
        if (setUp) setUp(*rows);
        table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 480), style);
        table->setDataSource(rows);
        table->setDelegate(rows);
        f.window->addSubview(table);
        // Lays out at once, so that the cells exist when a test asks for them in its first lines.
        table->layoutIfNeeded();
    }

    // Every visible cell sits at its row's rectangle and shows its row.
    void expectCellsInStep() {
        // Reads the model frames and alpha, not what shows on screen, so it can be called in the
        // middle of an animation. The ASSERT leaves just this helper when it fails, and the
        // calling test goes on.
        for (const auto& path : table->indexPathsForVisibleRows()) {
            auto cell = table->cellForRowAtIndexPath(path);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->textLabel()->text(), rows->sections[size_t(path.section)][size_t(path.row)]) << Rows::name(path);
            EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath(path)) << Rows::name(path);
            EXPECT_EQ(cell->superview(), table.get());
            EXPECT_EQ(cell->alpha(), 1) << Rows::name(path);
        }
    }

    // The cells in the table's view tree: the visible ones and those still leaving.
    std::vector<UITableViewCell*> cellsInTree() const {
        std::vector<UITableViewCell*> cells;
        for (const auto& v : table->subviews()) {
            // The table's subviews also include views such as section headers, which the cast
            // leaves out.
            if (auto* c = dynamic_cast<UITableViewCell*>(v.get())) cells.push_back(c);
        }
        return cells;
    }
};

std::vector<std::string> names(const std::vector<NSIndexPath>& paths) {
    std::vector<std::string> n;
    for (const auto& p : paths) n.push_back(Rows::name(p));
    return n;
}
} // namespace

TEST(UITableView, RowGeometryFollowsTheDelegatesHeightsAndHeaders) {
    TableFixture t(2, 5, UITableViewStylePlain, [](Rows& r) {
        r.height = [](const NSIndexPath& p) { return p.row % 2 ? 60 : 40; };
    });
    // Header 28, rows 40 60 40 60 40 (240), then section 1 the same.
    EXPECT_EQ(t.table->rectForHeaderInSection(0), CGRectMake(0, 0, 320, 28));
    EXPECT_EQ(t.table->rectForRowAtIndexPath({0, 0}), CGRectMake(0, 28, 320, 40));
    EXPECT_EQ(t.table->rectForRowAtIndexPath({0, 1}), CGRectMake(0, 68, 320, 60));
    // Section 0 ends at 28 + 240 = 268. In section 1 the rows start at 296, and the four before
    // the last take 40 + 60 + 40 + 60 = 200, which puts row 4 at 496 and the end of the content at
    // 536.
    EXPECT_EQ(t.table->rectForHeaderInSection(1), CGRectMake(0, 268, 320, 28));
    EXPECT_EQ(t.table->rectForRowAtIndexPath({1, 4}), CGRectMake(0, 496, 320, 40));
    EXPECT_EQ(t.table->contentSize(), CGSizeMake(320, 536));
    EXPECT_EQ(t.table->numberOfRowsInSection(1), 5);
    EXPECT_EQ(t.table->indexPathForRowAtPoint({10, 70}), (NSIndexPath{0, 1}));
    EXPECT_EQ(t.table->indexPathForRowAtPoint({10, 10}), std::nullopt); // the header
    // The table shows 480 points. Row 1.3 spans 436 to 496 and counts as visible though it is cut
    // off; row 1.4 begins at 496 and does not.
    EXPECT_EQ(names(t.table->indexPathsForVisibleRows()),
              (std::vector<std::string>{"0.0", "0.1", "0.2", "0.3", "0.4", "1.0", "1.1", "1.2", "1.3"}));
    t.expectCellsInStep();

    // Rows without a delegate height take rowHeight; a table header view moves everything down.
    t.rows->height = nullptr;
    t.table->setRowHeight(30);
    auto header = viewWith(CGRectMake(0, 0, 10, 50));
    t.table->setTableHeaderView(header);
    // The table header's 50 points and the section header's 28 put the first row at 78.
    EXPECT_EQ(t.table->rectForRowAtIndexPath({0, 0}), CGRectMake(0, 78, 320, 30));
    t.table->layoutIfNeeded();
    // The header view keeps its own height of 50 and is widened from 10 to the table's 320.
    EXPECT_EQ(header->frame(), CGRectMake(0, 0, 320, 50));
    t.expectCellsInStep();
}

TEST(UITableView, ScrollingThroughAThousandRowsReusesAFewCells) {
    TableFixture t(1, 1000, UITableViewStylePlain, [](Rows& r) { r.titles = false; });
    // Integer division gives 10 rows, and one more can show partly at either end, so at most 12
    // rows meet the visible area.
    const int fit = 480 / 44 + 2;
    size_t most = 0;
    // Steps of 37 do not divide evenly into rows of 44, so the row edges fall at changing places:
    // offset 37 cuts row 0 and offset 74 cuts row 1. Visible cells are read straight after the
    // offset is set, with no layout call in between.
    for (CGFloat y = 0; y <= t.table->maximumContentOffset().y; y += 37) {
        t.table->setContentOffset({0, y});
        const auto visible = t.table->visibleCells();
        most = std::max(most, visible.size());
        t.expectCellsInStep();
    }
    EXPECT_LE(int(most), fit);
    // Without reuse the count would climb towards 1000 on the way down. Two cells beyond the
    // visible ones are tolerated.
    EXPECT_LE(t.rows->made, fit + 2);
    EXPECT_EQ(t.table->contentSize().height, 44000);
    // Only the visible cells are in the table.
    size_t cellsInTree = 0;
    for (const auto& v : t.table->subviews()) cellsInTree += dynamic_cast<UITableViewCell*>(v.get()) != nullptr;
    EXPECT_EQ(cellsInTree, t.table->visibleCells().size());
}

TEST(UITableView, PlainHeadersStayOnTopWhileTheirSectionScrollsGroupedOnesScrollAway) {
    for (UITableViewStyle style : {UITableViewStylePlain, UITableViewStyleGrouped}) {
        SCOPED_TRACE(style == UITableViewStylePlain ? "plain" : "grouped");
        TableFixture t(3, 20, style);
        const CGRect s1 = t.table->rectForSection(1);
        const CGFloat h = t.table->rectForHeaderInSection(1).size.height;
        // In the middle of section 1.
        t.table->setContentOffset({0, s1.origin.y + 100});
        t.table->layoutIfNeeded();
        UIView* header = t.table->headerViewForSection(1);
        if (style == UITableViewStylePlain) {
            ASSERT_TRUE(header);
            EXPECT_EQ(header->frame().origin.y, s1.origin.y + 100);
            EXPECT_EQ(t.table->subviews().back().get(), header) << "the pinned header covers the rows";
            EXPECT_EQ(t.table->headerViewForSection(0), nullptr);
            // Near the section's end the next section pushes it up.
            t.table->setContentOffset({0, CGRectGetMaxY(s1) - h / 2});
            // With half a header's height of the section left, the header cannot sit at the
            // visible top without covering the next section. It ends where its section ends, which
            // puts its top h / 2 above the visible edge.
            EXPECT_EQ(t.table->headerViewForSection(1)->frame().origin.y, CGRectGetMaxY(s1) - h);
            auto* label = dynamic_cast<UITableViewHeaderFooterView*>(t.table->headerViewForSection(1));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->textLabel()->text(), "Section 1");
        } else {
            EXPECT_EQ(header, nullptr) << "scrolled away with its section's top";
            // Ten points above the section the grouped header is in view again, at its natural
            // place. Its title is the data source's text in capitals.
            t.table->setContentOffset({0, s1.origin.y - 10});
            ASSERT_TRUE(t.table->headerViewForSection(1));
            EXPECT_EQ(t.table->headerViewForSection(1)->frame().origin.y, s1.origin.y);
            auto* label = dynamic_cast<UITableViewHeaderFooterView*>(t.table->headerViewForSection(1));
            EXPECT_EQ(label->textLabel()->text(), "SECTION 1");
        }
        t.expectCellsInStep();
    }
}

TEST(UITableView, TapsSelectRowsThroughTheDelegatesVetoAndRedirection) {
    TableFixture t(1, 8, UITableViewStylePlain, [](Rows& r) {
        r.titles = false;
        r.vetoed = {{0, 2}};
        r.redirected = {{{0, 3}, {0, 5}}};
    });
    UITouchSynthesizer touch(t.f.window);
    // Works out the point from rows of 44 without headers, so row 3 is tapped at y 152. This holds
    // while the table stays at offset 0.
    auto tapRow = [&](int row) {
        touch.tap(CGPointMake(100, 44 * row + 20));
        touch.wait(0.5); // no double taps
    };
    tapRow(1);
    EXPECT_EQ(t.table->indexPathForSelectedRow(), (NSIndexPath{0, 1}));
    EXPECT_TRUE(t.table->cellForRowAtIndexPath({0, 1})->isSelected());
    tapRow(2); // vetoed
    // A veto keeps the earlier selection, and the log further down shows no deselection for it.
    EXPECT_EQ(t.table->indexPathForSelectedRow(), (NSIndexPath{0, 1}));
    tapRow(3); // redirected to 5
    EXPECT_EQ(t.table->indexPathsForSelectedRows(), (std::vector<NSIndexPath>{{0, 5}}));
    EXPECT_FALSE(t.table->cellForRowAtIndexPath({0, 1})->isSelected());
    EXPECT_TRUE(t.table->cellForRowAtIndexPath({0, 5})->isSelected());
    // For the redirected tap the question names row 3 and the report names row 5. The old row is
    // deselected after the question has been answered and before the new selection is reported, so
    // a veto can still leave it alone.
    EXPECT_EQ(t.rows->log, (std::vector<std::string>{"will select 0.1", "did select 0.1", "will select 0.2", "will select 0.3",
                                                     "did deselect 0.1", "did select 0.5"}));

    // Deselecting in code tells no one; the selection survives reuse.
    t.table->deselectRowAtIndexPath_animated({0, 5}, true);
    EXPECT_EQ(t.table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_FALSE(t.table->cellForRowAtIndexPath({0, 5})->isSelected());
    t.table->selectRowAtIndexPath_animated_scrollPosition(NSIndexPath{0, 0}, false, UITableViewScrollPositionNone);
    auto firstCell = t.table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(firstCell->isSelected());
    // Still the six entries from the taps: neither the deselection nor the selection made in code
    // reached the delegate.
    EXPECT_EQ(t.rows->log.size(), 6u);

    // Without selection allowed, taps select nothing.
    t.table->setAllowsSelection(false);
    tapRow(4);
    // Switching selection off stops the tap but does not clear the row selected earlier in code.
    EXPECT_EQ(t.table->indexPathForSelectedRow(), (NSIndexPath{0, 0}));
}

TEST(UITableView, MultipleSelectionTogglesRows) {
    TableFixture t(1, 5, UITableViewStylePlain, [](Rows& r) { r.titles = false; });
    t.table->setAllowsMultipleSelection(true);
    UITouchSynthesizer touch(t.f.window);
    // Row 0 goes on, row 2 joins it, and the second tap on row 0 takes it off again, which leaves
    // row 2 alone.
    for (int row : {0, 2, 0}) {
        touch.tap(CGPointMake(100, 44 * row + 20));
        touch.wait(0.5);
    }
    EXPECT_EQ(t.table->indexPathsForSelectedRows(), (std::vector<NSIndexPath>{{0, 2}}));
    EXPECT_EQ(t.rows->log.back(), "did deselect 0.0");
}

TEST(UITableView, EditingOffersDeleteAndTheDataSourceCommitsIt) {
    TableFixture t(1, 6, UITableViewStylePlain, [](Rows& r) {
        r.titles = false;
        r.notEditable = {{0, 0}};
    });
    t.table->setEditing_animated(true, true);
    auto cell = t.table->cellForRowAtIndexPath({0, 2});
    ASSERT_TRUE(cell->isEditing());
    EXPECT_FALSE(t.table->cellForRowAtIndexPath({0, 0})->isEditing()) << "a row that cannot be edited";
    EXPECT_GT(cell->contentView()->frame().origin.x, 0) << "the content makes room for the editing control";

    // Tap the red control, then the delete button it uncovers.
    UITouchSynthesizer touch(t.f.window);
    UIView* control = cell->editingControl().get();
    ASSERT_TRUE(control);
    // Every row's control looks alike: a screen reader hears which row it deletes, from the row's
    // text, else from the first label a custom row shows.
    EXPECT_EQ(control->accessibilityLabel(), "Delete, 0.2");
    // Row 3 is borrowed to check the spoken label. Its own text is emptied, and the replacement
    // label sits inside a box and not directly in the content view, so the search has to go deeper
    // than one level. When the box is gone too, plain Delete remains.
    auto custom = t.table->cellForRowAtIndexPath({0, 3});
    custom->textLabel()->setText("");
    auto box = std::make_shared<UIView>(CGRectMake(0, 0, 200, 40));
    auto name = std::make_shared<UILabel>(CGRectMake(0, 0, 200, 20));
    name->setText("Rialto");
    box->addSubview(name);
    custom->contentView()->addSubview(box);
    custom->setNeedsLayout();
    custom->layoutIfNeeded();
    EXPECT_EQ(custom->editingControl()->accessibilityLabel(), "Delete, Rialto");
    box->removeFromSuperview();
    custom->setNeedsLayout();
    custom->layoutIfNeeded();
    EXPECT_EQ(custom->editingControl()->accessibilityLabel(), "Delete");
    // Gives the row its text back. The deletion below moves this cell up to row 2, where its label
    // has to match the data source again.
    custom->textLabel()->setText("0.3");
    touch.tap(control->convertPoint_toView({11, 11}, nullptr));
    touch.wait(0.5);
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_TRUE(t.rows->log.empty()) << "the control only uncovers the button";
    // Row 2 has its middle at 44 * 2 + 22 = 110, and x 300 lies near the right edge, on the
    // uncovered delete button. The row itself must not take this tap, or a selection would appear
    // in the log.
    touch.tap(CGPointMake(300, 44 * 2 + 22));
    touch.wait(0.5);
    // The 1 is the numeric value of the delete style. The text after it is the row's name, taken
    // before the data source erased it.
    EXPECT_EQ(t.rows->log, (std::vector<std::string>{"commit 1 0.2"}));
    EXPECT_EQ(t.table->numberOfRowsInSection(0), 5);
    EXPECT_TRUE(t.table->lastUpdateError().empty());
    // The row after the deleted one has moved up into its place.
    EXPECT_EQ(t.table->cellForRowAtIndexPath({0, 2})->textLabel()->text(), "0.3");
    t.expectCellsInStep();

    t.table->setEditing(false);
    EXPECT_FALSE(t.table->cellForRowAtIndexPath({0, 2})->isEditing());
    EXPECT_EQ(t.table->cellForRowAtIndexPath({0, 2})->contentView()->frame().origin.x, 0);
}

TEST(UITableView, BatchedUpdatesKeepCellsAndSelectionInStepWithTheDataSource) {
    TableFixture t(2, 6, UITableViewStylePlain);
    t.table->selectRowAtIndexPath_animated_scrollPosition(NSIndexPath{0, 4}, false, UITableViewScrollPositionNone);
    auto cellOf04 = t.table->cellForRowAtIndexPath({0, 4});
    // The reference must not be used once a section is inserted in front or erased further down,
    // because that shifts the vector's elements.
    auto& s0 = t.rows->sections[0];
    t.table->beginUpdates();
    // The list goes from 0.0 0.1 0.2 0.3 0.4 0.5 to new a, 0.0, 0.2, new b, 0.3, 0.4, changed.
    // That is six rows less one plus two, the seven checked after the batch.
    s0.erase(s0.begin() + 1);            // delete 0.1
    s0.insert(s0.begin(), "new a");      // insert at 0
    s0.insert(s0.begin() + 3, "new b");  // insert at 3
    s0[6] = "changed";                   // the old 0.5 (new row 6) reloads
    // Deletions and reloads name rows by their place before the batch, insertions by their place
    // after it. The last row is therefore reloaded as 5 although its new text was written at index
    // 6, and the new rows are announced as 0 and 3.
    t.table->deleteRowsAtIndexPaths_withRowAnimation({{0, 1}}, UITableViewRowAnimationFade);
    t.table->insertRowsAtIndexPaths_withRowAnimation({{0, 0}, {0, 3}}, UITableViewRowAnimationFade);
    t.table->reloadRowsAtIndexPaths_withRowAnimation({{0, 5}}, UITableViewRowAnimationNone);
    t.table->beginUpdates(); // nested: applies with the outer one
    t.table->endUpdates();
    EXPECT_EQ(t.table->numberOfRowsInSection(0), 6) << "nothing applies before the outermost endUpdates";
    t.table->endUpdates();
    EXPECT_TRUE(t.table->lastUpdateError().empty()) << t.table->lastUpdateError();
    EXPECT_EQ(t.table->numberOfRowsInSection(0), 7);
    // 0.4 is now row 5 (one deleted before it, two inserted before it): same cell, still selected.
    EXPECT_EQ(t.table->indexPathForSelectedRow(), (NSIndexPath{0, 5}));
    EXPECT_EQ(t.table->cellForRowAtIndexPath({0, 5}), cellOf04);
    EXPECT_TRUE(cellOf04->isSelected());
    t.expectCellsInStep();

    // Sections too.
    t.rows->sections.insert(t.rows->sections.begin(), std::vector<std::string>{"top"});
    t.table->insertSections_withRowAnimation({0}, UITableViewRowAnimationFade);
    EXPECT_EQ(t.table->numberOfSections(), 3);
    // A section put in front shifts the selected row from section 0 to section 1, while its row
    // number stays 5.
    EXPECT_EQ(t.table->indexPathForSelectedRow(), (NSIndexPath{1, 5}));
    t.expectCellsInStep();
    // Removing the front section brings the numbering back, so the reload that follows names
    // section 1 as it stands now. The text is changed before the reload, since the table fetches
    // the cells' contents again from the data source.
    t.rows->sections.erase(t.rows->sections.begin());
    t.table->deleteSections_withRowAnimation({0}, UITableViewRowAnimationFade);
    t.rows->sections[1][0] = "reloaded section";
    t.table->reloadSections_withRowAnimation({1}, UITableViewRowAnimationFade);
    t.expectCellsInStep();
}

TEST(UITableView, AnUpdateThatDisagreesWithTheDataSourceIsReportedAndReloads) {
    TableFixture t(1, 5, UITableViewStylePlain);
    // The data source lost two rows, but only one deletion is announced.
    auto& rows = t.rows->sections[0];
    rows.erase(rows.begin(), rows.begin() + 2);
    // Five rows less the one announced deletion would be four, but the data source has three. The
    // table keeps the message, takes over the data source's count and shows those rows.
    t.table->deleteRowsAtIndexPaths_withRowAnimation({{0, 0}}, UITableViewRowAnimationFade);
    EXPECT_NE(t.table->lastUpdateError().find("number of items in section 0"), std::string::npos) << t.table->lastUpdateError();
    EXPECT_EQ(t.table->numberOfRowsInSection(0), 3);
    t.expectCellsInStep();
    // Positions that never existed are refused too.
    t.table->deleteRowsAtIndexPaths_withRowAnimation({{0, 9}}, UITableViewRowAnimationFade);
    EXPECT_FALSE(t.table->lastUpdateError().empty());
    // A sound update afterwards empties the message again, so lastUpdateError speaks of the latest
    // update and does not collect old ones.
    t.table->reloadRowsAtIndexPaths_withRowAnimation({{0, 1}}, UITableViewRowAnimationFade);
    EXPECT_TRUE(t.table->lastUpdateError().empty());
}

TEST(UITableView, ScrollsRowsToTheAskedPosition) {
    TableFixture t(1, 100, UITableViewStylePlain, [](Rows& r) { r.titles = false; });
    // Row 50 spans 2200 to 2244 and the table shows 480 points. Top gives offset 2200, Middle puts
    // the row's centre 2222 at 240 and so gives 1982, and Bottom gives 1764. Row 99 starts at
    // 4356, but the content ends at 4400, so the offset stops at 3920.
    struct Case {
        UITableViewScrollPosition position;
        int row;
        CGFloat start, expected;
    } cases[] = {
        {UITableViewScrollPositionTop, 50, 0, 2200},
        {UITableViewScrollPositionMiddle, 50, 0, 2200 + 22 - 240},
        {UITableViewScrollPositionBottom, 50, 0, 2244 - 480},
        {UITableViewScrollPositionNone, 50, 0, 2244 - 480},   // below: just enough
        {UITableViewScrollPositionNone, 50, 3000, 2200},      // above: just enough
        {UITableViewScrollPositionNone, 50, 2000, 2000},      // already visible
        {UITableViewScrollPositionTop, 99, 0, 4400 - 480},    // clamped to the end
    };
    for (const auto& c : cases) {
        // The starting offset matters for the None position, which moves the least distance that
        // brings the row into view. From 2000 the table already shows up to 2480, so nothing
        // moves.
        t.table->setContentOffset({0, c.start});
        t.table->scrollToRowAtIndexPath_atScrollPosition_animated({0, c.row}, c.position, false);
        EXPECT_EQ(t.table->contentOffset().y, c.expected) << c.position << " " << c.row;
        EXPECT_TRUE(t.table->cellForRowAtIndexPath({0, c.row}));
    }
    // Animated scrolls arrive on the media clock.
    t.table->setContentOffset({0, 0});
    t.table->scrollToRowAtIndexPath_atScrollPosition_animated({0, 20}, UITableViewScrollPositionTop, true);
    CAMediaClock::stepInFrames(0.5);
    // Row 20 starts at 20 * 44 = 880.
    EXPECT_EQ(t.table->contentOffset().y, 880);
    t.expectCellsInStep();
}

TEST(UITableViewCell, StylesPlaceTheirLabelsAndAccessories) {
    auto subtitle = std::make_shared<UITableViewCell>(UITableViewCellStyleSubtitle, "S");
    subtitle->setFrame(CGRectMake(0, 0, 320, 60));
    subtitle->textLabel()->setText("Title");
    subtitle->detailTextLabel()->setText("Detail");
    subtitle->layoutIfNeeded();
    EXPECT_LT(CGRectGetMaxY(subtitle->textLabel()->frame()), CGRectGetMaxY(subtitle->detailTextLabel()->frame()));
    EXPECT_EQ(subtitle->textLabel()->frame().origin.x, subtitle->detailTextLabel()->frame().origin.x);

    auto value1 = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, "V");
    value1->setFrame(CGRectMake(0, 0, 320, 44));
    value1->textLabel()->setText("Name");
    value1->detailTextLabel()->setText("Value");
    value1->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    value1->layoutIfNeeded();
    ASSERT_TRUE(value1->currentAccessoryView());
    // The accessory stands to the right of the content view, with one point of slack in the
    // comparison.
    EXPECT_GT(value1->currentAccessoryView()->frame().origin.x, CGRectGetMaxX(value1->contentView()->frame()) - 1);
    EXPECT_LE(CGRectGetMaxX(value1->textLabel()->frame()), value1->detailTextLabel()->frame().origin.x);
    EXPECT_EQ(value1->detailTextLabel()->textAlignment(), NSTextAlignmentRight);
    EXPECT_EQ(value1->accessibilityLabel(), "Name, Value");

    auto defaultCell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "D");
    // A part that the style does not have comes back as null: the default style has no detail
    // label, and Value2 has no image view. Callers have to check before using them.
    EXPECT_EQ(defaultCell->detailTextLabel(), nullptr);
    EXPECT_EQ(std::make_shared<UITableViewCell>(UITableViewCellStyleValue2, "2")->imageView(), nullptr);

    // An own accessory view wins; the editing accessory shows while editing.
    auto own = viewWith(CGRectMake(0, 0, 30, 20));
    auto editingOwn = viewWith(CGRectMake(0, 0, 20, 20));
    // A checkmark type and an accessory view are both set, so the check shows which of them wins.
    defaultCell->setAccessoryType(UITableViewCellAccessoryCheckmark);
    defaultCell->setAccessoryView(own);
    defaultCell->setEditingAccessoryView(editingOwn);
    EXPECT_EQ(defaultCell->currentAccessoryView(), own.get());
    defaultCell->setEditing(true);
    EXPECT_EQ(defaultCell->currentAccessoryView(), editingOwn.get());
    // The normal accessory leaves the cell while the editing one shows, and it returns when
    // editing ends.
    EXPECT_EQ(own->superview(), nullptr);
    defaultCell->setEditing(false);
    EXPECT_EQ(defaultCell->currentAccessoryView(), own.get());

    // Selection shows the selected background (unless the style is none); reuse resets it.
    auto selectedBackground = viewWith(CGRectZero, UIColor::blueColor());
    defaultCell->setSelectedBackgroundView(selectedBackground);
    defaultCell->setSelected(true);
    EXPECT_EQ(selectedBackground->superview(), defaultCell.get());
    // The background was made with an empty frame; the cell stretches it to its own bounds when it
    // puts it in.
    EXPECT_EQ(selectedBackground->frame(), defaultCell->bounds());
    defaultCell->prepareForReuse();
    EXPECT_FALSE(defaultCell->isSelected());
    EXPECT_EQ(selectedBackground->superview(), nullptr);
    // With this style the background stays out even while the cell is highlighted, though the view
    // is still set.
    defaultCell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    defaultCell->setHighlighted(true);
    EXPECT_EQ(selectedBackground->superview(), nullptr);
}

TEST(UITableView, SeparatorsIndexTitlesAndRegisteredClasses) {
    TableFixture t(3, 20, UITableViewStylePlain, [](Rows& r) { r.indexTitles = {"A", "B", "C"}; });
    auto cell = t.table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell->separatorView());
    EXPECT_FALSE(cell->separatorView()->isHidden());
    // The separator is the last point of a 44 point row, hence y 43. It starts 15 in from the left
    // and runs to the right edge, 320 - 15 = 305. With insets of 50 and 10 further down, 260
    // points remain.
    EXPECT_EQ(cell->separatorView()->frame(), CGRectMake(15, 43, 305, 1));
    t.table->setSeparatorColor(UIColor::redColor());
    t.table->setSeparatorInset(UIEdgeInsetsMake(0, 50, 0, 10));
    // The cell was fetched before the colour and the inset changed, so the setters have to reach
    // cells already on screen.
    EXPECT_EQ(cell->separatorView()->backgroundColor(), UIColor::redColor());
    EXPECT_EQ(cell->separatorView()->frame(), CGRectMake(50, 43, 260, 1));
    t.table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    EXPECT_TRUE(cell->separatorView()->isHidden());

    // The index: stored, drawn as a column of labels, hidden below the row threshold; a tap on a title scrolls.
    EXPECT_EQ(t.table->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "C"}));
    UIView* index = t.table->sectionIndexView();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->frame().origin.x, 305);
    ASSERT_EQ(index->subviews().size(), 3u);
    EXPECT_EQ(static_cast<UILabel*>(index->subviews()[2].get())->text(), "C");
    UITouchSynthesizer touch(t.f.window);
    // Aims at the middle of the second title, B, in the index view's coordinates, and converts
    // that to the window. The second title belongs to section 1, whose top then becomes the
    // offset.
    touch.tap(index->convertPoint_toView(CGPointMake(7, CGRectGetMidY(index->subviews()[1]->frame())), nullptr));
    EXPECT_EQ(t.table->contentOffset().y, t.table->rectForSection(1).origin.y);
    EXPECT_EQ(t.table->indexPathForSelectedRow(), std::nullopt) << "index taps select no row";
    // Three sections of 20 rows make 60, fewer than the 100 now required, so the index goes away
    // at the next layout.
    t.table->setSectionIndexMinimumDisplayRowCount(100);
    t.table->layoutIfNeeded();
    EXPECT_EQ(t.table->sectionIndexView(), nullptr);

    // A registered class makes the cells; dequeuing an unknown identifier with a path raises.
    class Custom : public UITableViewCell {
    public:
        using UITableViewCell::UITableViewCell;
    };
    t.table->registerClass_forCellReuseIdentifier<Custom>("Custom");
    // Nothing waits under this identifier yet, so the registered class has to make the cell and
    // give it the identifier.
    auto made = t.table->dequeueReusableCellWithIdentifier_forIndexPath("Custom", {0, 0});
    EXPECT_TRUE(std::dynamic_pointer_cast<Custom>(made));
    EXPECT_EQ(made->reuseIdentifier(), "Custom");
    // Without a path an unknown identifier gives null, which lets a data source build the cell
    // itself, as Rows does. With a path it raises instead.
    EXPECT_EQ(t.table->dequeueReusableCellWithIdentifier("Unknown"), nullptr);
    EXPECT_THROW(t.table->dequeueReusableCellWithIdentifier_forIndexPath("Unknown", {0, 0}), NSException);
}

TEST(UITableView, ANullCellFromTheDataSourceShowsAnEmptyRow) {
    class NoCells : public UITableViewDataSource {
    public:
        int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return 3; }
        UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath&) override { return nullptr; }
    };
    ViewFixture f({320, 480});
    auto source = std::make_shared<NoCells>();
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 480));
    table->setDataSource(source);
    f.window->addSubview(table);
    // The rows still count as visible although the data source gave no cell for them. Rendering
    // afterwards has to get through these rows as well.
    EXPECT_EQ(table->visibleCells().size(), 3u);
    f.window->renderIfNeeded();
}

TEST(UITableView, RowAnimationsBringRowsInAndOutOnTheMediaClock) {
    struct Case {
        UITableViewRowAnimation animation;
        const char* name;
        CGRect away; // where row 1 (0, 44, 320, 44) arrives from and leaves to
        double awayAlpha;
    };
    // Right and left start one table width away, top and bottom one row height away, all at full
    // opacity. Middle starts as a line of height 0 at 44 + 22 = 66, the row's centre. Automatic
    // behaves like the fade here.
    const Case cases[] = {
        {UITableViewRowAnimationFade, "fade", CGRectMake(0, 44, 320, 44), 0},
        {UITableViewRowAnimationRight, "right", CGRectMake(320, 44, 320, 44), 1},
        {UITableViewRowAnimationLeft, "left", CGRectMake(-320, 44, 320, 44), 1},
        {UITableViewRowAnimationTop, "top", CGRectMake(0, 0, 320, 44), 1},
        {UITableViewRowAnimationBottom, "bottom", CGRectMake(0, 88, 320, 44), 1},
        {UITableViewRowAnimationMiddle, "middle", CGRectMake(0, 66, 320, 0), 0},
        {UITableViewRowAnimationAutomatic, "automatic", CGRectMake(0, 44, 320, 44), 0},
    };
    const double half = UITableView::kRowAnimationDuration / 2;
    const CGRect row1 = CGRectMake(0, 44, 320, 44), row2 = CGRectMake(0, 88, 320, 44);
    // Averages two rectangles. At half the duration a cell is expected halfway between them, so
    // the checks rely on timing that is symmetric about its middle. For the right animation that
    // means x 160.
    auto between = [](CGRect a, CGRect b) {
        return CGRectMake((a.origin.x + b.origin.x) / 2, (a.origin.y + b.origin.y) / 2, (a.size.width + b.size.width) / 2,
                          (a.size.height + b.size.height) / 2);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture t(1, 5, UITableViewStylePlain, [](Rows& r) { r.titles = false; });
        auto& rows = t.rows->sections[0];
        // Kept to follow one cell through the case: it starts as row 1, is pushed to row 2 by the
        // insertion and moves back up on the deletion.
        auto below = t.table->cellForRowAtIndexPath({0, 1});

        // Arriving: the data and the cells' model are final at once; only what shows moves.
        rows.insert(rows.begin() + 1, "new");
        t.table->insertRowsAtIndexPaths_withRowAnimation({{0, 1}}, c.animation);
        auto arriving = t.table->cellForRowAtIndexPath({0, 1});
        ASSERT_TRUE(arriving);
        EXPECT_EQ(t.table->cellForRowAtIndexPath({0, 2}), below);
        t.expectCellsInStep();
        expectFrameNear(shownFrame(arriving.get()), c.away, "arriving, start");
        EXPECT_NEAR(shownAlpha(arriving.get()), c.awayAlpha, 1e-6);
        expectFrameNear(shownFrame(below.get()), row1, "the row below, start");
        CAMediaClock::step(half);
        expectFrameNear(shownFrame(arriving.get()), between(c.away, row1), "arriving, middle");
        // For the fade this is (0 + 1) / 2 = 0.5. The sliding styles start at 1 and stay there.
        EXPECT_NEAR(shownAlpha(arriving.get()), (c.awayAlpha + 1) / 2, 0.02);
        expectFrameNear(shownFrame(below.get()), between(row1, row2), "the row below, middle");
        t.expectCellsInStep();
        // Runs slightly past the end, so the animation is finished and removed from the layer when
        // the checks follow.
        CAMediaClock::stepInFrames(half + 0.05);
        expectFrameNear(shownFrame(arriving.get()), row1, "arriving, end");
        EXPECT_EQ(shownAlpha(arriving.get()), 1);
        expectFrameNear(shownFrame(below.get()), row2, "the row below, end");
        EXPECT_FALSE(arriving->layer()->hasAnimations());

        // Leaving: out of the visible cells at once, in the tree until the animation ends.
        rows.erase(rows.begin() + 1);
        t.table->deleteRowsAtIndexPaths_withRowAnimation({{0, 1}}, c.animation);
        // The deleted cell is still in the table's tree for its way out but no longer has a path.
        // Code that walks the subviews can therefore meet cells that belong to no row.
        EXPECT_EQ(arriving->superview(), t.table.get());
        EXPECT_EQ(t.table->indexPathForCell(arriving.get()), std::nullopt);
        EXPECT_EQ(t.table->visibleCells().size(), 5u);
        t.expectCellsInStep();
        expectFrameNear(shownFrame(arriving.get()), row1, "leaving, start");
        CAMediaClock::step(half);
        expectFrameNear(shownFrame(arriving.get()), between(row1, c.away), "leaving, middle");
        EXPECT_NEAR(shownAlpha(arriving.get()), (c.awayAlpha + 1) / 2, 0.02);
        expectFrameNear(shownFrame(below.get()), between(row2, row1), "the row below, middle");
        CAMediaClock::stepInFrames(half + 0.05);
        EXPECT_EQ(arriving->superview(), nullptr);
        EXPECT_EQ(t.cellsInTree().size(), t.table->visibleCells().size());

        // The cell that left waits in the queue and comes back whole.
        const int made = t.rows->made;
        // A cell that has left may still carry a moved frame or a lowered alpha. The new row has
        // to get this same cell, with made unchanged, and expectCellsInStep then finds its place,
        // text and alpha in order.
        rows.insert(rows.begin(), "again");
        t.table->insertRowsAtIndexPaths_withRowAnimation({{0, 0}}, UITableViewRowAnimationNone);
        EXPECT_EQ(t.table->cellForRowAtIndexPath({0, 0}), arriving);
        EXPECT_EQ(t.rows->made, made);
        t.expectCellsInStep();
    }
}

TEST(UITableView, RowAnimationsApplyAtOnceWithoutAnimation) {
    TableFixture t(1, 5, UITableViewStylePlain, [](Rows& r) { r.titles = false; });
    auto gone = t.table->cellForRowAtIndexPath({0, 1});
    t.rows->sections[0].erase(t.rows->sections[0].begin() + 1);
    // The surrounding call overrides the fade that is asked for, so the cell is out of the tree as
    // soon as the deletion returns, without a step of the clock.
    UIView::performWithoutAnimation([&] { t.table->deleteRowsAtIndexPaths_withRowAnimation({{0, 1}}, UITableViewRowAnimationFade); });
    EXPECT_EQ(gone->superview(), nullptr);
    EXPECT_EQ(t.cellsInTree().size(), t.table->visibleCells().size());
    for (const auto& cell : t.table->visibleCells()) EXPECT_FALSE(cell->layer()->hasAnimations());
    t.expectCellsInStep();
}

TEST(UITableView, AnAnimatedBatchKeepsTheDataSourceAndTheCellsInStepAtEveryFrame) {
    TableFixture t(2, 6, UITableViewStylePlain);
    auto& s0 = t.rows->sections[0];
    t.table->beginUpdates();
    // Taking out row 1 and adding a row in front cancel out for the rows behind them. The old 0.4
    // stays at index 4, so the reload can use that number although it counts places before the
    // batch.
    s0.erase(s0.begin() + 1);
    s0.insert(s0.begin(), "new a");
    s0[4] = "changed"; // the old 0.4 reloads in place
    t.table->deleteRowsAtIndexPaths_withRowAnimation({{0, 1}}, UITableViewRowAnimationLeft);
    t.table->insertRowsAtIndexPaths_withRowAnimation({{0, 0}}, UITableViewRowAnimationRight);
    t.table->reloadRowsAtIndexPaths_withRowAnimation({{0, 4}}, UITableViewRowAnimationFade);
    t.table->endUpdates();
    ASSERT_TRUE(t.table->lastUpdateError().empty()) << t.table->lastUpdateError();
    // The deleted row and the reloaded row's old cell leave; each frame the rest is in step.
    EXPECT_EQ(t.cellsInTree().size(), t.table->visibleCells().size() + 2);
    // Thirty frames of a sixtieth make half a second, which has to outlast the row animation
    // because the leaving cells are counted as gone right after the loop.
    for (int frame = 0; frame < 30; ++frame) {
        t.expectCellsInStep();
        for (UITableViewCell* cell : t.cellsInTree()) {
            if (!t.table->indexPathForCell(cell)) {
                EXPECT_FALSE(cell->isUserInteractionEnabled()) << "a leaving row takes no touches";
            }
        }
        CAMediaClock::step(1.0 / 60);
    }
    EXPECT_EQ(t.cellsInTree().size(), t.table->visibleCells().size());
    for (UITableViewCell* cell : t.cellsInTree()) EXPECT_FALSE(cell->layer()->hasAnimations());

    // None applies at once: nothing moves, nothing lingers.
    s0.erase(s0.begin());
    t.table->deleteRowsAtIndexPaths_withRowAnimation({{0, 0}}, UITableViewRowAnimationNone);
    EXPECT_EQ(t.cellsInTree().size(), t.table->visibleCells().size());
    for (UITableViewCell* cell : t.cellsInTree()) EXPECT_FALSE(cell->layer()->hasAnimations());
    t.expectCellsInStep();

    // A reload in the middle of an animation ends it.
    s0.erase(s0.begin());
    t.table->deleteRowsAtIndexPaths_withRowAnimation({{0, 0}}, UITableViewRowAnimationFade);
    // Stops shortly after the start, so the deleted row is still on its way out when the reload
    // comes.
    CAMediaClock::step(0.05);
    t.table->reloadData();
    t.table->layoutIfNeeded();
    EXPECT_EQ(t.cellsInTree().size(), t.table->visibleCells().size());
    t.expectCellsInStep();
    for (UITableViewCell* cell : t.cellsInTree()) EXPECT_FALSE(cell->layer()->hasAnimations());
}

TEST(UITableView, MovedRowsAndSectionsSlideFromTheirOldPlaces) {
    TableFixture t(3, 2, UITableViewStylePlain);
    // Section 0: header 0-28, rows 28-116; section 1 from 116; section 2 from 232.
    auto first = t.table->cellForRowAtIndexPath({0, 0});
    auto& sections = t.rows->sections;
    // Brings the old section 0 to the end, giving the order 1, 2, 0. This matches the move from 0
    // to 2 announced next.
    std::rotate(sections.begin(), sections.begin() + 1, sections.end());
    t.table->moveSection_toSection(0, 2);
    ASSERT_TRUE(t.table->lastUpdateError().empty()) << t.table->lastUpdateError();
    EXPECT_EQ(t.table->cellForRowAtIndexPath({2, 0}), first);
    t.expectCellsInStep();
    // The cell's model frame is already in the last section at 232 + 28 = 260, but on screen it
    // begins at its old place.
    EXPECT_EQ(shownFrame(first.get()).origin.y, 28);
    ASSERT_TRUE(t.table->headerViewForSection(0));
    EXPECT_EQ(shownFrame(t.table->headerViewForSection(0)).origin.y, 116) << "the header comes along from its old place";
    CAMediaClock::stepInFrames(UITableView::kRowAnimationDuration + 0.05);
    EXPECT_EQ(shownFrame(t.table->headerViewForSection(0)).origin.y, 0);
    EXPECT_EQ(shownFrame(first.get()), t.table->rectForRowAtIndexPath({2, 0}));

    // A row moved in code: the data source moved it already.
    auto moving = t.table->cellForRowAtIndexPath({0, 0});
    // Taken before the move, because the cell's frame changes to the new place as soon as the move
    // is applied.
    const CGRect was = moving->frame();
    std::swap(sections[0][0], sections[0][1]);
    t.table->moveRowAtIndexPath_toIndexPath({0, 0}, {0, 1});
    EXPECT_EQ(t.table->cellForRowAtIndexPath({0, 1}), moving);
    t.expectCellsInStep();
    EXPECT_EQ(shownFrame(moving.get()), was);
    CAMediaClock::stepInFrames(UITableView::kRowAnimationDuration + 0.05);
    EXPECT_EQ(shownFrame(moving.get()), t.table->rectForRowAtIndexPath({0, 1}));

    // A section moved onto an inserted one is refused.
    t.table->beginUpdates();
    // The insertion and the move both claim place 1. The data source is left unchanged, and after
    // the refusal the cells still have to match its three sections.
    t.table->insertSections_withRowAnimation({1}, UITableViewRowAnimationFade);
    t.table->moveSection_toSection(0, 1);
    t.table->endUpdates();
    EXPECT_FALSE(t.table->lastUpdateError().empty());
    t.expectCellsInStep();
}

TEST(UITableView, AFingerHighlightsItsRowUntilItLiftsMovesAwayOrScrolls) {
    TableFixture t(1, 8, UITableViewStylePlain, [](Rows& r) {
        r.titles = false;
        r.noHighlight = {{0, 5}};
    });
    UITouchSynthesizer touch(t.f.window);
    auto cell = t.table->cellForRowAtIndexPath({0, 2});
    cell->textLabel()->setHighlightedTextColor(UIColor::whiteColor());
    auto pressed = viewWith(CGRectZero, UIColor::blueColor());
    cell->setSelectedBackgroundView(pressed);
    // Assumes rows of 44 at offset 0. The steps below bring the table back there before they use
    // it again.
    auto rowPoint = [](int row) { return CGPointMake(100, 44 * row + 20); };

    touch.down(rowPoint(2));
    EXPECT_TRUE(cell->isHighlighted());
    EXPECT_TRUE(cell->textLabel()->isHighlighted()) << "the label shows its highlighted text colour";
    EXPECT_EQ(pressed->superview(), cell.get());
    EXPECT_FALSE(cell->isSelected()) << "selection waits for the finger to lift";
    touch.up();
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_TRUE(cell->isSelected());
    EXPECT_EQ(pressed->superview(), cell.get()) << "still selected";
    touch.wait(0.5);

    // Moving beyond the slop (and so scrolling) ends the highlight; lifting then selects nothing.
    auto other = t.table->cellForRowAtIndexPath({0, 3});
    touch.down(rowPoint(3));
    EXPECT_TRUE(other->isHighlighted());
    // Thirty points upwards turn the touch into a scroll, which takes the highlight away before
    // the finger lifts.
    touch.moveTo(CGPointMake(100, rowPoint(3).y - 30));
    EXPECT_FALSE(other->isHighlighted());
    touch.up();
    // Eight rows make 352 points, less than the table's 480, so the scroll has nowhere to go. The
    // pause lets the table come to rest before the next touch relies on row positions.
    touch.wait(1);
    EXPECT_EQ(t.table->indexPathForSelectedRow(), (NSIndexPath{0, 2}));

    // A scroll from code while the finger rests ends it too.
    touch.down(rowPoint(4));
    EXPECT_TRUE(t.table->cellForRowAtIndexPath({0, 4})->isHighlighted());
    t.table->setContentOffset({0, 10});
    EXPECT_FALSE(t.table->cellForRowAtIndexPath({0, 4})->isHighlighted());
    touch.cancel();
    t.table->setContentOffset({0, 0});
    touch.wait(0.5);

    // A row the delegate keeps from highlighting is not selected either.
    touch.tap(rowPoint(5));
    EXPECT_FALSE(t.table->cellForRowAtIndexPath({0, 5})->isSelected());
    // Each highlight has its matching end, whether the finger lifted, moved or was overtaken by a
    // scroll. Row 5 has no entry, as the delegate was asked and declined.
    EXPECT_EQ(t.rows->highlights, (std::vector<std::string>{"on 0.2", "off 0.2", "on 0.3", "off 0.3", "on 0.4", "off 0.4"}));

    // A finger on a pinned header means the header, not the row scrolling under it.
    t.rows->titles = true;
    // The headers were off until now; the reload makes the table ask for the titles again.
    t.table->reloadData();
    t.table->setContentOffset({0, 50});
    t.table->layoutIfNeeded();
    ASSERT_TRUE(t.table->headerViewForSection(0));
    // At offset 50 this point is y 60 in the content, within row 0, which spans 28 to 72. The
    // pinned header covers 50 to 78 there and gets the touch, so no highlight entry is added.
    touch.down(CGPointMake(100, 10));
    EXPECT_EQ(t.rows->highlights.size(), 6u);
    touch.cancel();
}

TEST(UITableView, DraggingTheReorderControlMovesTheRowWhereTheDelegateAllows) {
    TableFixture t(1, 6, UITableViewStylePlain, [](Rows& r) {
        r.titles = false;
        r.movable = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}};
    });
    t.table->setEditing(true);
    EXPECT_EQ(t.table->cellForRowAtIndexPath({0, 0})->reorderControl(), nullptr) << "the data source keeps row 0 in place";
    UITouchSynthesizer touch(t.f.window);
    // Gives the middle of a row's reorder control in window coordinates. It uses EXPECT because an
    // ASSERT cannot return from a lambda with a result, and the null check lets the test go on
    // after a failure.
    auto grab = [&](int row) {
        UIView* control = t.table->cellForRowAtIndexPath({0, row})->reorderControl();
        EXPECT_TRUE(control);
        return control ? control->convertPoint_toView(CGPointMake(CGRectGetMidX(control->bounds()), CGRectGetMidY(control->bounds())), nullptr)
                       : CGPointZero;
    };
    // Takes the path from before the drag, since the numbering does not change until the drop. The
    // result is the cell's model position, not where it shows in mid-animation.
    auto y = [&](int row) { return t.table->cellForRowAtIndexPath({0, row})->frame().origin.y; };

    // Row 1 dragged down over row 3: rows 2 and 3 make room, the others stay.
    auto dragged = t.table->cellForRowAtIndexPath({0, 1});
    const CGPoint start = grab(1);
    touch.down(start);
    EXPECT_EQ(t.table->indexPathForReorderingRow(), (NSIndexPath{0, 1}));
    touch.moveTo({start.x, start.y + 30});
    touch.moveTo({start.x, start.y + 100});
    // The row began at 44 and followed the finger down by 100. Its middle is now at 166, within
    // row 3's place from 132 to 176, so rows 2 and 3 each move up by 44 and row 4 stays at 176.
    EXPECT_EQ(dragged->frame().origin.y, 144) << "the row follows the finger";
    CAMediaClock::stepInFrames(0.3);
    EXPECT_EQ(y(2), 44);
    EXPECT_EQ(y(3), 88);
    EXPECT_EQ(y(4), 176);
    EXPECT_EQ(shownFrame(t.table->cellForRowAtIndexPath({0, 2}).get()).origin.y, 44);
    touch.up();
    // The data source hears of the move once, on the drop, and not for the places passed on the
    // way.
    EXPECT_EQ(t.rows->log, (std::vector<std::string>{"move 0.1 to 0.3"}));
    EXPECT_EQ(t.rows->sections[0], (std::vector<std::string>{"0.0", "0.2", "0.3", "0.1", "0.4", "0.5"}));
    EXPECT_EQ(t.table->cellForRowAtIndexPath({0, 3}), dragged);
    EXPECT_EQ(t.table->indexPathForReorderingRow(), std::nullopt);
    CAMediaClock::stepInFrames(UITableView::kRowAnimationDuration + 0.05);
    t.expectCellsInStep();
    EXPECT_EQ(shownFrame(dragged.get()), t.table->rectForRowAtIndexPath({0, 3}));
    EXPECT_EQ(t.table->indexPathForSelectedRow(), std::nullopt) << "a drag selects nothing";
    EXPECT_EQ(t.table->contentOffset(), CGPointZero) << "nor scrolls";
    touch.wait(0.5);

    // The delegate keeps rows out of the first two places: row 4 dragged to the top lands at 2.
    t.rows->retarget = [](const NSIndexPath&, const NSIndexPath& proposed) {
        // A proposed 0 or 1 becomes 2, and larger rows pass unchanged.
        return NSIndexPath{proposed.section, std::max<int64_t>(proposed.row, 2)};
    };
    const CGPoint from4 = grab(4);
    touch.down(from4);
    touch.moveTo({from4.x, from4.y - 100});
    touch.moveTo({from4.x, from4.y - 200});
    CAMediaClock::stepInFrames(0.3);
    EXPECT_EQ(y(1), 44) << "above the allowed place nothing moves";
    // Rows 2 and 3 move down by 44 to open the gap at 88, the place the delegate allows, although
    // the finger is well above it.
    EXPECT_EQ(y(2), 132);
    EXPECT_EQ(y(3), 176);
    touch.up();
    // The log holds positions, while the list below holds original names. The two agree for the
    // dragged row just because the first drag left 0.4 at index 4.
    EXPECT_EQ(t.rows->log.back(), "move 0.4 to 0.2");
    EXPECT_EQ(t.rows->sections[0], (std::vector<std::string>{"0.0", "0.2", "0.4", "0.3", "0.1", "0.5"}));
    CAMediaClock::stepInFrames(UITableView::kRowAnimationDuration + 0.05);
    t.expectCellsInStep();
    touch.wait(0.5);

    // Dropped where it started: nothing moves, and the rows settle back.
    const CGPoint from2 = grab(2);
    touch.down(from2);
    // First the row's middle reaches row 3's place and the rows make room, then it returns to its
    // own. The drop has to undo the gap without calling the data source, so the log keeps its two
    // entries.
    touch.moveTo({from2.x, from2.y + 50});
    touch.moveTo({from2.x, from2.y + 5});
    touch.up();
    CAMediaClock::stepInFrames(0.3);
    EXPECT_EQ(t.rows->log.size(), 2u);
    t.expectCellsInStep();
}

TEST(UITableView, ARowDraggedIntoAnotherSectionMakesRoomThereAndMovesOnTheDrop) {
    // Two sections of three rows, no headers: section 1 starts at 132.
    TableFixture t(2, 3, UITableViewStylePlain, [](Rows& r) {
        r.titles = false;
        r.movable = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    });
    t.table->setEditing(true);
    UITouchSynthesizer touch(t.f.window);
    UIView* control = t.table->cellForRowAtIndexPath({0, 1})->reorderControl();
    ASSERT_TRUE(control);
    // The 22 is half of a 44 point row, so the finger holds the dragged row at its middle.
    const CGPoint start = control->convertPoint_toView(CGPointMake(CGRectGetMidX(control->bounds()), 22), nullptr);
    auto y = [&](const NSIndexPath& p) { return t.table->cellForRowAtIndexPath(p)->frame().origin.y; };
    touch.down(start);
    touch.moveTo({start.x, start.y + 60});
    touch.moveTo({start.x, start.y + 110}); // the row's middle over section 1, row 1
    CAMediaClock::stepInFrames(0.3);
    // What follows the row up to its new place moves up; the rest stays.
    EXPECT_EQ(y({0, 0}), 0);
    // Rows 0.2 and 1.0 move up by 44, which leaves a gap from 132 to 176. Once the first section
    // has just two rows, that gap is exactly the place of row 1 in section 1.
    EXPECT_EQ(y({0, 2}), 44);
    EXPECT_EQ(y({1, 0}), 88);
    EXPECT_EQ(y({1, 1}), 176);
    touch.up();
    EXPECT_EQ(t.rows->log, (std::vector<std::string>{"move 0.1 to 1.1"}));
    EXPECT_TRUE(t.table->lastUpdateError().empty()) << t.table->lastUpdateError();
    // The sections go from three and three to two and four. Both counts have to match the data
    // source for the move to count as valid.
    EXPECT_EQ(t.table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(t.table->numberOfRowsInSection(1), 4);
    CAMediaClock::stepInFrames(UITableView::kRowAnimationDuration + 0.05);
    t.expectCellsInStep();
    EXPECT_EQ(t.cellsInTree().size(), t.table->visibleCells().size());
}

TEST(UITableView, ARowHeldNearAnEdgeScrollsTheTableAlong) {
    TableFixture t(1, 30, UITableViewStylePlain, [](Rows& r) {
        r.titles = false;
        // A row without this entry would have no control to drag by.
        for (int row = 0; row < 30; ++row) r.movable.insert({0, row});
    });
    t.table->setEditing(true);
    UITouchSynthesizer touch(t.f.window);
    auto dragged = t.table->cellForRowAtIndexPath({0, 2});
    UIView* control = dragged->reorderControl();
    ASSERT_TRUE(control);
    const CGPoint start = control->convertPoint_toView(CGPointMake(CGRectGetMidX(control->bounds()), 22), nullptr);
    touch.down(start);
    touch.moveTo({start.x, 470}); // 10 points above the bottom edge
    // The finger rests here, so the scrolling has to go on by itself with time and not with moves.
    touch.wait(0.5);
    const CGFloat offset = t.table->contentOffset().y;
    EXPECT_GT(offset, 100);
    // The row was grabbed at its middle, 22 points below its top. Its place in the content
    // therefore has to grow with the offset to stay still on screen.
    EXPECT_EQ(dragged->frame().origin.y - offset, 470 - 22) << "the row stays under the finger";
    EXPECT_EQ(dragged->superview(), t.table.get()) << "its own place scrolled away, the row stays";
    touch.wait(5);
    // Thirty rows make 1320 points, so the offset ends at 1320 - 480 = 840.
    EXPECT_EQ(t.table->contentOffset().y, t.table->maximumContentOffset().y) << "stops at the end";
    // Back in the middle the scrolling stops.
    touch.moveTo({start.x, 240});
    const CGFloat resting = t.table->contentOffset().y;
    touch.wait(0.5);
    EXPECT_EQ(t.table->contentOffset().y, resting);
    touch.up();
    ASSERT_EQ(t.rows->log.size(), 1u);
    // Where the row ended up is read from the table and compared with what the data source was
    // told. If the cell has no path the fallback is row 0, which fails the check for more than 15
    // below. At offset 840 with the finger at 240 the middle is at 1080, in row 24.
    const NSIndexPath to = t.table->indexPathForCell(dragged.get()).value_or(NSIndexPath{0, 0});
    EXPECT_EQ(t.rows->log[0], "move 0.2 to 0." + std::to_string(to.row));
    EXPECT_GT(to.row, 15);
    CAMediaClock::stepInFrames(UITableView::kRowAnimationDuration + 0.05);
    t.expectCellsInStep();
}
