/*
 * Mirrors the reader's flat list of screen elements as a tree of ATK objects: the application, its
 * window, and below it the groups and elements. `sync` takes a new reading, matches it with the
 * existing nodes by object, updates them and emits ATK signals for what differs. Between readings
 * the ATK callbacks answer from the stored nodes, asking the source for the window's placement and
 * for activation. The tree owns the nodes, and each ATK object has a bare pointer back to its
 * node, which `detach` must clear before the node is freed.
 */
#include "Hosts/AtkBridgeTree.h"

#include <atk/atk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "Foundation/NSObject.h"

// The parent and child pointers own nothing; the tree holds the nodes through unique_ptrs. `atk`
// is one counted reference, given back by `detach`.
struct AtkBridgeTree::Node {
    // Groups stand for the grouping parents and element containers the reader keeps elements in.
    enum class Kind { Application, Window, Element, Group };
    Kind kind = Kind::Element;
    AtkBridgeTree* tree = nullptr;
    AtkObject* atk = nullptr;
    Node* parent = nullptr;
    std::vector<Node*> children;
    // Weak, so that the tree does not keep an element alive. It also tells `sync` whether an
    // address still belongs to the same object.
    std::weak_ptr<NSObject> object;
    UIAccessibilityReadElement info;  // the last reading, without its object
    std::string name;       // the application's and the window's
};

namespace {

using Node = AtkBridgeTree::Node;

// The ATK object of one node. The node belongs to the tree; a node that left the screen is cut loose
// (node == nullptr) and answers as a defunct object to whoever still holds it.
struct BridgeAccessible {
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent type, and the casts here rely on that.
    AtkObject parent;
    Node* node;
};

struct BridgeAccessibleClass {
    AtkObjectClass parent;
};

GType bridgeAccessibleType();

// Null once the node has been detached, so callbacks have to check before using it.
Node* nodeOf(gpointer object) {
    return reinterpret_cast<BridgeAccessible*>(object)->node;
}

// Elements and groups carry what the reader read of them.
bool hasReading(const Node* node) {
    return node && (node->kind == Node::Kind::Element || node->kind == Node::Kind::Group);
}

AtkRole roleFor(const Node& node) {
    switch (node.kind) {
    case Node::Kind::Application: return ATK_ROLE_APPLICATION;
    case Node::Kind::Window: return ATK_ROLE_FRAME;
    case Node::Kind::Group: return ATK_ROLE_PANEL;
    case Node::Kind::Element: break;
    }
    // The order of the tests decides when an element has several traits: a button that is also an
    // image is a push button. An element with none of these traits is a panel if it has children
    // and a label if not.
    const UIAccessibilityTraits traits = node.info.traits;
    if (traits & UIAccessibilityTraitSearchField) return ATK_ROLE_ENTRY;
    if (traits & UIAccessibilityTraitAdjustable) return ATK_ROLE_SLIDER;
    if (traits & UIAccessibilityTraitLink) return ATK_ROLE_LINK;
    if (traits & (UIAccessibilityTraitButton | UIAccessibilityTraitKeyboardKey)) return ATK_ROLE_PUSH_BUTTON;
    if (traits & UIAccessibilityTraitHeader) return ATK_ROLE_HEADING;
    if (traits & UIAccessibilityTraitImage) return ATK_ROLE_IMAGE;
    if (!node.children.empty()) return ATK_ROLE_PANEL;
    return ATK_ROLE_LABEL;
}

// The states a client sees, as ATK states; the bits change events are sent for.
std::vector<AtkStateType> statesFor(const Node& node) {
    std::vector<AtkStateType> states;
    // The application and the window were not read from the screen, so their states are fixed.
    if (!hasReading(&node)) {
        states = {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING};
        if (node.kind == Node::Kind::Window) states.push_back(ATK_STATE_ACTIVE);
        return states;
    }
    const UIAccessibilityTraits traits = node.info.traits;
    if (!(traits & UIAccessibilityTraitNotEnabled)) {
        states.push_back(ATK_STATE_ENABLED);
        states.push_back(ATK_STATE_SENSITIVE);
    }
    states.push_back(ATK_STATE_VISIBLE);
    const auto placement = node.tree->source().placement ? node.tree->source().placement() : AtkBridgeSource::Placement{};
    const CGRect screen{{0, 0}, placement.size};
    const CGRect& frame = node.info.frame;
    // The frame must have an area and overlap the window; touching an edge is not enough. In a
    // window 320 wide, a frame starting at x 320 is not showing, nor is one at x -50 with width
    // 50, but width 51 is.
    if (frame.size.width > 0 && frame.size.height > 0 && frame.origin.x < screen.size.width &&
        frame.origin.y < screen.size.height && frame.origin.x + frame.size.width > 0 && frame.origin.y + frame.size.height > 0)
        states.push_back(ATK_STATE_SHOWING);
    // Containers are left out, so focus goes to the elements inside them.
    if (node.kind == Node::Kind::Element && node.children.empty()) states.push_back(ATK_STATE_FOCUSABLE);
    if (traits & UIAccessibilityTraitSelected) {
        states.push_back(ATK_STATE_SELECTABLE);
        states.push_back(ATK_STATE_SELECTED);
    }
    if (traits & UIAccessibilityTraitSearchField) states.push_back(ATK_STATE_EDITABLE);
    return states;
}

// --- AtkObject ---

const gchar* bridgeGetName(AtkObject* object) {
    const Node* node = nodeOf(object);
    if (!node) return nullptr;
    // The text belongs to the node and lasts until the next reading replaces it; callers must not
    // free it.
    return hasReading(node) ? node->info.label.c_str() : node->name.c_str();
}

const gchar* bridgeGetDescription(AtkObject* object) {
    const Node* node = nodeOf(object);
    return hasReading(node) ? node->info.hint.c_str() : "";
}

AtkObject* bridgeGetParent(AtkObject* object) {
    const Node* node = nodeOf(object);
    // A borrowed pointer, without a new reference, unlike the child handed out by
    // `bridgeRefChild`.
    return node && node->parent ? node->parent->atk : nullptr;
}

gint bridgeGetNChildren(AtkObject* object) {
    const Node* node = nodeOf(object);
    return node ? static_cast<gint>(node->children.size()) : 0;
}

AtkObject* bridgeRefChild(AtkObject* object, gint index) {
    const Node* node = nodeOf(object);
    if (!node || index < 0 || static_cast<size_t>(index) >= node->children.size()) return nullptr;
    // ATK expects a reference that the caller drops, so one is added here; without it the tree's
    // own reference would be used up.
    return ATK_OBJECT(g_object_ref(node->children[static_cast<size_t>(index)]->atk));
}

gint bridgeGetIndexInParent(AtkObject* object) {
    const Node* node = nodeOf(object);
    // -1 stands for no position: a detached object, or the application at the top.
    if (!node || !node->parent) return -1;
    const auto& siblings = node->parent->children;
    const auto it = std::find(siblings.begin(), siblings.end(), node);
    return it == siblings.end() ? -1 : static_cast<gint>(it - siblings.begin());
}

AtkRole bridgeGetRole(AtkObject* object) {
    const Node* node = nodeOf(object);
    return node ? roleFor(*node) : ATK_ROLE_INVALID;
}

AtkStateSet* bridgeRefStateSet(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    const Node* node = nodeOf(object);
    if (!node) {
        // A client may hold the object long after its element left the screen; this state tells it
        // so.
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    for (AtkStateType state : statesFor(*node)) atk_state_set_add_state(set, state);
    return set;
}

AtkAttributeSet* addAttribute(AtkAttributeSet* set, const char* name, const std::string& value) {
    // Structure and strings come from GLib's allocator because ATK's function for freeing
    // attribute sets releases them with `g_free`.
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name);
    attribute->value = g_strdup(value.c_str());
    return g_slist_append(set, attribute);
}

AtkAttributeSet* bridgeGetAttributes(AtkObject* object) {
    const Node* node = nodeOf(object);
    AtkAttributeSet* set = nullptr;
    if (hasReading(node) && !node->info.identifier.empty())
        set = addAttribute(set, "id", node->info.identifier);
    return set;
}

// --- AtkComponent ---

void bridgeGetExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type) {
    const Node* node = nodeOf(component);
    // What a detached object answers: -1 for position and size alike.
    gint values[4] = {-1, -1, -1, -1};
    if (node) {
        const auto& source = node->tree->source();
        const auto placement = source.placement ? source.placement() : AtkBridgeSource::Placement{};
        // The window and the application have no frame of their own and cover the whole window.
        const CGRect frame = hasReading(node) ? node->info.frame : CGRect{{0, 0}, placement.size};
        // Frames are in the window's points and are scaled; the window's origin is added unscaled.
        // With scale 2 and the window at x 100, a frame at x 10 lies at 120 on the screen and at
        // 20 in the window; inside a group at x 4 it lies at 12 from its parent.
        CGPoint origin = type == ATK_XY_SCREEN ? placement.origin : CGPoint{};
        // Directly below the window the parent has no reading, so the offset from the window is
        // already the offset from the parent.
        if (type == ATK_XY_PARENT && hasReading(node->parent)) {
            origin.x -= node->parent->info.frame.origin.x * placement.scale;
            origin.y -= node->parent->info.frame.origin.y * placement.scale;
        }
        values[0] = static_cast<gint>(std::lround(origin.x + frame.origin.x * placement.scale));
        values[1] = static_cast<gint>(std::lround(origin.y + frame.origin.y * placement.scale));
        values[2] = static_cast<gint>(std::lround(frame.size.width * placement.scale));
        values[3] = static_cast<gint>(std::lround(frame.size.height * placement.scale));
    }
    if (x) *x = values[0];
    if (y) *y = values[1];
    if (width) *width = values[2];
    if (height) *height = values[3];
}

void bridgeComponentInit(gpointer iface, gpointer) {
    auto* component = static_cast<AtkComponentIface*>(iface);
    component->get_extents = bridgeGetExtents;
}

// --- AtkAction: one "click", the screen reader's activation ---

gint bridgeGetNActions(AtkAction* action) {
    const Node* node = nodeOf(action);
    // Groups offer no action, since they just hold elements together.
    return node && node->kind == Node::Kind::Element ? 1 : 0;
}

const gchar* bridgeGetActionName(AtkAction* action, gint index) {
    return bridgeGetNActions(action) > 0 && index == 0 ? "click" : nullptr;
}

const gchar* bridgeGetActionDescription(AtkAction* action, gint index) {
    return bridgeGetNActions(action) > 0 && index == 0 ? "Activates the element" : nullptr;
}

gboolean bridgeDoAction(AtkAction* action, gint index) {
    const Node* node = nodeOf(action);
    if (!node || node->kind != Node::Kind::Element || index != 0) return FALSE;
    const auto& source = node->tree->source();
    if (!source.activate || !source.later) return FALSE;
    // The reply goes back first; the screen changes after it, in the run loop's next turn.
    source.later([activate = source.activate, element = node->object] {
        if (auto object = element.lock()) activate(object);
    });
    // Says that the action was accepted, not that it has been carried out.
    return TRUE;
}

void bridgeActionInit(gpointer iface, gpointer) {
    auto* action = static_cast<AtkActionIface*>(iface);
    action->get_n_actions = bridgeGetNActions;
    action->get_name = bridgeGetActionName;
    action->get_description = bridgeGetActionDescription;
    action->do_action = bridgeDoAction;
}

// --- AtkValue: the spoken value as text (and its number, when it is one) ---

void bridgeGetValueAndText(AtkValue* value, gdouble* number, gchar** text) {
    const Node* node = nodeOf(value);
    const std::string spoken = hasReading(node) ? node->info.value : std::string();
    if (number) {
        char* end = nullptr;
        // The whole text must be a number: "42" gives 42, while "87%" stops at the percent sign
        // and gives 0. The text is handed over unchanged either way.
        const double parsed = std::strtod(spoken.c_str(), &end);
        *number = !spoken.empty() && end && *end == '\0' ? parsed : 0;
    }
    if (text) *text = g_strdup(spoken.c_str());
}

void bridgeValueInit(gpointer iface, gpointer) {
    auto* valueIface = static_cast<AtkValueIface*>(iface);
    valueIface->get_value_and_text = bridgeGetValueAndText;
}

void bridgeClassInit(gpointer klass, gpointer) {
    auto* objectClass = static_cast<AtkObjectClass*>(klass);
    objectClass->get_name = bridgeGetName;
    objectClass->get_description = bridgeGetDescription;
    objectClass->get_parent = bridgeGetParent;
    objectClass->get_n_children = bridgeGetNChildren;
    objectClass->ref_child = bridgeRefChild;
    objectClass->get_index_in_parent = bridgeGetIndexInParent;
    objectClass->get_role = bridgeGetRole;
    objectClass->ref_state_set = bridgeRefStateSet;
    objectClass->get_attributes = bridgeGetAttributes;
}

GType bridgeAccessibleType() {
    // A type name can be registered just once in a process; the static initializer sees to that,
    // and adds the interfaces before the first object is made.
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(BridgeAccessibleClass);
        info.class_init = bridgeClassInit;
        info.instance_size = sizeof(BridgeAccessible);
        const GType registered = g_type_register_static(ATK_TYPE_OBJECT, "MovieBrowserAccessible", &info, GTypeFlags(0));
        const GInterfaceInfo component{bridgeComponentInit, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_COMPONENT, &component);
        const GInterfaceInfo action{bridgeActionInit, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_ACTION, &action);
        const GInterfaceInfo value{bridgeValueInit, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_VALUE, &value);
        return registered;
    }();
    return type;
}

std::unique_ptr<Node> makeNode(AtkBridgeTree* tree, Node::Kind kind) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->tree = tree;
    node->atk = ATK_OBJECT(g_object_new(bridgeAccessibleType(), nullptr));
    // Links the object back to its node. The node sits on the heap, so its address holds when the
    // unique_ptr moves into the map or the list of departed nodes.
    reinterpret_cast<BridgeAccessible*>(node->atk)->node = node.get();
    return node;
}

void emitChildrenChanged(Node* parent, const char* signal, size_t index, Node* child) {
    g_signal_emit_by_name(parent->atk, signal, static_cast<guint>(index), child->atk);
}

bool sameFrame(const CGRect& a, const CGRect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// Tells ATK what changed on one element between two readings.
void notifyChanges(Node* node, const UIAccessibilityReadElement& before, AtkRole roleBefore,
                   const std::vector<AtkStateType>& statesBefore) {
    GObject* object = G_OBJECT(node->atk);
    if (before.label != node->info.label) g_object_notify(object, "accessible-name");
    if (before.hint != node->info.hint) g_object_notify(object, "accessible-description");
    // Compared through `roleFor`, because the role can change without any new trait: a plain
    // element that gains children turns from label to panel.
    if (roleBefore != roleFor(*node)) g_object_notify(object, "accessible-role");
    if (before.value != node->info.value)
        g_signal_emit_by_name(object, "value-changed", 0.0, node->info.value.c_str());
    const auto statesAfter = statesFor(*node);
    // States that were lost are sent first, then those gained; states found in both readings cause
    // no event. An element that becomes disabled sends FALSE for enabled and for sensitive.
    for (AtkStateType state : statesBefore)
        if (std::find(statesAfter.begin(), statesAfter.end(), state) == statesAfter.end())
            atk_object_notify_state_change(node->atk, state, FALSE);
    for (AtkStateType state : statesAfter)
        if (std::find(statesBefore.begin(), statesBefore.end(), state) == statesBefore.end())
            atk_object_notify_state_change(node->atk, state, TRUE);
    if (!sameFrame(before.frame, node->info.frame)) {
        gint x = 0, y = 0, width = 0, height = 0;
        bridgeGetExtents(ATK_COMPONENT(node->atk), &x, &y, &width, &height, ATK_XY_SCREEN);
        AtkRectangle bounds{x, y, width, height};
        g_signal_emit_by_name(object, "bounds-changed", &bounds);
    }
}

}  // namespace

AtkBridgeTree::AtkBridgeTree(AtkBridgeSource source, std::string applicationName) : source_(std::move(source)) {
    application_ = makeNode(this, Node::Kind::Application);
    application_->name = std::move(applicationName);
    window_ = makeNode(this, Node::Kind::Window);
    // The window takes the application's name. The link between the two is made here once, and
    // `sync` changes only what lies below the window.
    window_->name = application_->name;
    window_->parent = application_.get();
    application_->children.push_back(window_.get());
}

AtkBridgeTree::~AtkBridgeTree() {
    // A client may still hold references to these objects; cutting them loose keeps them from
    // pointing at nodes that are about to be freed.
    for (auto& [key, node] : elements_) detach(node.get());
    detach(window_.get());
    detach(application_.get());
}

AtkObject* AtkBridgeTree::application() const { return application_->atk; }
AtkObject* AtkBridgeTree::window() const { return window_->atk; }

AtkObject* AtkBridgeTree::objectFor(const NSObject* element) const {
    // Finds elements and groups alike by address; one that was not in the last reading gives null.
    const auto it = elements_.find(element);
    return it == elements_.end() ? nullptr : it->second->atk;
}

void AtkBridgeTree::detach(Node* node) {
    // Makes a second call harmless, as the reference was already given back.
    if (!node->atk) return;
    AtkObject* atk = node->atk;
    // Cleared before the reference is dropped: the object may live on with a client, and from here
    // on it answers as defunct.
    reinterpret_cast<BridgeAccessible*>(atk)->node = nullptr;
    node->atk = nullptr;
    node->children.clear();
    node->parent = nullptr;
    g_object_unref(atk);
}

void AtkBridgeTree::sync() {
    // Without a read callback the list is empty, and the steps below then remove all elements from
    // the window.
    std::vector<UIAccessibilityReadElement> elements = source_.read ? source_.read() : std::vector<UIAccessibilityReadElement>{};

    // Match the reading with the nodes of the last one; a node whose object is gone (or whose
    // address now belongs to another object) is replaced. Each element hangs under the groups that
    // hold it, outermost first; an object keeps the first place it was given.
    struct Entry {
        Node* node;
        UIAccessibilityReadElement info;
        bool isElement;
        bool isNew;
    };
    std::vector<Entry> entries;
    // Holds positions rather than pointers, since `entries` may move its contents as it grows.
    std::unordered_map<const NSObject*, size_t> entryOf;
    std::vector<std::unique_ptr<Node>> replaced;
    // Gives the node for an object, making one if needed. An object gets a single entry however
    // often it turns up: a group is named again for each element inside it.
    auto take = [&](UIAccessibilityReadElement info, bool isElement) -> Node* {
        const NSObject* key = info.object.get();
        if (auto found = entryOf.find(key); found != entryOf.end()) {
            Entry& entry = entries[found->second];
            // The element's own reading replaces the group's. In the other order nothing changes,
            // so an element does not fall back to a group.
            if (isElement && !entry.isElement) {  // a group that the reader also reads as an element
                entry.isElement = true;
                entry.info = std::move(info);
            }
            return entry.node;
        }
        auto it = elements_.find(key);
        bool isNew = false;
        // An expired weak reference locks to null and so differs as well. The old node is set
        // aside rather than freed, because the removal events further down still name it.
        if (it != elements_.end() && it->second->object.lock() != info.object) {
            replaced.push_back(std::move(it->second));
            elements_.erase(it);
            it = elements_.end();
        }
        if (it == elements_.end()) {
            auto node = makeNode(this, isElement ? Node::Kind::Element : Node::Kind::Group);
            node->object = info.object;
            it = elements_.emplace(key, std::move(node)).first;
            isNew = true;
        }
        entryOf[key] = entries.size();
        entries.push_back({it->second.get(), std::move(info), isElement, isNew});
        return it->second.get();
    };
    std::unordered_map<Node*, std::vector<Node*>> newChildren;
    std::unordered_map<Node*, Node*> newParent;
    auto attach = [&](Node* parent, Node* child) {
        // `emplace` refuses a child that already has a parent, which keeps its first place. An
        // element listed among its own groups is not hung under itself.
        if (child == parent || !newParent.emplace(child, parent).second) return;
        newChildren[parent].push_back(child);
    };
    for (auto& element : elements) {
        if (!element.object) continue;
        Node* parent = window_.get();
        // Walks down from the window. Two labels A and B in one cell give the window the child
        // cell, and the cell the children A and B; the second try to attach the cell is ignored.
        if (source_.groups)
            for (auto& group : source_.groups(*element.object)) {
                if (!group.object) continue;
                Node* node = take(std::move(group), false);
                attach(parent, node);
                parent = node;
            }
        attach(parent, take(std::move(element), true));
    }
    std::unordered_set<const NSObject*> seen;
    for (const auto& [key, index] : entryOf) seen.insert(key);

    // The new readings take effect before any event goes out: a client that hears of a new child
    // asks for its name at once.
    struct Previous {
        Node* node;
        UIAccessibilityReadElement info;
        AtkRole role;
        std::vector<AtkStateType> states;
    };
    std::vector<Previous> previousStates;
    for (auto& entry : entries) {
        Node* node = entry.node;
        // Role and states depend on kind, traits and children, so they are worked out before any
        // of these changes. New nodes have no earlier reading to compare with.
        if (!entry.isNew) previousStates.push_back({node, std::move(node->info), roleFor(*node), statesFor(*node)});
        // Drops the strong reference that came with the reading; the node keeps the weak one.
        entry.info.object.reset();
        node->info = std::move(entry.info);
        // The same object may be a group in one reading and an element in the next, so the kind is
        // set afresh.
        node->kind = entry.isElement ? Node::Kind::Element : Node::Kind::Group;
    }

    // Elements no longer on the screen.
    std::vector<std::unique_ptr<Node>> gone = std::move(replaced);
    for (auto it = elements_.begin(); it != elements_.end();) {
        // Nodes missing from this reading leave the map but stay alive in `gone` until the events
        // are out.
        if (!seen.count(it->first)) {
            gone.push_back(std::move(it->second));
            it = elements_.erase(it);
        } else {
            ++it;
        }
    }

    // Children removed (or, when the remaining ones changed order, all of them) go first, from the
    // last index down; every parent then takes its new list; additions follow in index order.
    std::vector<Node*> parents{window_.get()};
    for (const auto& [key, node] : elements_) parents.push_back(node.get());
    // Departed nodes have no new children, so their old ones are reported as removed, including
    // those that now hang elsewhere.
    for (const auto& node : gone) parents.push_back(node.get());
    struct Change {
        Node* parent;
        std::vector<Node*> added;  // in the new list's order
    };
    std::vector<Change> changes;
    for (Node* parent : parents) {
        // A reference to the parent's live list, so it must not be used as the old list once the
        // new one is assigned below.
        const std::vector<Node*>& before = parent->children;
        auto found = newChildren.find(parent);
        const std::vector<Node*> after = found == newChildren.end() ? std::vector<Node*>{} : found->second;
        if (before == after) continue;
        const std::unordered_set<Node*> afterSet(after.begin(), after.end());
        const std::unordered_set<Node*> beforeSet(before.begin(), before.end());
        std::vector<Node*> keptBefore, keptAfter;
        for (Node* child : before)
            if (afterSet.count(child)) keptBefore.push_back(child);
        for (Node* child : after)
            if (beforeSet.count(child)) keptAfter.push_back(child);
        // Compares the order of the children found in both lists. From A B C to A C D the kept
        // ones are A C both times, so B is removed at 1 and D added at 2. From A B to B A they
        // differ: both are removed, then both are added in the new order.
        const bool reordered = keptBefore != keptAfter;
        // Counts down so that the positions still to be reported are not shifted by the removals
        // already sent.
        for (size_t i = before.size(); i-- > 0;)
            if (reordered || !afterSet.count(before[i])) emitChildrenChanged(parent, "children-changed::remove", i, before[i]);
        Change change{parent, {}};
        for (Node* child : after)
            if (reordered || !beforeSet.count(child)) change.added.push_back(child);
        parent->children = after;
        changes.push_back(std::move(change));
    }
    for (const auto& [child, parent] : newParent) child->parent = parent;
    // Waits until the lists and parent links are all in place, so a child that moved is removed
    // from its old parent before it is added to the new one, and a client asking back finds the
    // finished tree.
    for (const auto& change : changes)
        for (Node* child : change.added) {
            const auto& list = change.parent->children;
            emitChildrenChanged(change.parent, "children-changed::add",
                                static_cast<size_t>(std::find(list.begin(), list.end(), child) - list.begin()), child);
        }

    // Changes of the elements that stayed.
    for (auto& previous : previousStates) notifyChanges(previous.node, previous.info, previous.role, previous.states);

    // Comes last because the removal events carry these objects. The defunct state goes out while
    // the object still has its node; then it is cut loose, and the nodes are freed when `gone`
    // goes out of scope.
    for (auto& node : gone) {
        if (node->atk) atk_object_notify_state_change(node->atk, ATK_STATE_DEFUNCT, TRUE);
        detach(node.get());
    }
}

void AtkBridgeTree::placementChanged() {
    // Every extent is measured from the window's place, so each object's bounds moved with it.
    auto tell = [](Node* node) {
        if (!node || !node->atk) return;
        gint x = 0, y = 0, width = 0, height = 0;
        bridgeGetExtents(ATK_COMPONENT(node->atk), &x, &y, &width, &height, ATK_XY_SCREEN);
        AtkRectangle bounds{x, y, width, height};
        g_signal_emit_by_name(G_OBJECT(node->atk), "bounds-changed", &bounds);
    };
    // No new reading is needed: the stored frames are relative to the window and still hold, and
    // the new placement is asked for while the extents are worked out.
    tell(window_.get());
    for (auto& entry : elements_) tell(entry.second.get());
}

void AtkBridgeTree::announce(const std::string& text) {
    if (text.empty()) return;
    // Sent from the window's object, which lives as long as the tree, whatever elements come and
    // go.
    g_signal_emit_by_name(window_->atk, "announcement", text.c_str());
}
