/*
 * Builds the gallery pages for the quick-scroll table and the container controllers: popup,
 * search, split, split-pop and segmented. Each builder creates a controller, puts its view in
 * c.content, and brings it into the wanted state by calling its methods or, for the quick
 * scroller, by a synthesized touch. TitleRows feeds the lists, while ListController and
 * DetailController serve as the panes. Objects that must last as long as the page go into c.keep,
 * and layout is forced before code that reads sizes or insets. The split builders also set the
 * device-wide status bar orientation, which outlives a single page unless it is put back.
 */
#include "Gallery/GalleryContainerPages.h"

#include <cmath>

#include "Foundation/NSString.h"
#include "Gallery/Artwork.h"
#include "Gallery/GalleryPopoverBackgroundView.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITouchSynthesizer.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UIToolbar.h"
#include "Utilities/QVDeviceSettings.h"
#include "ViewControllers/QVPopupController.h"
#include "ViewControllers/QVSearchContainerViewController.h"
#include "ViewControllers/QVSegmentedViewController.h"
#include "ViewControllers/QVSplitPopViewController.h"
#include "Views/QVTableView.h"

namespace {

using Artwork::rgb;
using GalleryParts::add;
using GalleryParts::label;

CGRect area(const GalleryPageContext& c) { return c.content->bounds(); }

// Film titles for the lists: "Title 001" ... in one section.
class TitleRows : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit TitleRows(int count, std::string prefix = "Title") : count_(count), prefix_(std::move(prefix)) {}
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return count_; }
    // Cells are reused under the identifier "Title", so both labels are rewritten for each row.
    // Numbers start at one: row 0 reads "Title 001".
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
        auto cell = table->dequeueReusableCellWithIdentifier("Title");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleSubtitle, "Title");
        cell->textLabel()->setText(NSString::stringWithFormat("%s %03d", prefix_, int(path.row) + 1));
        // Gives varied but repeatable lengths from 90 to 149 minutes: row 0 has 90, row 9 has 90 +
        // 63 % 60 = 93.
        cell->detailTextLabel()->setText(NSString::stringWithFormat("%d min", 90 + int(path.row * 7 % 60)));
        return cell;
    }
    // Called when a drag of the list ends (the search container's block).
    QVSearchContentController::ScrollViewWillEndBlock willEnd;
    void scrollViewWillEndDragging_withVelocity_targetContentOffset(UIScrollView* s, CGPoint v, CGPoint* target) override {
        // Empty unless a search container has set it. The target pointer is passed on as it is, so
        // the block can change where the list comes to rest.
        if (willEnd) willEnd(s, v, target);
    }

private:
    int count_;
    std::string prefix_;
};

// ---- quick-scroll table ----

void buildQuickTable(GalleryPageContext& c, bool dragged) {
    // 300 rows are well over the minimum of 50 set for the quick scroller below.
    auto rows = std::make_shared<TitleRows>(300);
    auto table = add(c.content, std::make_shared<QVTableView>(CGRectZero), area(c));
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->setQuickScrollerMinimumDisplayRowCount(50);
    table->reloadData();
    // Kept before the early return, because both states need the rows for as long as the table is
    // shown.
    c.keep.emplace_back(rows);
    if (!dragged) return;
    // The scroller's bounds and position are used next, so the window has to be laid out first.
    c.window->layoutIfNeeded();
    const auto& scroller = table->quickScroller();
    const CGFloat h = scroller->bounds().size.height;
    // The finger stays down for the picture and is lifted (cancelled) when the page goes: a touch left
    // down holds its view and recognizers.
    std::shared_ptr<UITouchSynthesizer> touch(new UITouchSynthesizer(c.window), [](UITouchSynthesizer* t) {
        t->cancel();
        delete t;
    });
    // The touch works in window coordinates; converting to a null view gives those.
    touch->down(scroller->convertPoint_toView({16, 30}, nullptr));
    // Goes 62 percent along the scroller's height less 20 points at each end: for a height of 440
    // that is 20 + 400 * 0.62 = 268.
    touch->moveTo(scroller->convertPoint_toView({16, 20 + (h - 40) * 0.62}, nullptr));
    c.keep.emplace_back(touch);
}

// ---- popup over its mask ----

class PopupCard : public UIViewController {
public:
    // Makes the card itself the controller's view, so the view's size is the card's size. The text
    // and button are 240 wide, which leaves 20 points on either side of the 280, and the button
    // ends at 160, 20 above the lower edge.
    void loadView() override {
        auto card = std::make_shared<UIView>(CGRectMake(0, 0, 280, 180));
        card->setBackgroundColor(UIColor::whiteColor());
        card->layer()->setCornerRadius(12);
        label(card.get(), "Now Showing", CGRectMake(20, 18, 240, 24), 18, rgb(30, 34, 40), true);
        label(card.get(), "Tap outside the card to close it.", CGRectMake(20, 52, 240, 20), 13);
        auto button = add(card.get(), UIButton::buttonWithType(UIButtonTypeSystem), CGRectMake(20, 124, 240, 36));
        button->setTitle_forState("Buy Tickets", UIControlStateNormal);
        button->setBackgroundColor(rgb(46, 108, 210));
        button->setTitleColor_forState(UIColor::whiteColor(), UIControlStateNormal);
        button->layer()->setCornerRadius(8);
        setView(card);
    }
};

void buildPopup(GalleryPageContext& c) {
    // The parent's view holds the list; the mask dims the list and the popup shows above it.
    auto parent = std::make_shared<UIViewController>();
    auto parentView = std::make_shared<UIView>(area(c));
    auto rows = std::make_shared<TitleRows>(40, "Feature");
    auto list = add(parentView.get(), std::make_shared<UITableView>(CGRectZero), area(c));
    list->setDataSource(rows);
    parent->setView(parentView);
    c.content->addSubview(parentView);
    auto popups = std::make_shared<QVPopupController>();
    popups->setTransitionStyle(QVPopupController::TransitionStyleFade);
    auto card = std::make_shared<PopupCard>();
    // Presented with animation, so what is seen depends on when the picture is taken: the
    // "fading-in" and "shown" states both run this builder and differ just in their capture time.
    popups->presentPopupViewController_parent_dimmedView_animated(card, parent, list, true);
    // The list still asks for rows and the fade still runs after this function returns, so the
    // context takes over the row source, the parent and the popup controller.
    c.keep.emplace_back(rows);
    c.keep.emplace_back(parent);
    c.keep.emplace_back(popups);
}

// ---- search bar above a list ----

class SearchableList : public UIViewController, public QVSearchContentController {
public:
    // Made together with the controller rather than in loadView, so the container can store its
    // scroll block before the view is loaded.
    std::shared_ptr<TitleRows> rows = std::make_shared<TitleRows>(60, "Movie");
    // Null until loadView has run; contentScrollView() loads the view before handing it out.
    std::shared_ptr<UITableView> table;

    void loadView() override {
        table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 480));
        table->setDataSource(rows);
        table->setDelegate(rows);
        setView(table);
    }
    std::shared_ptr<UIScrollView> contentScrollView() override {
        loadViewIfNeeded();
        return table;
    }
    // The block goes to the rows object because that is the table's delegate, the one told when a
    // drag ends.
    void setContentScrollViewWillEndBlock(ScrollViewWillEndBlock block) override { rows->willEnd = std::move(block); }
    void configureSearchContainerViewController(QVSearchContainerViewController* container) override {
        container->searchBar()->setPlaceholder("Search Movies");
    }
};

void buildSearchBar(GalleryPageContext& c, bool revealed) {
    auto content = std::make_shared<SearchableList>();
    auto container = QVSearchContainerViewController::initWithContentViewController(content);
    container->setTitle("Movies");
    auto nav = std::make_shared<UINavigationController>(container);
    nav->view()->setFrame(area(c));
    c.content->addSubview(nav->view());
    // Kept ahead of the early return, so the hidden state holds on to its controllers too.
    c.keep.emplace_back(nav);
    // The revealed state reads the table's inset below, so the container is laid out first.
    c.window->layoutIfNeeded();
    if (!revealed) return;
    // As after the user pulled the list down past the bar and let go: the bar is part of the inset.
    container->setInsetsAdjusted(true);
    // An offset of minus the top inset brings the whole inset into view: with an inset of 44 the
    // offset is -44. It has to follow the call above, which changes that inset.
    content->table->setContentOffset({0, -content->table->contentInset().top});
}

// ---- split view, split-pop and segmented controllers ----

// A list controller for a left pane or a segment.
class ListController : public UIViewController, public QVSegmentedViewContentController {
public:
    ListController(int rows, std::string prefix) : rows_(std::make_shared<TitleRows>(rows, std::move(prefix))) {}
    std::shared_ptr<UITableView> table;
    void loadView() override {
        table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 480));
        table->setDataSource(rows_);
        setView(table);
    }
    // Loads the view first, so the caller gets a table even before the list has been shown.
    // Reading the table field directly gives no such guarantee.
    std::shared_ptr<UITableView> tableView() override {
        loadViewIfNeeded();
        return table;
    }

private:
    std::shared_ptr<TitleRows> rows_;
};

// A detail pane: a toolbar along the top, the title and a synopsis across the pane, and a poster-like
// block at its right end, so a popover over its left part leaves most of it in view. A narrow pane
// (a phone's split) puts a smaller poster first and the synopsis below both.
class DetailController : public UIViewController {
public:
    // Public because PopSource puts the popover's button on it. Null until loadView has run.
    std::shared_ptr<UIToolbar> toolbar;
    void loadView() override {
        auto v = std::make_shared<UIView>(CGRectMake(0, 0, 400, 600));
        v->setBackgroundColor(UIColor::whiteColor());
        toolbar = add(v.get(), std::make_shared<UIToolbar>(), CGRectMake(0, 0, 400, 44));
        toolbar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        // The poster and the labels start with empty frames; viewDidLayoutSubviews places them
        // once the pane's width is known.
        poster_ = add(v.get(), std::make_shared<UIView>(), CGRectZero);
        poster_->setBackgroundColor(rgb(70, 96, 160));
        poster_->layer()->setCornerRadius(6);
        title_ = label(v.get(), "Feature 007", CGRectZero, 18, rgb(30, 34, 40), true);
        meta_ = label(v.get(), "Drama · 2 h 04 min", CGRectZero, 13);
        synopsis_ = label(v.get(),
                          "A projectionist in a small seaside town keeps the last reels of a lost film, and the "
                          "whole town turns out the night she finally shows it.",
                          CGRectZero, 14, rgb(60, 66, 78));
        synopsis_->setNumberOfLines(0);
        setView(v);
    }
    // Runs again on each layout of the pane and works out the frames afresh from its width, so the
    // same controller suits a wide pane and a phone's narrow one.
    void viewDidLayoutSubviews() override {
        UIViewController::viewDidLayoutSubviews();
        const CGFloat w = view()->bounds().size.width;
        if (w >= 360) {
            constexpr CGFloat kPoster = 120;
            poster_->setFrame(CGRectMake(w - 20 - kPoster, 64, kPoster, 180));
            // At a width of 400 the poster starts at 260 and the text is 224 wide from 20, ending
            // at 244, so 16 points stay between them.
            const CGFloat text = w - 56 - kPoster;
            title_->setFrame(CGRectMake(20, 70, text, 24));
            meta_->setFrame(CGRectMake(20, 100, text, 18));
            synopsis_->setFrame(CGRectMake(20, 128, text, 96));
        } else {
            poster_->setFrame(CGRectMake(16, 60, 60, 90));
            // The text starts at 88, past the 60 point poster, and ends 16 short of the edge: a
            // pane of 190 leaves 86. The lower bound keeps the width from going negative in a pane
            // under 104.
            const CGFloat text = std::max<CGFloat>(0, w - 104);
            title_->setFrame(CGRectMake(88, 64, text, 24));
            meta_->setFrame(CGRectMake(88, 92, text, 18));
            synopsis_->setFrame(CGRectMake(16, 162, std::max<CGFloat>(0, w - 32), 140));
        }
        // Shrinks the label to its text. The full frame is set again above on each pass, so the
        // text is never fitted into the size left by an earlier pass.
        synopsis_->sizeToFit();
    }

private:
    UIViewRef poster_;
    std::shared_ptr<UILabel> title_, meta_, synopsis_;
};

// Gives both kinds of split the same two panes and returns the object it was given, which lets
// buildSplitPop cast the result back to its own type.
QVSplitViewControllerRef makeSplit(QVSplitViewControllerRef split) {
    split->setLeftViewController(std::make_shared<ListController>(30, "List"));
    split->setRightViewController(std::make_shared<DetailController>());
    split->setDividerColor(rgb(170, 176, 188));
    return split;
}

void buildSplit(GalleryPageContext& c, bool landscape) {
    // Set before the split is created and laid out, so that it finds the orientation this state is
    // meant to show.
    QVDeviceSettings::setStatusBarOrientation(landscape ? 3 : 1);
    const CGFloat w = area(c).size.width;
    // Landscape shows in a box of landscape proportions across the page.
    const CGRect frame = landscape ? CGRectMake(0, 0, w, std::round(w * 0.75)) : area(c);
    auto split = makeSplit(QVViewController::create<QVSplitViewController>());
    if (!c.tablet) split->setDistance(130);
    // The portrait band of 44 points holds the caption, which is 18 high and starts at 13.
    // Landscape has its caption under the box and needs no band.
    split->setPortraitDistance(landscape ? 0 : 44);
    split->view()->setFrame(frame);
    c.content->addSubview(split->view());
    // Lays the panes out at once, while the orientation set above is still in force; it goes back
    // to 1 just below.
    split->_layout();
    // The panes keep their landscape places; the gallery's own bars stay upright (a phone's bars
    // would turn compact while the status bar says landscape).
    QVDeviceSettings::setStatusBarOrientation(1);
    if (landscape) label(c.content, "Landscape: the list beside the detail", CGRectMake(16, frame.size.height + 12, w - 32, 18), 12);
    else label(c.content, "Portrait: the list parked off the left edge, a band above the detail", CGRectMake(16, 13, w - 32, 18), 12);
    c.keep.emplace_back(split);
}

class PopSource : public QVSplitPopViewControllerDelegate {
public:
    // Weak, so the delegate doesn't keep the detail pane alive after its split has gone.
    std::weak_ptr<DetailController> detail;
    UIInterfaceOrientation currentInterfaceOrientation() override { return UIInterfaceOrientationPortrait; }
    // Puts the item on the detail pane's toolbar and also returns it to the split. It has no
    // target or action of its own here. If the pane is gone the item is still returned, just not
    // shown.
    UIBarButtonItemRef addBarButtonItemForPopover(QVSplitPopViewController*) override {
        auto item = std::make_shared<UIBarButtonItem>("Lists", UIBarButtonItemStyleBordered, nullptr, nullptr);
        if (auto d = detail.lock()) d->toolbar->setItems({item});
        return item;
    }
    void removeBarButtonItemForPopover_barButtonItem(QVSplitPopViewController*, const UIBarButtonItemRef&) override {
        // Clears the whole toolbar, which holds nothing but the popover's item.
        if (auto d = detail.lock()) d->toolbar->setItems({});
    }
};

void buildSplitPop(GalleryPageContext& c, bool open) {
    QVDeviceSettings::setStatusBarOrientation(1);
    // The cast holds because makeSplit hands back the very object created here.
    auto split = std::static_pointer_cast<QVSplitPopViewController>(makeSplit(QVViewController::create<QVSplitPopViewController>()));
    auto source = std::make_shared<PopSource>();
    source->detail = std::static_pointer_cast<DetailController>(split->rightViewController());
    // The delegate, popover size and background class are all in place before the view is asked
    // for and laid out, so the split can call the delegate from its first layout on.
    split->setDelegate(source);
    split->setPopoverContentSize({300, 400});
    split->setPopoverBackgroundViewClass(OBJC_CLASS(GalleryPopoverBackgroundView));
    split->view()->setFrame(area(c));
    c.content->addSubview(split->view());
    c.keep.emplace_back(split);
    c.keep.emplace_back(source);
    c.window->layoutIfNeeded();
    if (!open) return;
    if (!c.tablet) {
        // Phones have no popovers: the item opens nothing and the list stays parked in its pane.
        const CGRect b = area(c);
        label(c.content, "A phone shows no popover: the list stays in its pane", CGRectMake(16, b.size.height - 34, b.size.width - 32, 18), 12);
        return;
    }
    // Calls the split's own click handler with the item it holds, with no touch involved. Without
    // an item the page looks as it does when closed.
    if (split->barButtonPopSource()) split->onPopoverButtonClick(split->barButtonPopSource().get());
}

void buildSegmented(GalleryPageContext& c, bool pulled) {
    auto segments = QVViewController::create<QVSegmentedViewController>();
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, 52));
    header->setBackgroundColor(rgb(232, 236, 242));
    auto control = std::make_shared<UISegmentedControl>(std::vector<Value>{Value("Today"), Value("Week"), Value("Month")});
    control->setFrame(CGRectMake(12, 11, area(c).size.width - 24, 30));
    control->setSelectedSegmentIndex(0);
    header->addSubview(control);
    // One list for each segment in the same order, because the control's index is used directly as
    // the controller's index.
    segments->setViewControllers({std::make_shared<ListController>(40, "Today"), std::make_shared<ListController>(40, "Week"),
                                  std::make_shared<ListController>(40, "Month")});
    segments->view()->setFrame(area(c));
    segments->setHeaderView(header);
    segments->showViewController_sendAppearaneMessages(segments->selectedViewController(), false);
    c.content->addSubview(segments->view());
    c.keep.emplace_back(segments);
    // The control sits in the header that the segmented controller is given, so a strong pointer
    // in its action would lead back to the controller and keep the whole group alive.
    std::weak_ptr<QVSegmentedViewController> weak = segments;
    control->addAction_forControlEvents(
        [weak](UIControl& sender, UIEvent*) {
            if (auto s = weak.lock()) s->setSelectedIndex(int32_t(static_cast<UISegmentedControl&>(sender).selectedSegmentIndex()));
        },
        UIControlEventValueChanged);
    if (pulled) {
        auto list = std::static_pointer_cast<ListController>(segments->selectedViewController());
        // A negative offset moves the rows down, as a finger pulling the list would. The table is
        // read directly, so the selected list's view must have been loaded by the calls above.
        list->table->setContentOffset({0, -60});
    }
}

}  // namespace

std::vector<GalleryPage> galleryContainerPages() {
    // Fills in a capture time of -1 for states that name none; "fading-in" alone passes one, 0.15,
    // to catch the popup partway through its fade.
    auto s = [](std::string name, std::function<void(GalleryPageContext&)> build, double captureAfter = -1) {
        return GalleryState{std::move(name), std::move(build), captureAfter};
    };
    return {
        {"quicktable", "Quick-scroll table",
         {s("idle", [](auto& c) { buildQuickTable(c, false); }), s("dragged", [](auto& c) { buildQuickTable(c, true); })}},
        {"popup", "Popup controller", {s("fading-in", [](auto& c) { buildPopup(c); }, 0.15), s("shown", [](auto& c) { buildPopup(c); })}},
        {"searchbar", "Search container",
         {s("hidden", [](auto& c) { buildSearchBar(c, false); }), s("revealed", [](auto& c) { buildSearchBar(c, true); })}},
        {"split", "Split view controller",
         {s("landscape", [](auto& c) { buildSplit(c, true); }), s("portrait", [](auto& c) { buildSplit(c, false); })}},
        {"splitpop", "Split-pop view controller",
         {s("closed", [](auto& c) { buildSplitPop(c, false); }), s("open", [](auto& c) { buildSplitPop(c, true); })}},
        {"segmentedview", "Segmented view controller",
         {s("header", [](auto& c) { buildSegmented(c, false); }), s("pulled", [](auto& c) { buildSegmented(c, true); })}},
    };
}
