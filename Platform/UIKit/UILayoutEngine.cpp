#include "UIKit/UILayoutEngine.h"

#include <algorithm>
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
    std::vector<double> numbers;
    std::vector<const void*> references;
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

void UILayoutEngine::updateIfNeeded() {
    if (!dirty_) return;
    sync();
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
    usable = true;
    const Expression lhs = attributeExpression(*a, c.firstAttribute(), owner);
    Expression rhs = b ? attributeExpression(*b, c.secondAttribute(), owner) * c.multiplier() : Expression(0);
    rhs = rhs + c.constant();
    return {Constraint(lhs - rhs, relationOf(c.relation()), cassowary::strength::fromPriority(c.priority()))};
}

void UILayoutEngine::install(std::unordered_map<const void*, Installed>& table, const void* key, const Spec& spec,
                             std::vector<Constraint> parts, const NSLayoutConstraintRef& source) {
    Installed& entry = table[key];
    entry.seen = true;
    if (!entry.parts.empty() || entry.broken) {
        if (entry.spec == spec && entry.source == source) return;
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

    // The tree, parents first, and the constraints and guides in it.
    std::vector<UIView*> views;
    std::unordered_set<const UIView*> inTree;
    std::vector<UIView*> stack{root_};
    while (!stack.empty()) {
        UIView* v = stack.back();
        stack.pop_back();
        views.push_back(v);
        inTree.insert(v);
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
    for (UIView* v : order_) {
        if (v == root_) continue;
        const bool translates = v->translatesAutoresizingMaskIntoConstraints() || !constrained.count(v);
        (translates ? keepAutoresizing : keepIntrinsic).insert(v);
    }
    dropUnseen(constraints_, keepConstraints);
    dropUnseen(autoresizing_, keepAutoresizing);
    dropUnseen(intrinsic_, keepIntrinsic);
    for (auto it = items_.begin(); it != items_.end();)
        it = it->second->seen ? std::next(it) : items_.erase(it);

    syncRootSize(rootSize_.width >= 0 ? rootSize_ : root_->bounds().size);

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
            double h[4], w[4];
            axis(m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
                 m & UIViewAutoresizingFlexibleRightMargin, f.origin.x, f.size.width, s.width, h);
            axis(m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
                 m & UIViewAutoresizingFlexibleBottomMargin, f.origin.y, f.size.height, s.height, w);
            Spec spec{{h[0], h[1], h[2], h[3], w[0], w[1], w[2], w[3]}, {item.left.identity(), super.left.identity()}};
            install(autoresizing_, v, spec,
                    {Expression(item.left) - super.left == Expression(super.width, h[0], h[1]),
                     Expression(item.width) == Expression(super.width, h[2], h[3]),
                     Expression(item.top) - super.top == Expression(super.height, w[0], w[1]),
                     Expression(item.height) == Expression(super.height, w[2], w[3])},
                    nullptr);
        } else {
            const CGSize size = v->intrinsicContentSize();
            const float hugH = v->contentHuggingPriorityForAxis(UILayoutConstraintAxisHorizontal);
            const float hugV = v->contentHuggingPriorityForAxis(UILayoutConstraintAxisVertical);
            const float resistH = v->contentCompressionResistancePriorityForAxis(UILayoutConstraintAxisHorizontal);
            const float resistV = v->contentCompressionResistancePriorityForAxis(UILayoutConstraintAxisVertical);
            Spec spec{{size.width, size.height, hugH, hugV, resistH, resistV}, {item.width.identity()}};
            std::vector<Constraint> parts;
            using cassowary::strength::fromPriority;
            if (size.width >= 0) {
                parts.push_back((Expression(item.width) <= size.width) | fromPriority(hugH));
                parts.push_back((Expression(item.width) >= size.width) | fromPriority(resistH));
            }
            if (size.height >= 0) {
                parts.push_back((Expression(item.height) <= size.height) | fromPriority(hugV));
                parts.push_back((Expression(item.height) >= size.height) | fromPriority(resistV));
            }
            install(intrinsic_, v, spec, std::move(parts), nullptr);
        }
    }

    // A removal may have ended the conflict of a broken constraint: try those again.
    if (removed)
        for (auto& [key, entry] : constraints_)
            if (entry.broken) entry.spec.numbers.clear();
    for (const auto& c : usable) {
        bool ok = false;
        std::vector<Constraint> parts = constraintParts(*c, ok);
        if (!ok) continue;
        // The items' unknowns identify them (an item that went and came back has new ones).
        auto second = c->secondItem();
        Spec spec{{c->constant(), c->multiplier(), c->priority(), double(c->relation()), double(c->firstAttribute()),
                   double(c->secondAttribute())},
                  {findItem(c->firstItem().get())->left.identity(), second ? findItem(second.get())->left.identity() : nullptr,
                   findItem(c->ownerView())->left.identity()}};
        install(constraints_, c.get(), spec, std::move(parts), c);
    }

    solver_.updateVariables();
}

// ---- Applying the solution

CGRect UILayoutEngine::rectOf(const Item& item) const {
    return CGRectMake(item.left.value(), item.top.value(), item.width.value(), item.height.value());
}

void UILayoutEngine::applyFrames(UIView* view) {
    const bool wasApplying = applying;
    applying = true;
    for (UIView* v : order_) {
        if (v == view || v == root_ || !v->isDescendantOfView(view)) continue;
        Item* item = findItem(v);
        Item* super = findItem(v->superview());
        if (!item || !super) continue;
        CGRect r = rectOf(*item);
        r.origin.x -= super->left.value();
        r.origin.y -= super->top.value();
        if (!near(r, v->frame())) v->setFrame(r);
    }
    for (auto& [key, item] : items_) {
        if (item->isView) continue;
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
