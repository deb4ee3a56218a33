#include "UIKit/UILayoutEngine.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cmath>
#include <unordered_set>

#include "Foundation/NSLog.h"
#include "UIKit/UIView.h"

using cassowary::Constraint;
using cassowary::Expression;
using cassowary::Relation;
using cassowary::SolverError;
using cassowary::Variable;

namespace {
bool applying = false;

// Frames a solution gives are compared with what views have before they are set: a change below
// this is noise of the arithmetic.
constexpr CGFloat frameTolerance = 1e-7;

bool near(CGFloat a, CGFloat b) { return std::abs(a - b) <= frameTolerance * std::max<CGFloat>(1, std::abs(a)); }
bool near(CGRect a, CGRect b) {
    return near(a.origin.x, b.origin.x) && near(a.origin.y, b.origin.y) && near(a.size.width, b.size.width) &&
           near(a.size.height, b.size.height);
}

// A few values kept in place: specs are made and compared for every constraint on every pass, and
// none of them has more than eight numbers.
template <class T, size_t N>
struct InlineValues {
    std::array<T, N> values{};
    size_t count = 0;
    InlineValues() = default;
    InlineValues(std::initializer_list<T> list) : count(std::min(list.size(), N)) {
        std::copy_n(list.begin(), count, values.begin());
    }
    size_t size() const { return count; }
    const T* begin() const { return values.data(); }
    const T* end() const { return values.data() + count; }
    const T& operator[](size_t i) const { return values[i]; }
    void clear() { count = 0; }
    bool operator==(const InlineValues& o) const { return count == o.count && std::equal(begin(), end(), o.begin()); }
};

Relation relationOf(NSLayoutRelation r) {
    return r == NSLayoutRelationEqual ? Relation::Equal : r == NSLayoutRelationLessThanOrEqual ? Relation::LessOrEqual : Relation::GreaterOrEqual;
}
} // namespace

struct UILayoutEngine::Item {
    std::weak_ptr<NSObject> object;
    bool isView = true;
    Variable left, top, width, height;
    bool seen = false;
};

// What a group of solver constraints was made from; a group is remade when this changes.
struct UILayoutEngine::Spec {
    InlineValues<double, 8> numbers;
    InlineValues<const void*, 3> references;
    bool operator==(const Spec& o) const {
        if (references != o.references || numbers.size() != o.numbers.size()) return false;
        for (size_t i = 0; i < numbers.size(); ++i)
            if (!near(numbers[i], o.numbers[i])) return false;
        return true;
    }
};

struct UILayoutEngine::Installed {
    Spec spec;
    std::vector<Constraint> parts;
    NSLayoutConstraintRef source;
    bool broken = false;
    bool seen = false;
};

UILayoutEngine::UILayoutEngine(UIView* root, double rootSizeStrength) : root_(root), rootSizeStrength_(rootSizeStrength) {}
UILayoutEngine::~UILayoutEngine() = default;

bool UILayoutEngine::isApplyingFrames() { return applying; }

UILayoutEngine::Item* UILayoutEngine::findItem(const NSObject* object) {
    auto it = items_.find(object);
    return it == items_.end() ? nullptr : it->second.get();
}

UILayoutEngine::Item& UILayoutEngine::itemFor(NSObject* object, bool isView) {
    auto& slot = items_[object];
    if (!slot || slot->object.expired()) {
        slot = std::make_unique<Item>();
        slot->object = object->weak_from_this();
        slot->isView = isView;
        const std::string name = object->className();
        slot->left = Variable(name + ".minX");
        slot->top = Variable(name + ".minY");
        slot->width = Variable(name + ".width");
        slot->height = Variable(name + ".height");
    }
    slot->seen = true;
    return *slot;
}

bool UILayoutEngine::takesPart(const UIView* view) const {
    auto it = items_.find(view);
    return it != items_.end() && !it->second->object.expired();
}

std::vector<NSLayoutConstraintRef> UILayoutEngine::brokenConstraints() const {
    std::vector<NSLayoutConstraintRef> out;
    for (const auto& [key, installed] : constraints_)
        if (installed.broken) out.push_back(installed.source);
    return out;
}

void UILayoutEngine::intrinsicSizeChanged(UIView* view) {
    if (dirty_) return;  // the whole tree is looked at anyway
    intrinsicChanged_.push_back(view);
}

void UILayoutEngine::updateIfNeeded() {
    if (!dirty_ && !intrinsicChanged_.empty() && !updateIntrinsicSizes()) dirty_ = true;
    if (dirty_) sync();
}

bool UILayoutEngine::updateIntrinsicSizes() {
    // Texts, images and priorities change often with nothing else (a reused list row's new texts):
    // only the views that said so are asked, and a size that stayed the same changes nothing.
    // Frames put back were laid out for sizes the engine never saw: any change needs the whole tree.
    if (solverBehind_) return false;
    std::vector<UIView*> changed;
    changed.swap(intrinsicChanged_);
    bool solve = false;
    for (UIView* v : changed) {
        // Views placed by their autoresizing mask (or taking no part) have no intrinsic size here.
        if (!intrinsic_.count(v)) continue;
        Item* item = findItem(v);
        // The view went away since: the tree changed, and a sync finds out how.
        if (!item || item->object.expired()) return false;
        solve = installIntrinsicSize(v, *item) || solve;
    }
    if (solve) solver_.updateVariables();
    return true;
}

bool UILayoutEngine::placesByConstraints(const UIView* view) const { return view != root_ && intrinsic_.count(view); }

size_t UILayoutEngine::placedByConstraintsCount() const { return intrinsic_.size() - intrinsic_.count(root_); }

bool UILayoutEngine::putBackFrames(UIView& root, const std::vector<std::pair<UIView*, CGRect>>& frames) {
    // The root hands its engine out read-only to everyone else; this is the one change from outside.
    auto* engine = const_cast<UILayoutEngine*>(root.layoutEngine());
    if (!engine || engine->root_ != &root || !engine->synced_) return false;
    // Views of this engine's tree only (not of a subtree laying out on its own), and not those whose
    // frame its autoresizing mask keeps: that frame is an input of the layout, not a result.
    auto inTree = [&root](const UIView* view) {
        for (const UIView* s = view->superview(); s; s = s->superview()) {
            if (s == &root) return true;
            if (s->laysOutConstraintsOnItsOwn()) return false;
        }
        return false;
    };
    for (const auto& [view, frame] : frames)
        if (!view || view->translatesAutoresizingMaskIntoConstraints() || !inTree(view)) return false;
    const bool wasApplying = applying;
    applying = true;
    for (const auto& [view, frame] : frames)
        if (!near(frame, view->frame())) view->setFrame(frame);
    applying = wasApplying;
    engine->dirty_ = false;
    engine->intrinsicChanged_.clear();
    engine->solverBehind_ = true;
    return true;
}

bool UILayoutEngine::keepPutBackFramesDespite(UIView& root, const UIView* view) {
    auto* engine = const_cast<UILayoutEngine*>(root.layoutEngine());
    // dirty_ stands for changes not listed one by one: only a pass with nothing but listed
    // intrinsic sizes can tell that this view's is the only one.
    if (!engine || engine->root_ != &root || !engine->solverBehind_ || engine->dirty_ || engine->intrinsicChanged_.empty())
        return false;
    for (const UIView* changed : engine->intrinsicChanged_)
        if (changed != view) return false;
    engine->intrinsicChanged_.clear();
    return true;
}

CGSize UILayoutEngine::fittingSize(CGSize size) {
    rootSize_ = size;
    sync();
    const Item* root = findItem(root_);
    return {root->width.value(), root->height.value()};
}

// ---- Building constraints

Expression UILayoutEngine::attributeExpression(Item& item, NSLayoutAttribute attribute, Item* reference) {
    const Expression x = reference ? Expression(item.left) - reference->left : Expression(item.left);
    const Expression y = reference ? Expression(item.top) - reference->top : Expression(item.top);
    switch (attribute) {
    case NSLayoutAttributeLeft:
    case NSLayoutAttributeLeading: return x;
    case NSLayoutAttributeRight:
    case NSLayoutAttributeTrailing: return x + item.width;
    case NSLayoutAttributeCenterX: return x + Expression(item.width, 0.5);
    case NSLayoutAttributeWidth: return Expression(item.width);
    case NSLayoutAttributeHeight: return Expression(item.height);
    case NSLayoutAttributeTop: return y;
    case NSLayoutAttributeCenterY: return y + Expression(item.height, 0.5);
    case NSLayoutAttributeBottom:
    case NSLayoutAttributeLastBaseline:
    case NSLayoutAttributeFirstBaseline: return y + item.height;
    case NSLayoutAttributeNotAnAttribute: break;
    }
    return Expression(0);
}

std::vector<Constraint> UILayoutEngine::constraintParts(const NSLayoutConstraint& c, bool& usable) {
    usable = false;
    auto first = c.firstItem();
    auto second = c.secondItem();
    Item* a = first ? findItem(first.get()) : nullptr;
    Item* b = second ? findItem(second.get()) : nullptr;
    Item* owner = c.ownerView() ? findItem(c.ownerView()) : nullptr;
    if (!a || (second && !b) || !owner) return {};
    // Infinite or undefined numbers would poison the whole solution: such a constraint takes no part.
    if (!std::isfinite(c.constant()) || !std::isfinite(c.multiplier())) return {};
    usable = true;
    const Expression lhs = attributeExpression(*a, c.firstAttribute(), owner);
    Expression rhs = b ? attributeExpression(*b, c.secondAttribute(), owner) * c.multiplier() : Expression(0);
    rhs = rhs + c.constant();
    return {Constraint(lhs - rhs, relationOf(c.relation()), cassowary::strength::fromPriority(c.priority()))};
}

bool UILayoutEngine::install(std::unordered_map<const void*, Installed>& table, const void* key, const Spec& spec,
                             std::vector<Constraint> parts, const NSLayoutConstraintRef& source) {
    Installed& entry = table[key];
    entry.seen = true;
    if (!entry.parts.empty() || entry.broken) {
        if (entry.spec == spec && entry.source == source) return false;
        // A new intrinsic size or constant of a constraint that may give way moves the old one's
        // place in the solver instead of taking it out and putting it back.
        bool inPlace = !entry.broken && !entry.parts.empty() && entry.parts.size() == parts.size();
        for (size_t i = 0; inPlace && i < parts.size(); ++i) inPlace = cassowary::Solver::replacesInPlace(entry.parts[i], parts[i]);
        if (inPlace) {
            for (size_t i = 0; i < parts.size(); ++i) (void)solver_.replaceConstraint(entry.parts[i], parts[i]);
            entry.spec = spec;
            entry.source = source;
            entry.parts = std::move(parts);
            return true;
        }
        uninstall(entry);
    }
    entry.spec = spec;
    entry.source = source;
    entry.broken = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const SolverError error = solver_.addConstraint(parts[i]);
        if (error == SolverError::None) continue;
        // A conflict with required constraints already in place: leave this one out.
        for (size_t k = 0; k < i; ++k) (void)solver_.removeConstraint(parts[k]);
        parts.clear();
        entry.broken = true;
        NSLog("Unable to simultaneously satisfy constraints.\nWill attempt to recover by breaking constraint \n%@",
              source ? source->description() : std::string("(an autoresizing mask or intrinsic size constraint)"));
        break;
    }
    entry.parts = std::move(parts);
    return true;
}

void UILayoutEngine::uninstall(Installed& installed) {
    for (const Constraint& c : installed.parts) (void)solver_.removeConstraint(c);
    installed.parts.clear();
    installed.broken = false;
}

// ---- Syncing with the tree

void UILayoutEngine::syncRootSize(CGSize size) {
    Item& root = *findItem(root_);
    if (!rootSizeEdits_) {
        (void)solver_.addEditVariable(root.width, rootSizeStrength_);
        (void)solver_.addEditVariable(root.height, rootSizeStrength_);
        rootSizeEdits_ = true;
    }
    (void)solver_.suggestValue(root.width, size.width);
    (void)solver_.suggestValue(root.height, size.height);
}

void UILayoutEngine::sync() {
    // Views may change their constraints now; what they change is taken in below.
    root_->updateConstraintsIfNeeded();
    dirty_ = false;
    intrinsicChanged_.clear();
    solverBehind_ = false;
    synced_ = true;

    // The tree, parents first, and the constraints and guides in it. Subtrees that lay out on
    // their own are left to their engines: only their top view is part of this tree.
    std::vector<UIView*> views;
    std::unordered_set<const UIView*> inTree;
    std::vector<UIView*> stack{root_};
    while (!stack.empty()) {
        UIView* v = stack.back();
        stack.pop_back();
        views.push_back(v);
        inTree.insert(v);
        if (v != root_ && v->laysOutConstraintsOnItsOwn()) continue;
        const auto& subs = v->subviews();
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(it->get());
    }
    auto viewOf = [&](NSObject* object) -> UIView* {
        if (auto* view = dynamic_cast<UIView*>(object)) return inTree.count(view) ? view : nullptr;
        if (auto* guide = dynamic_cast<UILayoutGuide*>(object))
            return guide->owningView() && inTree.count(guide->owningView()) ? guide->owningView() : nullptr;
        return nullptr;
    };

    std::unordered_set<const UIView*> partaking, constrained;
    std::vector<NSLayoutConstraintRef> usable;
    std::vector<UILayoutGuide*> guides;
    for (UIView* v : views) {
        // What is installed on a view laying out on its own ties it to its own subtree.
        if (v != root_ && v->laysOutConstraintsOnItsOwn()) continue;
        for (const auto& c : v->constraints()) {
            auto first = c->firstItem(), second = c->secondItem();
            UIView* a = first ? viewOf(first.get()) : nullptr;
            UIView* b = second ? viewOf(second.get()) : nullptr;
            if (!a || (second && !b)) continue;  // an item left the tree
            usable.push_back(c);
            partaking.insert(v);
            for (NSObject* object : {first.get(), second.get()}) {
                if (!object) continue;
                if (auto* guide = dynamic_cast<UILayoutGuide*>(object))
                    partaking.insert(guide->owningView());
                else
                    partaking.insert(static_cast<UIView*>(object)), constrained.insert(static_cast<UIView*>(object));
            }
        }
        for (const auto& g : v->layoutGuides()) guides.push_back(g.get()), partaking.insert(v);
    }
    // Every view between a taking-part view and the root takes part: frames are relative.
    for (UIView* v : views)
        if (partaking.count(v))
            for (UIView* s = v->superview(); s && !partaking.count(s); s = s->superview()) partaking.insert(s);
    partaking.insert(root_);

    for (auto& [key, item] : items_) item->seen = false;
    order_.clear();
    for (UIView* v : views)
        if (partaking.count(v)) order_.push_back(v), itemFor(v, true);
    for (UILayoutGuide* g : guides) itemFor(g, false);

    for (auto* table : {&constraints_, &autoresizing_, &intrinsic_})
        for (auto& [key, entry] : *table) entry.seen = false;

    // The root's origin is its bounds' origin, 0; its size is pulled to the current one.
    Item& root = *findItem(root_);
    install(autoresizing_, root_, Spec{{}, {root.left.identity()}}, {Expression(root.left) == 0, Expression(root.top) == 0}, nullptr);

    // Take out what went away first, so that what comes in does not conflict with it.
    bool removed = false;
    auto dropUnseen = [&](std::unordered_map<const void*, Installed>& table, const std::unordered_set<const void*>& keep) {
        for (auto it = table.begin(); it != table.end();) {
            if (!keep.count(it->first)) {
                removed = removed || !it->second.parts.empty();
                uninstall(it->second);
                it = table.erase(it);
            } else {
                ++it;
            }
        }
    };
    std::unordered_set<const void*> keepConstraints, keepAutoresizing{root_}, keepIntrinsic;
    for (const auto& c : usable) keepConstraints.insert(c.get());
    const bool fitting = rootSize_.width >= 0;
    if (fitting) keepIntrinsic.insert(root_);
    for (UIView* v : order_) {
        if (v == root_) continue;
        const bool translates = v->translatesAutoresizingMaskIntoConstraints() || !constrained.count(v);
        (translates ? keepAutoresizing : keepIntrinsic).insert(v);
    }
    adoptReplacedConstraints(usable, keepConstraints);
    dropUnseen(constraints_, keepConstraints);
    dropUnseen(autoresizing_, keepAutoresizing);
    dropUnseen(intrinsic_, keepIntrinsic);
    for (auto it = items_.begin(); it != items_.end();)
        it = it->second->seen ? std::next(it) : items_.erase(it);
    guideItems_.clear();
    for (UILayoutGuide* g : guides) guideItems_.push_back(findItem(g));

    syncRootSize(fitting ? rootSize_ : root_->bounds().size);

    for (UIView* v : order_) {
        if (v == root_) continue;
        Item& item = *findItem(v);
        Item& super = *findItem(v->superview());
        if (keepAutoresizing.count(v)) {
            // The mask as equations in the superview's size, matching how autoresizing shares out a
            // change of size among the flexible margins and the size.
            const CGRect f = v->frame();
            const CGSize s = v->superview()->bounds().size;
            const UIViewAutoresizing m = v->autoresizingMask();
            auto axis = [&](bool flexLow, bool flexSize, bool flexHigh, CGFloat low, CGFloat length, CGFloat total,
                            double out[4]) {
                const CGFloat high = total - low - length;
                const int count = int(flexLow) + int(flexSize) + int(flexHigh);
                const CGFloat sum = (flexLow ? low : 0) + (flexSize ? length : 0) + (flexHigh ? high : 0);
                auto share = [&](bool flex, CGFloat value) { return !flex || count == 0 ? 0.0 : sum > 0 ? value / sum : 1.0 / count; };
                const double kLow = share(flexLow, low), kSize = share(flexSize, length);
                out[0] = kLow, out[1] = low - kLow * total, out[2] = kSize, out[3] = length - kSize * total;
            };
            double x[4], y[4];
            axis(m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
                 m & UIViewAutoresizingFlexibleRightMargin, f.origin.x, f.size.width, s.width, x);
            axis(m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
                 m & UIViewAutoresizingFlexibleBottomMargin, f.origin.y, f.size.height, s.height, y);
            Spec spec{{x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3]}, {item.left.identity(), super.left.identity()}};
            std::vector<Constraint> parts;
            if (std::all_of(spec.numbers.begin(), spec.numbers.end(), [](double n) { return std::isfinite(n); }))
                parts = {Expression(item.left) - super.left == Expression(super.width, x[0], x[1]),
                         Expression(item.width) == Expression(super.width, x[2], x[3]),
                         Expression(item.top) - super.top == Expression(super.height, y[0], y[1]),
                         Expression(item.height) == Expression(super.height, y[2], y[3])};
            install(autoresizing_, v, spec, std::move(parts), nullptr);
        } else {
            installIntrinsicSize(v, item);
        }
    }
    // Measuring a view by itself: its own intrinsic size counts as well.
    if (fitting) installIntrinsicSize(root_, root);

    // A removal may have ended the conflict of a broken constraint: try those again.
    if (removed)
        for (auto& [key, entry] : constraints_)
            if (entry.broken) entry.spec.numbers.clear();
    for (const auto& c : usable) {
        const std::optional<Spec> spec = specOf(*c);
        if (!spec) continue;
        // Most constraints are as they were: nothing to build for those.
        if (auto it = constraints_.find(c.get());
            it != constraints_.end() && (!it->second.parts.empty() || it->second.broken) && it->second.spec == *spec &&
            it->second.source == c) {
            it->second.seen = true;
            continue;
        }
        bool ok = false;
        std::vector<Constraint> parts = constraintParts(*c, ok);
        if (!ok) continue;
        install(constraints_, c.get(), *spec, std::move(parts), c);
    }

    solver_.updateVariables();
}

std::optional<UILayoutEngine::Spec> UILayoutEngine::specOf(const NSLayoutConstraint& c) {
    auto first = c.firstItem();
    auto second = c.secondItem();
    const Item* a = first ? findItem(first.get()) : nullptr;
    const Item* b = second ? findItem(second.get()) : nullptr;
    const Item* owner = c.ownerView() ? findItem(c.ownerView()) : nullptr;
    if (!a || (second && !b) || !owner) return std::nullopt;
    // The items' unknowns identify them (an item that went and came back has new ones).
    return Spec{{c.constant(), c.multiplier(), c.priority(), double(c.relation()), double(c.firstAttribute()),
                 double(c.secondAttribute())},
                {a->left.identity(), b ? b->left.identity() : nullptr, owner->left.identity()}};
}

size_t UILayoutEngine::SpecHash::operator()(const Spec& spec) const {
    // Numbers are compared with a tolerance: only what is compared exactly goes into the hash.
    size_t h = 0;
    for (const void* r : spec.references) h = h * 1000003u ^ std::hash<const void*>()(r);
    for (size_t i = 3; i < spec.numbers.size(); ++i) h = h * 1000003u ^ std::hash<double>()(spec.numbers[i]);
    return h;
}

void UILayoutEngine::adoptReplacedConstraints(const std::vector<NSLayoutConstraintRef>& usable,
                                              const std::unordered_set<const void*>& keep) {
    // Views that build their constraints afresh for every configuration (list cells do, each time
    // they are reused) take out constraints and put in equal ones. The newcomer takes over the
    // leaving one's place in the solver: neither removing the old nor adding the new pivots the
    // tableau, which is most of what such a change would cost.
    std::unordered_multimap<size_t, const void*> leaving;
    for (const auto& [key, entry] : constraints_)
        if (!keep.count(key) && !entry.parts.empty() && !entry.broken) leaving.emplace(SpecHash()(entry.spec), key);
    if (leaving.empty()) return;
    for (const auto& c : usable) {
        if (constraints_.count(c.get())) continue;
        const std::optional<Spec> spec = specOf(*c);
        if (!spec) continue;
        auto [from, to] = leaving.equal_range(SpecHash()(*spec));
        for (auto it = from; it != to; ++it) {
            auto old = constraints_.find(it->second);
            if (!(old->second.spec == *spec)) continue;
            Installed moved = std::move(old->second);
            constraints_.erase(old);
            moved.source = c;
            constraints_.emplace(c.get(), std::move(moved));
            leaving.erase(it);
            break;
        }
        if (leaving.empty()) return;
    }
}

bool UILayoutEngine::installIntrinsicSize(UIView* v, Item& item) {
    const CGSize size = v->intrinsicContentSize();
    const float hugH = v->contentHuggingPriorityForAxis(UILayoutConstraintAxisHorizontal);
    const float hugV = v->contentHuggingPriorityForAxis(UILayoutConstraintAxisVertical);
    const float resistH = v->contentCompressionResistancePriorityForAxis(UILayoutConstraintAxisHorizontal);
    const float resistV = v->contentCompressionResistancePriorityForAxis(UILayoutConstraintAxisVertical);
    Spec spec{{size.width, size.height, hugH, hugV, resistH, resistV}, {item.width.identity()}};
    std::vector<Constraint> parts;
    using cassowary::strength::fromPriority;
    // UIViewNoIntrinsicMetric (or anything not a size) leaves that dimension to the constraints.
    if (size.width >= 0 && std::isfinite(size.width)) {
        parts.push_back((Expression(item.width) <= size.width) | fromPriority(hugH));
        parts.push_back((Expression(item.width) >= size.width) | fromPriority(resistH));
    }
    if (size.height >= 0 && std::isfinite(size.height)) {
        parts.push_back((Expression(item.height) <= size.height) | fromPriority(hugV));
        parts.push_back((Expression(item.height) >= size.height) | fromPriority(resistV));
    }
    return install(intrinsic_, v, spec, std::move(parts), nullptr);
}

// ---- Applying the solution

CGRect UILayoutEngine::rectOf(const Item& item) const {
    return CGRectMake(item.left.value(), item.top.value(), item.width.value(), item.height.value());
}

void UILayoutEngine::applyFrames(UIView* view) {
    // The views hold the frames put back; the solver's values are another layout's.
    if (solverBehind_) return;
    const bool wasApplying = applying;
    applying = true;
    // Only the subtree below the view: every view laid out asks for its own, and a view that takes
    // no part has no descendant that does (the views between a taking-part view and the root all
    // take part).
    Item* top = findItem(view);
    std::vector<std::pair<UIView*, Item*>> stack;
    if (top)
        for (const auto& sub : view->subviews()) stack.emplace_back(sub.get(), top);
    while (!stack.empty()) {
        auto [v, super] = stack.back();
        stack.pop_back();
        Item* item = findItem(v);
        if (!item || item->object.expired()) continue;
        CGRect r = rectOf(*item);
        r.origin.x -= super->left.value();
        r.origin.y -= super->top.value();
        if (!near(r, v->frame())) v->setFrame(r);
        for (const auto& sub : v->subviews()) stack.emplace_back(sub.get(), item);
    }
    for (Item* item : guideItems_) {
        if (!item) continue;
        auto object = item->object.lock();
        auto* guide = dynamic_cast<UILayoutGuide*>(object.get());
        if (!guide || !guide->owningView() || !guide->owningView()->isDescendantOfView(view)) continue;
        Item* owner = findItem(guide->owningView());
        if (!owner) continue;
        CGRect r = rectOf(*item);
        r.origin.x -= owner->left.value();
        r.origin.y -= owner->top.value();
        guide->layoutFrame_ = r;
    }
    applying = wasApplying;
}
