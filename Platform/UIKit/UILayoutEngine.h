#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Cassowary/Solver.h"
#include "CoreGraphics/CGGeometry.h"
#include "UIKit/NSLayoutConstraint.h"

class UIView;

// The constraint layout of one view tree, kept by its root view (the window, or the topmost view).
// Every view and layout guide that takes part has four unknowns, its frame in the root's
// coordinates. On each pass the engine brings its solver in line with the tree, changing only what
// changed (constraints added, removed or edited; autoresizing masks, intrinsic sizes and the root's
// size) and re-solving incrementally; views then take their frames from the solution.
//
// Who takes part: the items of active constraints installed in the tree, the owners of those
// constraints, and every view between them and the root. Views among them that translate their
// autoresizing mask into constraints (or that no constraint mentions) keep their frame relative to
// their superview the way the mask says; the others get constraints from their intrinsic content
// size (hugging and compression resistance priorities).
//
// A required constraint that conflicts with those already there is logged and left out ("broken");
// it is tried again whenever some constraint is removed. Main thread only.
class UILayoutEngine {
public:
    // `rootSizeStrength`: how strongly the root keeps its current size (nearly required for layout;
    // the fitting priority when measuring with systemLayoutSizeFittingSize).
    explicit UILayoutEngine(UIView* root, double rootSizeStrength);
    ~UILayoutEngine();
    UILayoutEngine(const UILayoutEngine&) = delete;
    UILayoutEngine& operator=(const UILayoutEngine&) = delete;

    // Something other than an intrinsic size changed: the next pass syncs with the whole tree.
    void setNeedsUpdate() { dirty_ = true; }
    bool needsUpdate() const { return dirty_; }
    // The view's intrinsic size may have changed. The next pass, when nothing else changed, looks at
    // those views only: an intrinsic size that stayed the same costs no solving and no frames.
    void intrinsicSizeChanged(UIView* view);
    // Syncs with the tree (or with the views whose intrinsic size changed) and solves when
    // something changed.
    void updateIfNeeded();
    // Sets the frames of the taking-part views below `view` (and of their layout guides) from the
    // solution.
    void applyFrames(UIView* view);
    // Whether the view's frame comes from constraints and its intrinsic size (not from its
    // autoresizing mask, and not from outside as the root's does).
    bool placesByConstraints(const UIView* view) const;
    // How many views it places so.
    size_t placedByConstraintsCount() const;
    // Frames were put back and nothing changed since: the engine's picture of the tree is older than
    // the views' frames, so any view of the tree may be news to it.
    bool holdsPutBackFrames() const { return solverBehind_; }
    // Nothing changed since the last pass, and the views hold its solution.
    bool isUpToDate() const { return !dirty_ && intrinsicChanged_.empty() && !solverBehind_; }
    // Puts back, on the engine of `root` (a window, or a view laying out on its own), frames of
    // views it placed by constraints in an earlier pass whose inputs (constraints, intrinsic sizes,
    // the root's size, the other views' frames) were the same as now, kept by their owner, instead
    // of solving again: the views take them, what changed until now counts as laid out, and the
    // solution is not applied again until the next change has brought the solver in line with the
    // whole tree. False (nothing done) for a view of another tree or translating its autoresizing
    // mask (its frame is an input), and before the engine's first pass, which asks every view to
    // update its constraints.
    static bool putBackFrames(UIView& root, const std::vector<std::pair<UIView*, CGRect>>& frames);
    // After frames were put back on the engine of `root`, the one change since is a new intrinsic
    // size of `view`, which its owner knows required constraints size whatever it shows (a list
    // row's poster arriving): the put-back frames still stand, so the change is let go instead of
    // taking in the whole tree and solving. False (nothing done) when the engine holds no put-back
    // frames or anything else changed too.
    static bool keepPutBackFramesDespite(UIView& root, const UIView* view);
    // The root's size the solution settled on, with the root's size pulled towards `size`.
    CGSize fittingSize(CGSize size);

    bool takesPart(const UIView* view) const;
    const cassowary::Solver& solver() const { return solver_; }
    // Constraints left out because they conflicted with required ones.
    std::vector<NSLayoutConstraintRef> brokenConstraints() const;
    // True while frames are being set from a solution (setFrame then marks nothing dirty).
    static bool isApplyingFrames();

private:
    struct Item;
    struct Installed;
    struct Spec;
    struct SpecHash {
        size_t operator()(const Spec& spec) const;
    };

    Item& itemFor(NSObject* object, bool isView);
    Item* findItem(const NSObject* object);
    void sync();
    void syncRootSize(CGSize size);
    // Whether the solver's constraints changed.
    bool install(std::unordered_map<const void*, Installed>& table, const void* key, const Spec& spec,
                 std::vector<cassowary::Constraint> parts, const NSLayoutConstraintRef& source);
    void uninstall(Installed& installed);
    // Whether the solver's constraints changed.
    bool installIntrinsicSize(UIView* view, Item& item);
    // Takes in the intrinsic sizes that changed; false when the whole tree must be synced instead.
    bool updateIntrinsicSizes();
    // What a constraint would be installed from; nothing while an item takes no part.
    std::optional<Spec> specOf(const NSLayoutConstraint& c);
    void adoptReplacedConstraints(const std::vector<NSLayoutConstraintRef>& usable, const std::unordered_set<const void*>& keep);
    cassowary::Expression attributeExpression(Item& item, NSLayoutAttribute attribute, Item* reference);
    std::vector<cassowary::Constraint> constraintParts(const NSLayoutConstraint& c, bool& usable);
    CGRect rectOf(const Item& item) const;

    UIView* root_;
    double rootSizeStrength_;
    bool dirty_ = true;
    bool synced_ = false;
    // Frames were put back (putBackFrames) since the solver last took in the tree: its values are
    // not this tree's layout, and any change syncs with the whole tree before solving.
    bool solverBehind_ = false;
    std::vector<UIView*> intrinsicChanged_;
    bool rootSizeEdits_ = false;
    CGSize rootSize_{-1, -1};
    cassowary::Solver solver_;
    std::unordered_map<const void*, std::unique_ptr<Item>> items_;
    // Keyed by the NSLayoutConstraint, the view (autoresizing, intrinsic size) or the root.
    std::unordered_map<const void*, Installed> constraints_;
    std::unordered_map<const void*, Installed> autoresizing_;
    std::unordered_map<const void*, Installed> intrinsic_;
    std::vector<UIView*> order_;  // taking-part views, parents before children
    std::vector<Item*> guideItems_;
};
