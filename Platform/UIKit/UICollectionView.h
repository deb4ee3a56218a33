#pragma once

#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Foundation/NSIndexPath.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UICollectionViewFlowLayout.h"
#include "UIKit/UICollectionViewLayout.h"
#include "UIKit/UIListUpdates.h"
#include "UIKit/UIReuseQueue.h"
#include "UIKit/UIScrollView.h"

class UICollectionView;

using UICollectionViewScrollPosition = unsigned;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionNone = 0;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionTop = 1 << 0;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionCenteredVertically = 1 << 1;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionBottom = 1 << 2;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionLeft = 1 << 3;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionCenteredHorizontally = 1 << 4;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionRight = 1 << 5;

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual int64_t collectionView_numberOfItemsInSection(UICollectionView* collectionView, int64_t section) = 0;
    // A nullptr cell is shown as an empty cell (and logged).
    virtual UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                         const NSIndexPath& indexPath) = 0;
    virtual int64_t numberOfSectionsInCollectionView(UICollectionView*) { return 1; }
    // nullptr: nothing shows for the element.
    virtual UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(
        UICollectionView*, const std::string&, const NSIndexPath&) {
        return nullptr;
    }
};

class UICollectionViewDelegate : public UIScrollViewDelegate {
public:
    // An item is highlighted while a finger rests on it; one that may not be is not selected by a tap either.
    virtual bool collectionView_shouldHighlightItemAtIndexPath(UICollectionView*, const NSIndexPath&) { return true; }
    virtual void collectionView_didHighlightItemAtIndexPath(UICollectionView*, const NSIndexPath&) {}
    virtual void collectionView_didUnhighlightItemAtIndexPath(UICollectionView*, const NSIndexPath&) {}
    virtual bool collectionView_shouldSelectItemAtIndexPath(UICollectionView*, const NSIndexPath&) { return true; }
    virtual void collectionView_didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath&) {}
    virtual bool collectionView_shouldDeselectItemAtIndexPath(UICollectionView*, const NSIndexPath&) { return true; }
    virtual void collectionView_didDeselectItemAtIndexPath(UICollectionView*, const NSIndexPath&) {}
    virtual void collectionView_willDisplayCell_forItemAtIndexPath(UICollectionView*, UICollectionViewCell*, const NSIndexPath&) {}
    virtual void collectionView_didEndDisplayingCell_forItemAtIndexPath(UICollectionView*, UICollectionViewCell*, const NSIndexPath&) {}
    virtual void collectionView_willDisplaySupplementaryView_forElementKind_atIndexPath(UICollectionView*, UICollectionReusableView*,
                                                                                       const std::string&, const NSIndexPath&) {}
    virtual void collectionView_didEndDisplayingSupplementaryView_forElementOfKind_atIndexPath(
        UICollectionView*, UICollectionReusableView*, const std::string&, const NSIndexPath&) {}
};

// The flow layout's questions; an empty answer means "use the layout's property".
class UICollectionViewDelegateFlowLayout : public UICollectionViewDelegate {
public:
    virtual std::optional<CGSize> collectionView_layout_sizeForItemAtIndexPath(UICollectionView*, UICollectionViewLayout*,
                                                                               const NSIndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<UIEdgeInsets> collectionView_layout_insetForSectionAtIndex(UICollectionView*, UICollectionViewLayout*,
                                                                                     int64_t) {
        return std::nullopt;
    }
    virtual std::optional<CGFloat> collectionView_layout_minimumLineSpacingForSectionAtIndex(UICollectionView*,
                                                                                             UICollectionViewLayout*, int64_t) {
        return std::nullopt;
    }
    virtual std::optional<CGFloat> collectionView_layout_minimumInteritemSpacingForSectionAtIndex(UICollectionView*,
                                                                                                  UICollectionViewLayout*, int64_t) {
        return std::nullopt;
    }
    virtual std::optional<CGSize> collectionView_layout_referenceSizeForHeaderInSection(UICollectionView*,
                                                                                        UICollectionViewLayout*, int64_t) {
        return std::nullopt;
    }
    virtual std::optional<CGSize> collectionView_layout_referenceSizeForFooterInSection(UICollectionView*,
                                                                                        UICollectionViewLayout*, int64_t) {
        return std::nullopt;
    }
};

// Items in sections placed by a layout object, in a scroll view. Only the elements whose layout
// frames meet the bounds have views; the others' cells and supplementary views wait in reuse queues
// by identifier (decoration views by kind), waiting cells hidden among the subviews. A batch of
// updates animates on the media clock (kBatchAnimationDuration): the counts, the visible cells and
// their model frames take their new values at once and only what shows moves; items that stay slide
// from their old frames, new ones fade in, and the views of deleted items (or of items moving out of
// view) stay in the view tree, out of the visible cells, until the batch ends. Single changes outside
// a batch, batches without animation (UIView::performWithoutAnimation), reloads and scrolling take
// effect at once. Main thread only.
class UICollectionView : public UIScrollView {
public:
    using CellFactory = std::function<UICollectionViewCellRef()>;
    using SupplementaryFactory = std::function<UICollectionReusableViewRef()>;

    static constexpr double kBatchAnimationDuration = 0.3;

    UICollectionView(CGRect frame, UICollectionViewLayoutRef layout);
    ~UICollectionView() override;

    const UICollectionViewLayoutRef& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(UICollectionViewLayoutRef layout);
    void setCollectionViewLayout_animated(UICollectionViewLayoutRef layout, bool) { setCollectionViewLayout(std::move(layout)); }

    // Both held weakly. The delegate is also the scroll view's delegate.
    void setDataSource(const std::shared_ptr<UICollectionViewDataSource>& dataSource);
    std::shared_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(const std::shared_ptr<UICollectionViewDelegate>& delegate);
    std::shared_ptr<UICollectionViewDelegate> delegate() const { return delegate_.lock(); }

    const UIViewRef& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewRef view);

    // --- Reuse ---
    template <class Cell>
    void registerClass_forCellWithReuseIdentifier(const std::string& identifier) {
        registerCellFactory_forCellWithReuseIdentifier([] { return std::make_shared<Cell>(CGRectZero); }, identifier);
    }
    void registerCellFactory_forCellWithReuseIdentifier(CellFactory factory, const std::string& identifier);
    template <class View>
    void registerClass_forSupplementaryViewOfKind_withReuseIdentifier(const std::string& kind, const std::string& identifier) {
        registerSupplementaryFactory_forKind_withReuseIdentifier([] { return std::make_shared<View>(CGRectZero); }, kind,
                                                                 identifier);
    }
    void registerSupplementaryFactory_forKind_withReuseIdentifier(SupplementaryFactory factory, const std::string& kind,
                                                                  const std::string& identifier);
    // A waiting cell (after its prepareForReuse) or a new one of the registered class. Raises
    // NSInternalInconsistencyException when nothing is registered for the identifier.
    UICollectionViewCellRef dequeueReusableCellWithReuseIdentifier_forIndexPath(const std::string& identifier,
                                                                                const NSIndexPath& path);
    UICollectionReusableViewRef dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(
        const std::string& kind, const std::string& identifier, const NSIndexPath& path);

    // --- Data ---
    void reloadData();
    // Changes inside the block apply together when it returns (alone, each applies at once) and
    // animate; the completion runs with true once the animation is over (at once when nothing
    // animates). A batch that disagrees with the data source's counts is logged and answered by a full
    // reload (lastUpdateError()); the completion then gets false at once.
    void performBatchUpdates_completion(const std::function<void()>& updates, const std::function<void(bool)>& completion);
    void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    void moveItemAtIndexPath_toIndexPath(const NSIndexPath& from, const NSIndexPath& to);
    void insertSections(const std::vector<int64_t>& sections);
    void deleteSections(const std::vector<int64_t>& sections);
    void reloadSections(const std::vector<int64_t>& sections);
    const std::string& lastUpdateError() const { return lastUpdateError_; }

    // The counts as last read from the data source.
    int64_t numberOfSections();
    int64_t numberOfItemsInSection(int64_t section);

    // --- Elements ---
    UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPath& path);
    UICollectionViewLayoutAttributesRef layoutAttributesForSupplementaryElementOfKind_atIndexPath(const std::string& kind,
                                                                                                 const NSIndexPath& path);
    std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint point);
    std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell* cell);
    // The visible cell of the item, or nullptr.
    UICollectionViewCellRef cellForItemAtIndexPath(const NSIndexPath& path);
    // In index path order.
    std::vector<UICollectionViewCellRef> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleItems();
    UICollectionReusableViewRef supplementaryViewForElementKind_atIndexPath(const std::string& kind, const NSIndexPath& path);
    std::vector<UICollectionReusableViewRef> visibleSupplementaryViewsOfKind(const std::string& kind);
    // Decoration views now shown (tests and the accessibility layer look at them).
    std::vector<UICollectionReusableViewRef> visibleDecorationViewsOfKind(const std::string& kind);
    // The cells and supplementary views now shown, in the order of their elements: section by
    // section, its headers, then its items, then its other supplementary views. Without a layout
    // pass: the screen reader reads a collection in this order and must not make it load cells.
    std::vector<const UICollectionReusableView*> viewsInElementOrder() const;

    void scrollToItemAtIndexPath_atScrollPosition_animated(const NSIndexPath& path, UICollectionViewScrollPosition position,
                                                           bool animated);

    // --- Selection ---
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
    // Sorted.
    std::vector<NSIndexPath> indexPathsForSelectedItems() const;
    // Without asking the delegate, as the platform does.
    void selectItemAtIndexPath_animated_scrollPosition(const std::optional<NSIndexPath>& path, bool animated,
                                                       UICollectionViewScrollPosition position);
    void deselectItemAtIndexPath_animated(const NSIndexPath& path, bool animated);

    void setBounds(CGRect bounds) override;
    // A finger coming down on an item highlights it until it lifts, moves away or scrolls.
    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void setFrame(CGRect frame) override;
    void layoutSubviews() override;

    // Called by the layout's invalidateLayout.
    void layoutInvalidated();

private:
    struct Key {
        UICollectionElementCategory category;
        std::string kind;
        NSIndexPath path;
        auto operator<=>(const Key&) const = default;
    };
    // A key's parts without a copy of its kind: what a layout pass looks its views up by.
    struct KeyRef {
        UICollectionElementCategory category;
        std::string_view kind;
        NSIndexPath path;
    };
    // Orders keys by category, index path and kind, and looks them up by a KeyRef as well. The
    // kinds' texts are compared last, and only when their lengths agree: most steps of a lookup are
    // then decided by numbers, and a layout pass makes one lookup for every view it shows. (Views
    // of one kind stay in index path order.)
    struct KeyLess {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            if (a.category != b.category) return a.category < b.category;
            if (a.path != b.path) return a.path < b.path;
            const std::string_view ak(a.kind), bk(b.kind);
            if (ak.size() != bk.size()) return ak.size() < bk.size();
            return ak < bk;
        }
    };
    // What was last applied to a view, so that unchanged attributes cost a comparison.
    struct Applied {
        CGPoint center{};
        CGSize size{};
        CGAffineTransform transform = CGAffineTransformIdentity;
        CGFloat alpha = 1;
        long zIndex = 0;
        bool hidden = false;
        bool valid = false;
    };
    struct Entry {
        UICollectionReusableViewRef view;
        uint64_t seen = 0; // the layout pass that last wanted it
        Applied applied;
    };

    void ensureLoaded();
    void ensurePrepared();
    // A view whose element left (or moved out of view), shown until its batch's animation ends.
    struct Leaving {
        Key key;
        UICollectionReusableViewRef view;
        uint64_t batch = 0;
    };

    // Answers whether the batch was animated (its end is then batch_).
    bool applyUpdates(bool* consistent, bool animate);
    void finishLeaving(uint64_t batch);
    void queueUpdate(const std::function<void(UIListUpdates&)>& change);
    void recycle(const Key& key, const UICollectionReusableViewRef& view);
    void recycleAll(bool keepCells);
    UICollectionReusableViewRef makeView(const UICollectionViewLayoutAttributes& attributes);
    void apply(Entry& entry, const UICollectionViewLayoutAttributes& attributes);
    void show(Entry& entry, const Key& key, const UICollectionViewLayoutAttributes& attributes);
    void handleTap(UIGestureRecognizer& tap);
    void userSelect(const NSIndexPath& path);
    void setTouchHighlight(const std::optional<NSIndexPath>& path);
    bool validPath(const NSIndexPath& p) const;

    UICollectionViewLayoutRef layout_;
    std::weak_ptr<UICollectionViewDataSource> dataSource_;
    std::weak_ptr<UICollectionViewDelegate> delegate_;
    UIViewRef backgroundView_;

    bool needsReload_ = true, layoutPrepared_ = false, inLayout_ = false;
    std::vector<int64_t> counts_;
    std::unordered_map<NSIndexPath, Entry> cells_;
    using OtherViews = std::map<Key, Entry, KeyLess>;
    OtherViews others_; // supplementary and decoration views
    uint64_t pass_ = 0;
    UIReuseQueue<UICollectionReusableView> queue_; // by category, kind and identifier
    std::vector<NSIndexPath> selected_;
    std::optional<NSIndexPath> touchHighlight_; // the item a finger rests on
    CGPoint touchStart_{};
    int updateDepth_ = 0;
    UIListUpdates pending_;
    std::vector<Leaving> leaving_;
    uint64_t batch_ = 0;
    std::string lastUpdateError_;
    bool allowsSelection_ = true, allowsMultipleSelection_ = false;
    std::shared_ptr<UITapGestureRecognizer> tap_;
};
using UICollectionViewRef = std::shared_ptr<UICollectionView>;
