/*
 * Builds constraints from checked arguments, installs them on views and prints them for logs. A
 * new constraint is inactive; setActive finds the nearest view that holds both items and passes
 * the constraint to it, and a non-null owner_ is what counts as active. From then on a changed
 * constant or priority reaches that view through changed(). The items are weak references, locked
 * afresh at each use, so any of this code may meet a null item.
 */
#include "UIKit/NSLayoutConstraint.h"

#include <algorithm>
#include <cstdio>

#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIView.h"

OBJC_REGISTER_CLASS(NSLayoutConstraint, NSObject);
OBJC_REGISTER_CLASS(UILayoutGuide, NSObject);

namespace {

// Sizes are a family of their own in the pairing check: width may be paired with height, but
// neither with a position.
bool isSize(NSLayoutAttribute a) { return a == NSLayoutAttributeWidth || a == NSLayoutAttributeHeight; }
bool isHorizontal(NSLayoutAttribute a) {
    return a == NSLayoutAttributeLeft || a == NSLayoutAttributeRight || a == NSLayoutAttributeLeading ||
           a == NSLayoutAttributeTrailing || a == NSLayoutAttributeWidth || a == NSLayoutAttributeCenterX;
}

const char* attributeName(NSLayoutAttribute a) {
    switch (a) {
    case NSLayoutAttributeLeft: return "left";
    case NSLayoutAttributeRight: return "right";
    case NSLayoutAttributeTop: return "top";
    case NSLayoutAttributeBottom: return "bottom";
    case NSLayoutAttributeLeading: return "leading";
    case NSLayoutAttributeTrailing: return "trailing";
    case NSLayoutAttributeWidth: return "width";
    case NSLayoutAttributeHeight: return "height";
    case NSLayoutAttributeCenterX: return "centerX";
    case NSLayoutAttributeCenterY: return "centerY";
    case NSLayoutAttributeLastBaseline: return "lastBaseline";
    case NSLayoutAttributeFirstBaseline: return "firstBaseline";
    case NSLayoutAttributeNotAnAttribute: break;
    }
    return "notAnAttribute";
}

// "nil" stands both for an item that was not given and for one that has since been destroyed.
std::string itemName(const std::shared_ptr<NSObject>& item) {
    if (!item) return "nil";
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(item.get()));
    return item->className() + ":" + address;
}

// %g keeps six significant digits and drops trailing zeros: 8.0 prints as "8", 1.0/3 as
// "0.333333".
std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// A guide counts as its owning view when looking for a place to install. Null comes back for a
// missing item, an object of another class or a guide without an owner.
UIView* viewOfItem(const std::shared_ptr<NSObject>& item) {
    if (auto* view = dynamic_cast<UIView*>(item.get())) return view;
    if (auto* guide = dynamic_cast<UILayoutGuide*>(item.get())) return guide->owningView();
    return nullptr;
}

// With one view missing the other is the answer, so "width == 100" is installed on the view
// itself. Otherwise the climb starts at a, and the first view that contains b is the nearest. Null
// means two nulls or separate trees.
UIView* commonAncestor(UIView* a, UIView* b) {
    if (!a || !b) return a ? a : b;
    for (UIView* v = a; v; v = v->superview())
        if (b->isDescendantOfView(v)) return v;
    return nullptr;
}

} // namespace

// ---- Making constraints

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
    const std::shared_ptr<NSObject>& item1, NSLayoutAttribute attribute1, NSLayoutRelation relation,
    const std::shared_ptr<NSObject>& item2, NSLayoutAttribute attribute2, CGFloat multiplier, CGFloat constant) {
    if (!item1) NSException::raise(NSInvalidArgumentException, "A constraint needs a first item");
    if (attribute1 == NSLayoutAttributeNotAnAttribute)
        NSException::raise(NSInvalidArgumentException, "A constraint needs an attribute of its first item");
    if (item2 && attribute2 == NSLayoutAttributeNotAnAttribute)
        NSException::raise(NSInvalidArgumentException, "A constraint with a second item needs an attribute of it");
    if (item2) {
        // The axis test is skipped for sizes, so width with height passes. Left with centerX
        // passes as both are horizontal; left with top fails on the axis, and width with left on
        // the size test.
        if (isSize(attribute1) != isSize(attribute2) || (!isSize(attribute1) && isHorizontal(attribute1) != isHorizontal(attribute2)))
            NSException::raise(NSInvalidArgumentException, std::string("Invalid pairing of layout attributes: ") +
                                                                attributeName(attribute1) + " and " + attributeName(attribute2));
    } else if (!isSize(attribute1)) {
        NSException::raise(NSInvalidArgumentException,
                           std::string("A constraint cannot set a location (") + attributeName(attribute1) +
                               ") to a constant: a location is only relative to another item");
    }
    auto c = std::make_shared<NSLayoutConstraint>();
    c->firstItem_ = item1;
    c->firstAttribute_ = attribute1;
    c->relation_ = relation;
    c->secondItem_ = item2;
    // Without a second item the caller's attribute2 and multiplier are dropped, so such
    // constraints are stored alike, with multiplier 1.
    c->secondAttribute_ = item2 ? attribute2 : NSLayoutAttributeNotAnAttribute;
    c->multiplier_ = item2 ? multiplier : 1;
    c->constant_ = constant;
    return c;
}

// ---- Properties

void NSLayoutConstraint::changed() {
    // An inactive constraint has no view to notify.
    if (owner_) owner_->setNeedsConstraintLayout();
}

void NSLayoutConstraint::setConstant(CGFloat constant) {
    if (constant == constant_) return;
    constant_ = constant;
    changed();
}

void NSLayoutConstraint::setPriority(UILayoutPriority priority) {
    // Clamping comes before the comparison: 1500 set on a required constraint becomes 1000, equals
    // the present value and causes no new layout.
    priority = std::clamp(priority, 1.0f, UILayoutPriorityRequired);
    if (priority == priority_) return;
    priority_ = priority;
    changed();
}

void NSLayoutConstraint::setActive(bool active) {
    // This return also guarantees that owner_ is not null in the removal branch below.
    if (active == isActive()) return;
    // The constraint must already be held by a shared_ptr. This reference keeps it alive through
    // removal, even if the view held the last other one.
    auto self = std::static_pointer_cast<NSLayoutConstraint>(shared_from_this());
    if (!active) {
        owner_->removeConstraint(self);
        return;
    }
    UIView* first = viewOfItem(firstItem());
    UIView* second = viewOfItem(secondItem());
    UIView* owner = commonAncestor(first, second);
    if (!owner) {
        NSLog("Unable to activate constraint with items %@ and %@ because they have no common ancestor.",
              itemName(firstItem()), itemName(secondItem()));
        return;
    }
    owner->addConstraint(self);
}

// Constraints are handled one by one and null entries skipped; one that finds no common ancestor
// is logged and does not stop the rest.
void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

// Parts at their default are left out: no identifier, multiplier 1, constant 0 beside a second
// item, priority 1000. A full one ends like ".left == UIView:0x1f.right*2 + 8 @750>".
std::string NSLayoutConstraint::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string out = std::string("<NSLayoutConstraint:") + address;
    if (!identifier_.empty()) out += " '" + identifier_ + "'";
    out += " " + itemName(firstItem()) + "." + attributeName(firstAttribute_);
    out += relation_ == NSLayoutRelationEqual ? " == " : relation_ == NSLayoutRelationLessThanOrEqual ? " <= " : " >= ";
    // Locked once, so that the test and the text see the same object. If the item has gone, the
    // constant alone is printed.
    const auto second = secondItem();
    if (second) {
        out += itemName(second) + "." + attributeName(secondAttribute_);
        if (multiplier_ != 1) out += "*" + number(multiplier_);
        if (constant_ != 0) out += (constant_ < 0 ? " - " : " + ") + number(std::abs(constant_));
    } else {
        out += number(constant_);
    }
    if (priority_ != UILayoutPriorityRequired) out += " @" + number(priority_);
    out += ">";
    return out;
}

std::string UILayoutGuide::description() const {
    return "<" + className() + ": frame = " + NSStringFromCGRect(layoutFrame_) +
           (identifier_.empty() ? "" : ", identifier = '" + identifier_ + "'") + ">";
}
