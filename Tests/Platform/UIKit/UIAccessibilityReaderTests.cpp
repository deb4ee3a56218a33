#include <gtest/gtest.h>

#include "ObjC/Methods.h"
#include "UIKit/Accessibility/UIAccessibilityElement.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UIButton.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISplitViewController.h"
#include "UIKit/UITextView.h"
#include "UIKit/UIWindow.h"

namespace {

// Views of classes of their own, so the methods a test installs reach no other test's views.
class ReaderGroupView : public UIView {
public:
    using UIView::UIView;
};
OBJC_REGISTER_CLASS(ReaderGroupView, UIView);
// A list: keeps its elements together, as table and collection views do.
class ReaderListView : public UIView {
public:
    using UIView::UIView;
    bool _accessibilityServesAsContainingParentForOrdering() const override { return true; }
};
OBJC_REGISTER_CLASS(ReaderListView, UIView);
class ReaderScrollListView : public UIScrollView {
public:
    using UIScrollView::UIScrollView;
    bool _accessibilityServesAsContainingParentForOrdering() const override { return true; }
};
OBJC_REGISTER_CLASS(ReaderScrollListView, UIScrollView);
class ReaderEscapeView : public UIView {
public:
    using UIView::UIView;
};
OBJC_REGISTER_CLASS(ReaderEscapeView, UIView);

// A collection of dates laid out as columns: section s at x = 100 s, its header at the top, its
// items stacked under it. Headers and cells are elements speaking their names.
class ReaderColumnsLayout : public UICollectionViewLayout {
public:
    std::vector<UICollectionViewLayoutAttributesRef> all;
    void prepareLayout() override {
        all.clear();
        for (int64_t s = 0; s < collectionView()->numberOfSections(); ++s) {
            auto header = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind_withIndexPath(
                UICollectionElementKindSectionHeader, {s, 0});
            header->setFrame(CGRectMake(100.0 * double(s), 0, 100, 40));
            all.push_back(header);
            for (int64_t i = 0; i < collectionView()->numberOfItemsInSection(s); ++i) {
                auto a = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath({s, i});
                a->setFrame(CGRectMake(100.0 * double(s) + 10, 50 + 60.0 * double(i), 80, 50));
                all.push_back(a);
            }
        }
    }
    CGSize collectionViewContentSize() const override { return {300, 300}; }
    std::vector<UICollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(CGRect rect) const override {
        std::vector<UICollectionViewLayoutAttributesRef> out;
        for (const auto& a : all)
            if (CGRectIntersectsRect(a->frame(), rect)) out.push_back(a);
        return out;
    }
    UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPath& p) const override {
        for (const auto& a : all)
            if (a->representedElementCategory() == UICollectionElementCategoryCell && a->indexPath() == p) return a;
        return nullptr;
    }
};
class ReaderColumnsSource : public UICollectionViewDataSource {
public:
    std::vector<std::pair<std::string, int>> days{{"Mon", 2}, {"Tue", 3}, {"Wed", 1}};
    int64_t numberOfSectionsInCollectionView(UICollectionView*) override { return int64_t(days.size()); }
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t s) override { return days[size_t(s)].second; }
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        auto cell = cv->dequeueReusableCellWithReuseIdentifier_forIndexPath("Cell", p);
        cell->setIsAccessibilityElement(true);
        cell->setAccessibilityLabel(days[size_t(p.section)].first + " " + std::to_string(p.item() + 1));
        return cell;
    }
    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView* cv, const std::string& kind,
                                                                                           const NSIndexPath& p) override {
        auto header = cv->dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, "Header", p);
        header->setIsAccessibilityElement(true);
        header->setAccessibilityLabel(days[size_t(p.section)].first);
        return header;
    }
};
class ReaderColumnsView : public UICollectionView {
public:
    using UICollectionView::UICollectionView;
};
OBJC_REGISTER_CLASS(ReaderColumnsView, UICollectionView);

struct ReaderScreen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    ReaderScreen() { window->makeKeyAndVisible(); }

    std::shared_ptr<UILabel> label(UIView& parent, const std::string& text, CGRect frame) {
        auto l = std::make_shared<UILabel>(frame);
        l->setText(text);
        parent.addSubview(l);
        return l;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& e : UIAccessibilityReadScreen(window.get())) out.push_back(e.label);
        return out;
    }
};

std::vector<std::string> labelsOf(const std::vector<std::shared_ptr<NSObject>>& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) out.push_back(UIAccessibilityOf(e.get())->accessibilityLabel());
    return out;
}

}  // namespace

// Lines from top to bottom, each from left to right; what the reader does not see is left out.
TEST(UIAccessibilityReader, ReadsLinesLeavingOutWhatDoesNotShow) {
    ReaderScreen s;
    s.label(*s.window, "Second line", CGRectMake(10, 100, 100, 20));
    s.label(*s.window, "Right", CGRectMake(200, 12, 100, 20));  // overlaps "Left" vertically: same line
    s.label(*s.window, "Left", CGRectMake(10, 10, 100, 20));
    s.label(*s.window, "Hidden", CGRectMake(10, 200, 100, 20))->setHidden(true);
    s.label(*s.window, "Clear", CGRectMake(10, 220, 100, 20))->setAlpha(0);
    s.label(*s.window, "", CGRectMake(10, 240, 100, 20));  // static text with nothing to say
    auto covered = std::make_shared<UIView>(CGRectMake(0, 300, 320, 100));
    covered->setAccessibilityElementsHidden(true);
    s.label(*covered, "Inside hidden elements", CGRectMake(0, 0, 100, 20));
    s.window->addSubview(covered);
    auto plain = std::make_shared<UIView>(CGRectMake(0, 400, 320, 60));
    s.label(*plain, "Nested", CGRectMake(10, 10, 100, 20));
    s.window->addSubview(plain);
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Left", "Right", "Second line", "Nested"}));

    const auto read = UIAccessibilityReadScreen(s.window.get());
    EXPECT_EQ(read[3].frame, CGRectMake(10, 410, 100, 20));
    EXPECT_EQ(read[3].traits, UIAccessibilityTraitStaticText);
    EXPECT_EQ(read[3].depth, 0);
}

// A container speaks its elements in its own order; a grouping parent keeps its elements together;
// the allowed overlap decides what shares a line.
TEST(UIAccessibilityReader, ContainersAndGroupsKeepTheirElementsTogether) {
    ReaderScreen s;
    auto container = std::make_shared<UIView>(CGRectMake(0, 0, 320, 100));
    auto second = std::make_shared<UIAccessibilityElement>(container);
    second->setAccessibilityLabel("B");
    second->setAccessibilityFrame(CGRectMake(0, 0, 50, 50));
    auto first = std::make_shared<UIAccessibilityElement>(container);
    first->setAccessibilityLabel("A");
    first->setAccessibilityFrame(CGRectMake(0, 50, 50, 50));
    container->setAccessibilityElements({first, second});
    s.window->addSubview(container);

    auto group = std::make_shared<ReaderGroupView>(CGRectMake(0, 200, 150, 200));
    s.label(*group, "G2", CGRectMake(0, 100, 100, 20));
    s.label(*group, "G1", CGRectMake(0, 0, 100, 20));
    s.window->addSubview(group);
    s.label(*s.window, "Beside the group", CGRectMake(170, 250, 100, 20));
    objc::installMethod<objc::SignatureOf<&UIView::_accessibilityServesAsContainingParentForOrdering>>(
        NSClassFromString("ReaderGroupView"), "_accessibilityServesAsContainingParentForOrdering",
        [](const UIView&) { return true; });

    EXPECT_EQ(s.labels(), (std::vector<std::string>{"A", "B", "G1", "G2", "Beside the group"}));
    const auto read = UIAccessibilityReadScreen(s.window.get());
    EXPECT_EQ(read[0].depth, 1);
    EXPECT_EQ(read[2].depth, 1);
    EXPECT_EQ(read[4].depth, 0);

    // Two labels overlapping vertically by 14 points share a line, unless the view allows that much
    // overlap between lines; one whose top is below the middle of the other starts a line.
    auto lines = std::make_shared<ReaderGroupView>(CGRectMake(0, 0, 320, 60));
    s.label(*lines, "Upper right", CGRectMake(200, 0, 100, 20));
    s.label(*lines, "Lower left", CGRectMake(0, 6, 100, 20));
    EXPECT_EQ(labelsOf(UIAccessibilitySortElementsWithin(*lines)), (std::vector<std::string>{"Lower left", "Upper right"}));
    objc::installMethod<objc::SignatureOf<&UIView::_accessibilityAllowedGeometryOverlap>>(
        NSClassFromString("ReaderGroupView"), "_accessibilityAllowedGeometryOverlap", [](const UIView&) { return 15.0; });
    EXPECT_EQ(labelsOf(UIAccessibilitySortElementsWithin(*lines)), (std::vector<std::string>{"Upper right", "Lower left"}));
    objc::installMethod(NSClassFromString("ReaderGroupView"), "_accessibilityAllowedGeometryOverlap", objc::IMP());
    // A tall element does not pull what lies beside its lower half into its line.
    auto column = std::make_shared<ReaderGroupView>(CGRectMake(0, 0, 320, 200));
    s.label(*column, "Below the title", CGRectMake(0, 150, 100, 20));
    s.label(*column, "Tall", CGRectMake(200, 0, 100, 200));
    s.label(*column, "Title", CGRectMake(0, 10, 100, 20));
    EXPECT_EQ(labelsOf(UIAccessibilitySortElementsWithin(*column)),
              (std::vector<std::string>{"Title", "Tall", "Below the title"}));
    for (auto selector : {"_accessibilityServesAsContainingParentForOrdering", "_accessibilityAllowedGeometryOverlap"})
        objc::installMethod(NSClassFromString("ReaderGroupView"), selector, objc::IMP());
}

// A list is placed by the part of its elements that shows: one that runs on below the screen is
// still read before the bar at the bottom.
TEST(UIAccessibilityReader, ListsAreReadBetweenTheBars) {
    ReaderScreen s;
    auto bottom = std::make_shared<UIButton>(CGRectMake(0, 430, 80, 50));
    bottom->setAccessibilityLabel("Tab");
    s.window->addSubview(bottom);
    auto list = std::make_shared<ReaderListView>(CGRectMake(0, 0, 320, 480));
    for (int i = 0; i < 5; ++i) s.label(*list, "Row " + std::to_string(i), CGRectMake(10, 100 + 200.0 * i, 100, 20));
    s.window->insertSubview_atIndex(list, 0);
    auto top = std::make_shared<UIButton>(CGRectMake(0, 20, 80, 40));
    top->setAccessibilityLabel("Back");
    s.window->addSubview(top);
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Back", "Row 0", "Row 1", "Row 2", "Row 3", "Row 4", "Tab"}));

    // A scrolling list shows its rows inside its insets: one scrolled up under the bar still leaves
    // the list after the bar.
    list->removeFromSuperview();
    auto scroll = std::make_shared<ReaderScrollListView>(CGRectMake(0, 0, 320, 480));
    scroll->setContentSize(CGSizeMake(320, 1000));
    scroll->setContentInset(UIEdgeInsetsMake(64, 0, 50, 0));
    for (int i = 0; i < 3; ++i) s.label(*scroll, "Item " + std::to_string(i), CGRectMake(10, 80 + 70.0 * i, 100, 70));
    scroll->setContentOffset(CGPointMake(0, 87));  // the first item now spans -7 to 63, under the bar
    s.window->insertSubview_atIndex(scroll, 0);
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Back", "Item 0", "Item 1", "Item 2", "Tab"}));
}

// The panes of a split view are read one after the other: a tall list on the right does not pull
// the left column's lines into its own, which would read them by their left edges.
TEST(UIAccessibilityReader, SplitViewPanesAreReadColumnByColumn) {
    ReaderScreen s;
    s.window->setFrame(CGRectMake(0, 0, 768, 1024));
    auto left = std::make_shared<UIViewController>();
    auto right = std::make_shared<UIViewController>();
    auto split = std::make_shared<UISplitViewController>();
    split->setViewControllers({left, right});
    s.window->setRootViewController(split);
    s.window->layoutIfNeeded();
    ASSERT_EQ(left->view()->frame().size.width, 320);

    s.label(*left->view(), "Change", CGRectMake(259, 88, 46, 30));
    s.label(*left->view(), "Near the town", CGRectMake(15, 90, 125, 19));
    const char* days[] = {"Sun", "Mon", "Tue", "Wed"};
    for (int i = 0; i < 4; ++i) s.label(*left->view(), days[i], CGRectMake(15 + 33.0 * i, 121, 23, 25));
    s.label(*left->view(), "Below the days", CGRectMake(15, 700, 200, 20));
    auto list = std::make_shared<ReaderListView>(right->view()->bounds());
    for (int i = 0; i < 3; ++i) s.label(*list, "Row " + std::to_string(i), CGRectMake(14, 75 + 100.0 * i, 400, 22));
    right->view()->addSubview(list);

    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Near the town", "Change", "Sun", "Mon", "Tue", "Wed", "Below the days",
                                                    "Row 0", "Row 1", "Row 2"}));
    // Each pane groups what it holds.
    const auto read = UIAccessibilityReadScreen(s.window.get());
    EXPECT_EQ(read.front().depth, 1);
    EXPECT_EQ(read.back().depth, 2);
}

// A modal view limits reading to itself; hit testing finds the smallest element under a point
// unless a view answers for its area.
TEST(UIAccessibilityReader, ModalViewsAndHitTesting) {
    ReaderScreen s;
    auto big = s.label(*s.window, "Background", CGRectMake(0, 0, 320, 200));
    auto small = std::make_shared<UIButton>(CGRectMake(20, 20, 40, 40));
    small->setAccessibilityLabel("Small");
    s.window->addSubview(small);
    EXPECT_EQ(UIAccessibilityHitTest(CGPointMake(30, 30), s.window.get()).get(), small.get());
    EXPECT_EQ(UIAccessibilityHitTest(CGPointMake(200, 100), s.window.get()).get(), big.get());
    EXPECT_EQ(UIAccessibilityHitTest(CGPointMake(200, 400), s.window.get()), nullptr);

    auto sheet = std::make_shared<UIView>(CGRectMake(0, 240, 320, 240));
    sheet->setAccessibilityViewIsModal(true);
    s.label(*sheet, "In the sheet", CGRectMake(10, 10, 200, 20));
    s.window->addSubview(sheet);
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"In the sheet"}));
    EXPECT_EQ(UIAccessibilityReadingRoot(*s.window), sheet.get());
    sheet->setHidden(true);
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Background", "Small"}));
}

// Activation runs accessibilityActivate, else taps at the activation point; escape and scroll go up
// the containers until one answers.
TEST(UIAccessibilityReader, ActivateEscapeAndScroll) {
    ReaderScreen s;
    UIAccessibilityTakePostedNotifications();
    auto button = std::make_shared<UIButton>(CGRectMake(20, 20, 80, 40));
    button->setAccessibilityLabel("Go");
    int taps = 0;
    button->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    auto escaping = std::make_shared<ReaderEscapeView>(CGRectMake(0, 0, 320, 480));
    escaping->addSubview(button);
    s.window->addSubview(escaping);
    EXPECT_TRUE(UIAccessibilityActivateElement(button));
    EXPECT_EQ(taps, 1);

    EXPECT_FALSE(UIAccessibilityEscapeFrom(button));
    int escapes = 0;
    objc::installMethod<objc::SignatureOf<&UIView::accessibilityPerformEscape>>(
        NSClassFromString("ReaderEscapeView"), "accessibilityPerformEscape", [&](UIView&) {
            ++escapes;
            return true;
        });
    EXPECT_TRUE(UIAccessibilityEscapeFrom(button));
    EXPECT_TRUE(UIAccessibilityEscapeScreen(s.window.get()));
    EXPECT_EQ(escapes, 2);
    objc::installMethod(NSClassFromString("ReaderEscapeView"), "accessibilityPerformEscape", objc::IMP());

    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 200));
    scroll->setContentSize(CGSizeMake(320, 500));
    auto far = s.label(*scroll, "Far down", CGRectMake(0, 420, 100, 20));
    auto near = s.label(*scroll, "Near", CGRectMake(0, 0, 100, 20));
    escaping->addSubview(scroll);
    EXPECT_FALSE(UIAccessibilityScrollFrom(near, UIAccessibilityScrollDirectionDown));  // already at the top
    EXPECT_TRUE(UIAccessibilityScrollFrom(near, UIAccessibilityScrollDirectionUp));
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 200));
    EXPECT_TRUE(UIAccessibilityScrollScreen(UIAccessibilityScrollDirectionUp, s.window.get()));
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 300));  // the last page stops at the end

    // Scrolling into view answers NO when nothing moved.
    EXPECT_FALSE(far->accessibilityScrollToVisible());
    EXPECT_TRUE(near->accessibilityScrollToVisible());
    EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));
    EXPECT_FALSE(near->accessibilityScrollToVisible());

    const auto posted = UIAccessibilityTakePostedNotifications();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(UIAccessibilityNotificationName(posted[0].notification), "page-scrolled");
    EXPECT_TRUE(UIAccessibilityTakePostedNotifications().empty());
}

namespace {

// Counts the touches that end on it.
class ReaderTouchCounter : public UIView {
public:
    using UIView::UIView;
    void touchesEnded_withEvent(const UITouchSet&, UIEvent*) override { ++taps; }
    int taps = 0;
};

}  // namespace

// An item half under the tab bar (a list reaching under the bars, its insets keeping its rows
// between them) is scrolled into view before the double tap lands on its middle, which the bar
// would otherwise take. So is one in a strip inside the list, by both scroll views.
TEST(UIAccessibilityReader, ActivatingScrollsTheElementIntoViewBetweenTheBarsFirst) {
    const struct {
        const char* what;
        CGRect item;    // in the list's content (or the strip's)
        bool inStrip;   // in a sideways strip at the list's content y 500, 320 x 100, content 900 wide
        CGPoint listOffset, stripOffset;
    } cases[] = {
        {"half under the tab bar", {20, 520, 100, 60}, false, {0, 150}, {0, 0}},
        {"half under the navigation bar", {20, 150, 100, 60}, false, {0, 86}, {0, 0}},
        {"in a strip, off its side and half under the tab bar", {700, 10, 100, 60}, true, {0, 140}, {480, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderScreen s;
        auto list = std::make_shared<ReaderScrollListView>(CGRectMake(0, 0, 320, 480));
        list->setContentSize(CGSizeMake(320, 1200));
        list->setContentInset(UIEdgeInsetsMake(64, 0, 50, 0));
        list->setContentOffset(CGPointMake(0, 120));  // content 184 to 550 shows between the bars
        s.window->addSubview(list);
        auto bar = std::make_shared<ReaderTouchCounter>(CGRectMake(0, 430, 320, 50));
        s.window->addSubview(bar);
        auto navigation = std::make_shared<ReaderTouchCounter>(CGRectMake(0, 0, 320, 64));
        s.window->addSubview(navigation);
        auto item = std::make_shared<ReaderTouchCounter>(c.item);
        item->setIsAccessibilityElement(true);
        item->setAccessibilityLabel("Poster");
        std::shared_ptr<UIScrollView> strip;
        if (c.inStrip) {
            strip = std::make_shared<UIScrollView>(CGRectMake(0, 500, 320, 100));
            strip->setContentSize(CGSizeMake(900, 100));
            strip->addSubview(item);
            list->addSubview(strip);
        } else {
            list->addSubview(item);
        }
        EXPECT_TRUE(UIAccessibilityActivateElement(item));
        EXPECT_EQ(item->taps, 1);
        EXPECT_EQ(bar->taps + navigation->taps, 0);
        EXPECT_EQ(list->contentOffset(), c.listOffset);
        if (strip) {
            EXPECT_EQ(strip->contentOffset(), c.stripOffset);
        }
    }
}

TEST(UIAccessibilityReader, NotificationsReachObserversWithTheirArgumentText) {
    std::vector<std::string> seen;
    const uint64_t token = UIAccessibilityAddNotificationObserver([&](const UIAccessibilityPostedNotification& n) {
        seen.push_back(UIAccessibilityNotificationName(n.notification) + ":" + n.argumentText);
    });
    auto element = std::make_shared<UIAccessibilityElement>();
    element->setAccessibilityLabel("Seven oh five");
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, Value("Saved"));
    UIAccessibilityPostNotification(UIAccessibilityMoveToElementNotification, Value(element));
    UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
    UIAccessibilityRemoveNotificationObserver(token);
    UIAccessibilityPostNotification(UIAccessibilityLayoutChangedNotification);
    EXPECT_EQ(seen, (std::vector<std::string>{"announcement:Saved", "move-to-element:Seven oh five", "screen-changed:"}));
    EXPECT_EQ(UIAccessibilityTakePostedNotifications().size(), 4u);

    EXPECT_FALSE(UIAccessibilityIsVoiceOverRunning());
    UIAccessibilityAttachReader();
    EXPECT_TRUE(UIAccessibilityIsVoiceOverRunning());
    UIAccessibilityDetachReader();
    UIAccessibilityDetachReader();  // one detach too many does not go below zero
    EXPECT_FALSE(UIAccessibilityIsVoiceOverRunning());
    EXPECT_EQ(UIAccessibilityTraitNames(UIAccessibilityTraitButton | UIAccessibilityTraitSelected |
                                        UIAccessibilityTraitTouchContainer | (uint64_t{1} << 40)),
              (std::vector<std::string>{"button", "selected", "bit40", "touch-container"}));
}

// A collection is read in the order of its elements: each section's header, then its items, even
// where the layout puts all the headers in one row above the items.
TEST(UIAccessibilityReader, ACollectionReadsEachSectionsHeaderThenItsItems) {
    ReaderScreen s;
    auto source = std::make_shared<ReaderColumnsSource>();
    auto columns = std::make_shared<ReaderColumnsView>(CGRectMake(0, 0, 320, 300), std::make_shared<ReaderColumnsLayout>());
    columns->registerClass_forCellWithReuseIdentifier<UICollectionViewCell>("Cell");
    columns->registerClass_forSupplementaryViewOfKind_withReuseIdentifier<UICollectionReusableView>(UICollectionElementKindSectionHeader,
                                                                                                  "Header");
    columns->setDataSource(source);
    s.window->addSubview(columns);
    s.label(*s.window, "Below", CGRectMake(10, 400, 100, 20));
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Mon", "Mon 1", "Mon 2", "Tue", "Tue 1", "Tue 2", "Tue 3", "Wed", "Wed 1", "Below"}));

    // A collection that behaves like a plain view is read in lines, as a plain view is.
    objc::installMethod<objc::SignatureOf<&UIView::accessibilityCollectionViewBehavesLikeUIViewAccessibility>>(
        NSClassFromString("ReaderColumnsView"), "accessibilityCollectionViewBehavesLikeUIViewAccessibility", [](const UIView&) { return true; });
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Mon", "Tue", "Wed", "Mon 1", "Tue 1", "Wed 1", "Mon 2", "Tue 2", "Tue 3", "Below"}));
    objc::installMethod(NSClassFromString("ReaderColumnsView"), "accessibilityCollectionViewBehavesLikeUIViewAccessibility", objc::IMP());
}

// What a clipping view cuts off entirely is not read; what a scroll view can scroll into view is,
// and a scrolling view's content is read together, before the bar it runs under.
TEST(UIAccessibilityReader, WhatClippingViewsCutOffIsNotRead) {
    ReaderScreen s;
    auto box = std::make_shared<UIView>(CGRectMake(0, 0, 320, 60));
    box->setClipsToBounds(true);
    s.label(*box, "Shown", CGRectMake(10, 10, 100, 20));
    s.label(*box, "Half shown", CGRectMake(10, 50, 100, 20));
    s.label(*box, "Cut off", CGRectMake(10, 70, 100, 20));
    s.window->addSubview(box);
    auto loose = std::make_shared<UIView>(CGRectMake(0, 100, 320, 20));  // does not clip
    s.label(*loose, "Outside a view that does not clip", CGRectMake(10, 30, 250, 20));
    s.window->addSubview(loose);
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Shown", "Half shown", "Outside a view that does not clip"}));
    box->removeFromSuperview();
    loose->removeFromSuperview();

    // A strip that scrolls sideways: posters off to the right are scrolled to; a second line below
    // its height is not, and neither is anything when its scrolling is off.
    auto strip = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 100));
    strip->setContentSize(CGSizeMake(960, 100));
    s.label(*strip, "First", CGRectMake(10, 10, 100, 80));
    s.label(*strip, "Far right", CGRectMake(810, 10, 100, 80));
    s.label(*strip, "Second line", CGRectMake(10, 110, 100, 80));
    auto inner = std::make_shared<UIView>(CGRectMake(120, 0, 100, 100));  // cut off inside the strip, read from within
    s.label(*inner, "Nested second line", CGRectMake(0, 120, 100, 20));
    strip->addSubview(inner);
    s.window->addSubview(strip);
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"First", "Far right"}));
    strip->setScrollEnabled(false);
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"First"}));
    strip->removeFromSuperview();

    // A scrolling page that runs under the tab bar: what is below the screen is read with the page,
    // before the bar.
    auto tab = std::make_shared<UIButton>(CGRectMake(0, 430, 80, 50));
    tab->setAccessibilityLabel("Tab");
    s.window->addSubview(tab);
    auto page = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 480));
    page->setContentSize(CGSizeMake(320, 1000));
    page->setContentInset(UIEdgeInsetsMake(0, 0, 50, 0));
    s.label(*page, "Top of the page", CGRectMake(10, 20, 100, 20));
    s.label(*page, "Behind the bar", CGRectMake(10, 420, 100, 40));
    s.label(*page, "Below the screen", CGRectMake(10, 700, 150, 20));
    s.window->insertSubview_atIndex(page, 0);
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Top of the page", "Behind the bar", "Below the screen", "Tab"}));
    EXPECT_EQ(UIAccessibilityReadScreen(s.window.get())[0].depth, 1);
    // One that does not scroll is looked into like any view.
    page->setContentSize(CGSizeMake(320, 430));
    EXPECT_EQ(UIAccessibilityReadScreen(s.window.get())[0].depth, 0);
}

// A presented screen is all the reader reads while it shows, whether or not the screen under it
// stays in the window: a picker over the screen, a sheet over a dimmed one.
TEST(UIAccessibilityReader, APresentedScreenIsReadAlone) {
    ReaderScreen s;
    auto below = std::make_shared<UIViewController>();
    s.window->setRootViewController(below);
    s.window->layoutIfNeeded();
    s.label(*below->view(), "Under the picker", CGRectMake(10, 100, 200, 20));
    for (const UIModalPresentationStyle style : {UIModalPresentationOverFullScreen, UIModalPresentationFormSheet}) {
        auto picker = std::make_shared<UIViewController>();
        picker->setModalPresentationStyle(style);
        picker->loadViewIfNeeded();
        s.label(*picker->view(), "In the picker", CGRectMake(10, 40, 200, 20));
        below->presentViewController_animated_completion(picker, false, nullptr);
        s.window->layoutIfNeeded();
        EXPECT_EQ(s.labels(), (std::vector<std::string>{"In the picker"})) << style;
        below->dismissViewControllerAnimated_completion(false);
        s.window->layoutIfNeeded();
        EXPECT_EQ(s.labels(), (std::vector<std::string>{"Under the picker"})) << style;
    }

    // A picker in a navigation controller is read with its bar, not from its list alone.
    auto list = std::make_shared<UIViewController>();
    list->setTitle("Genres");
    auto navigation = std::make_shared<UINavigationController>(list);
    navigation->setModalPresentationStyle(UIModalPresentationOverFullScreen);
    below->presentViewController_animated_completion(navigation, false, nullptr);
    s.window->layoutIfNeeded();
    s.label(*list->view(), "Comedy", CGRectMake(10, 100, 200, 20));
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Genres", "Comedy"}));
    below->dismissViewControllerAnimated_completion(false);

    // So is a popover, also one a popover controller shows.
    auto content = std::make_shared<UIViewController>();
    content->setPreferredContentSize({200, 100});
    content->loadViewIfNeeded();
    s.label(*content->view(), "In the popover", CGRectMake(10, 10, 150, 20));
    auto popover = std::make_shared<UIPopoverController>(content);
    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(100, 300, 40, 40), below->view().get(),
                                                                             UIPopoverArrowDirectionAny, false);
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"In the popover"}));
    popover->dismissPopoverAnimated(false);
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.labels(), (std::vector<std::string>{"Under the picker"}));
}

// A text view the user cannot edit is read as its text, as a label is; an editable one says what it
// holds as its value.
TEST(UIAccessibilityReader, AReadOnlyTextViewIsReadAsItsText) {
    ReaderScreen s;
    auto note = std::make_shared<UITextView>(CGRectMake(10, 10, 300, 50));
    note->setText("No showtimes found on this day.");
    note->setEditable(false);
    s.window->addSubview(note);
    auto field = std::make_shared<UITextView>(CGRectMake(10, 100, 300, 50));
    field->setText("Draft");
    field->setAccessibilityLabel("Notes");
    s.window->addSubview(field);
    const auto read = UIAccessibilityReadScreen(s.window.get());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].label, "No showtimes found on this day.");
    EXPECT_EQ(read[0].value, "");
    EXPECT_EQ(read[0].traits, UIAccessibilityTraitStaticText);
    EXPECT_EQ(read[1].label, "Notes");
    EXPECT_EQ(read[1].value, "Draft");
    EXPECT_EQ(read[1].traits, UIAccessibilityTraitNone);
}
