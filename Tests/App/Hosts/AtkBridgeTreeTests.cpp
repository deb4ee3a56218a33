/*
 * Checks how a bridge turns a flat list of accessibility elements into a tree of ATK objects, and
 * how a pump runs a GLib context from a loop it does not own. In the tree tests a Screen holds
 * plain data, sourceFor wraps it in callbacks, and a test edits the data, calls sync and compares
 * the objects and the signals they sent. Actions are queued in the Screen, so a test decides when
 * they run. The pump tests share a fixture with its own context and a pipe: a turn dispatches what
 * is ready and leaves the descriptors to a watcher, which wakes the loop through a callback once a
 * byte arrives.
 */
#include <gtest/gtest.h>

#include <atk/atk.h>
#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Hosts/AtkBridgeTree.h"
#include "Hosts/GLibContextPump.h"
#include "UIKit/UIView.h"

namespace {

// A screen given as data: the views are only the elements' identities.
struct Screen {
    // The flat list in reading order; a container that is no element itself appears in groups
    // instead.
    std::vector<UIAccessibilityReadElement> elements;
    std::map<const NSObject*, std::vector<UIAccessibilityReadElement>> groups;  // by element, outermost first
    // These are owning pointers, so an activated view stays alive until the list is cleared.
    std::vector<std::shared_ptr<NSObject>> activated;
    std::vector<std::function<void()>> pending;  // actions waiting for the "run loop"
};

// The default frame lies inside the 320 x 480 screen of sourceFor, so an element counts as showing
// unless a test places it elsewhere.
UIAccessibilityReadElement element(std::shared_ptr<UIView> view, std::string label, UIAccessibilityTraits traits = 0,
                                   CGRect frame = {{10, 20}, {100, 40}}) {
    UIAccessibilityReadElement e;
    e.object = std::move(view);
    e.label = std::move(label);
    e.traits = traits;
    e.frame = frame;
    return e;
}

// The callbacks keep the bare pointer, so the Screen must outlive the tree built from it; the
// tests declare it first for that reason. The placement is fixed: window origin 500,300, scale 2,
// size 320 x 480 points.
AtkBridgeSource sourceFor(Screen* screen) {
    AtkBridgeSource source;
    // Returns a copy of the list as it is at the time of the call, so an edit to the Screen
    // reaches the tree at its next sync.
    source.read = [screen] { return screen->elements; };
    // Looks the element up by address. One without an entry gets an empty list and so ends up
    // directly under the window.
    source.groups = [screen](const NSObject& element) {
        auto it = screen->groups.find(&element);
        return it == screen->groups.end() ? std::vector<UIAccessibilityReadElement>{} : it->second;
    };
    source.activate = [screen](const std::shared_ptr<NSObject>& object) {
        screen->activated.push_back(object);
        return true;
    };
    source.placement = [] { return AtkBridgeSource::Placement{{500, 300}, 2, {320, 480}}; };
    // Blocks are stored and not run, which lets a test look at the state between the request and
    // its effect.
    source.later = [screen](std::function<void()> block) { screen->pending.push_back(std::move(block)); };
    return source;
}

// A null name becomes an empty string here, so a check for null has to ask ATK directly, as the
// one for the removed element does.
std::string nameOf(AtkObject* object) {
    const char* name = atk_object_get_name(object);
    return name ? name : "";
}

// Returns a borrowed pointer, or null when there is no child at the index. It is valid while the
// tree keeps the object, so a test that needs it beyond a sync that drops the element must take a
// reference.
AtkObject* child(AtkObject* parent, int index) {
    AtkObject* object = atk_object_ref_accessible_child(parent, index);
    if (object) g_object_unref(object);  // the tree keeps its own reference
    return object;
}

// ATK hands over a reference to the set, which is released here once the one state has been read.
bool hasState(AtkObject* object, AtkStateType state) {
    AtkStateSet* set = atk_object_ref_state_set(object);
    const bool has = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return has;
}

// Records the children-changed signals of one object as "add 2 Name" / "remove 0 Name".
struct ChildrenLog {
    std::vector<std::string> lines;
    // The handler receives the index and the child but not the signal's detail. The word "add" or
    // "remove" therefore comes from the log, and one log can serve one detail only.
    static void onChanged(AtkObject*, guint index, gpointer child, gpointer data) {
        auto* log = static_cast<ChildrenLog*>(data);
        const char* detail = g_quark_to_string(log->detail);
        log->lines.push_back(std::string(detail) + " " + std::to_string(index) + " " + nameOf(ATK_OBJECT(child)));
    }
    // Must be set before the first signal arrives: quark 0 has no string to begin the line with.
    GQuark detail = 0;
};

void watchChildren(AtkObject* object, ChildrenLog* adds, ChildrenLog* removes) {
    adds->detail = g_quark_from_static_string("add");
    removes->detail = g_quark_from_static_string("remove");
    g_signal_connect(object, "children-changed::add", G_CALLBACK(ChildrenLog::onChanged), adds);
    g_signal_connect(object, "children-changed::remove", G_CALLBACK(ChildrenLog::onChanged), removes);
}

TEST(AtkBridgeTree, ShowsTheScreenAsAnApplicationWithAWindowOfElementsInsideTheirGroups) {
    auto header = std::make_shared<UIView>(), play = std::make_shared<UIView>(), list = std::make_shared<UIView>(),
         cell = std::make_shared<UIView>(), first = std::make_shared<UIView>(), second = std::make_shared<UIView>(),
         after = std::make_shared<UIView>();
    Screen screen;
    // The list view is missing here on purpose: the tree can learn of it only through the groups
    // of the cell and the two times.
    screen.elements = {element(header, "Featured", UIAccessibilityTraitHeader),
                       element(play, "Play Trailer", UIAccessibilityTraitButton),
                       element(cell, "The Lantern's Frontier"),
                       element(first, "7:05 PM", UIAccessibilityTraitButton),
                       element(second, "9:40 PM", UIAccessibilityTraitButton),
                       element(after, "Share", UIAccessibilityTraitButton)};
    // A list (read only through its elements) holds the cell, which holds the two times.
    const UIAccessibilityReadElement listGroup = element(list, "Showtimes"), cellGroup = element(cell, "The Lantern's Frontier");
    screen.groups[cell.get()] = {listGroup};
    screen.groups[first.get()] = {listGroup, cellGroup};
    screen.groups[second.get()] = {listGroup, cellGroup};
    AtkBridgeTree tree(sourceFor(&screen), "Movie Browser");
    tree.sync();

    EXPECT_EQ(atk_object_get_role(tree.application()), ATK_ROLE_APPLICATION);
    EXPECT_EQ(nameOf(tree.application()), "Movie Browser");
    ASSERT_EQ(atk_object_get_n_accessible_children(tree.application()), 1);
    AtkObject* window = child(tree.application(), 0);
    EXPECT_EQ(window, tree.window());
    EXPECT_EQ(atk_object_get_role(window), ATK_ROLE_FRAME);
    EXPECT_EQ(atk_object_get_parent(window), tree.application());

    // Six elements, less the cell and the two times that sit deeper, plus the list that holds
    // them, make four children.
    ASSERT_EQ(atk_object_get_n_accessible_children(window), 4);
    const std::vector<std::string> top = {nameOf(child(window, 0)), nameOf(child(window, 1)), nameOf(child(window, 2)),
                                          nameOf(child(window, 3))};
    EXPECT_EQ(top, (std::vector<std::string>{"Featured", "Play Trailer", "Showtimes", "Share"}));
    AtkObject* listObject = child(window, 2);
    EXPECT_EQ(atk_object_get_role(listObject), ATK_ROLE_PANEL);
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(listObject)), 0);  // a group is not an element
    ASSERT_EQ(atk_object_get_n_accessible_children(listObject), 1);
    AtkObject* cellObject = child(listObject, 0);
    // The cell is both an element and the group of the two times, and one object stands for both
    // roles instead of two nested ones.
    EXPECT_EQ(cellObject, tree.objectFor(cell.get()));
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(cellObject)), 1);  // read as an element too
    ASSERT_EQ(atk_object_get_n_accessible_children(cellObject), 2);
    EXPECT_EQ(nameOf(child(cellObject, 1)), "9:40 PM");
    EXPECT_EQ(atk_object_get_parent(child(cellObject, 1)), cellObject);
    EXPECT_EQ(atk_object_get_index_in_parent(child(cellObject, 1)), 1);
    EXPECT_EQ(atk_object_get_index_in_parent(listObject), 2);
    EXPECT_EQ(tree.objectFor(second.get()), child(cellObject, 1));
}

// Uses one tree for two screens: first a row of elements that differ only in their traits, then
// three elements with the details that the properties, extents and states are read from.
TEST(AtkBridgeTree, RolesStatesAndPropertiesComeFromTheElement) {
    struct Case {
        UIAccessibilityTraits traits;
        AtkRole role;
    };
    // The second case fixes the precedence when traits are combined: a button that is also an
    // image stays a button. The last one shows that an element without traits falls back to a
    // label.
    const Case cases[] = {
        {UIAccessibilityTraitButton, ATK_ROLE_PUSH_BUTTON},
        {UIAccessibilityTraitButton | UIAccessibilityTraitImage, ATK_ROLE_PUSH_BUTTON},
        {UIAccessibilityTraitLink, ATK_ROLE_LINK},
        {UIAccessibilityTraitImage, ATK_ROLE_IMAGE},
        {UIAccessibilityTraitHeader, ATK_ROLE_HEADING},
        {UIAccessibilityTraitSearchField, ATK_ROLE_ENTRY},
        {UIAccessibilityTraitAdjustable, ATK_ROLE_SLIDER},
        {UIAccessibilityTraitStaticText, ATK_ROLE_LABEL},
        {UIAccessibilityTraitNone, ATK_ROLE_LABEL},
    };
    std::vector<std::shared_ptr<UIView>> views;
    Screen screen;
    for (const auto& c : cases) {
        views.push_back(std::make_shared<UIView>());
        screen.elements.push_back(element(views.back(), "element", c.traits));
    }
    AtkBridgeTree tree(sourceFor(&screen), "Movie Browser");
    tree.sync();
    // No element has a group here, so they are all direct children of the window and child i
    // belongs to case i.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(atk_object_get_role(child(tree.window(), static_cast<int>(i))), cases[i].role) << "traits " << cases[i].traits;

    // Label, hint, value and identifier; extents at the window's place and scale.
    auto rating = std::make_shared<UIView>(), off = std::make_shared<UIView>(), disabled = std::make_shared<UIView>();
    UIAccessibilityReadElement rated = element(rating, "Rating", UIAccessibilityTraitAdjustable | UIAccessibilityTraitSelected);
    rated.hint = "Swipe up or down to adjust";
    rated.value = "4";
    rated.identifier = "RatingControl";
    // The second element starts at y 600, past the screen's height of 480 points, which makes it
    // visible but not showing in the state checks below.
    screen.elements = {rated, element(off, "Below", 0, {{0, 600}, {320, 44}}),
                       element(disabled, "Buy", UIAccessibilityTraitButton | UIAccessibilityTraitNotEnabled)};
    tree.sync();
    AtkObject* object = tree.objectFor(rating.get());
    ASSERT_TRUE(object);
    EXPECT_EQ(nameOf(object), "Rating");
    EXPECT_STREQ(atk_object_get_description(object), "Swipe up or down to adjust");
    gdouble number = 0;
    gchar* text = nullptr;
    // The text is a new string that belongs to the caller, hence the g_free after the comparison.
    atk_value_get_value_and_text(ATK_VALUE(object), &number, &text);
    EXPECT_EQ(number, 4);
    EXPECT_STREQ(text, "4");
    g_free(text);
    AtkAttributeSet* attributes = atk_object_get_attributes(object);
    ASSERT_TRUE(attributes);
    EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->name, "id");
    EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->value, "RatingControl");
    atk_attribute_set_free(attributes);
    gint x = 0, y = 0, width = 0, height = 0;
    atk_component_get_extents(ATK_COMPONENT(object), &x, &y, &width, &height, ATK_XY_SCREEN);
    // Screen extents are the window's origin plus the frame times the scale: 500 + 10 * 2 = 520,
    // 300 + 20 * 2 = 340, and a size of 100 * 2 by 40 * 2.
    EXPECT_EQ((std::vector<gint>{x, y, width, height}), (std::vector<gint>{520, 340, 200, 80}));
    atk_component_get_extents(ATK_COMPONENT(object), &x, &y, &width, &height, ATK_XY_WINDOW);
    // Relative to the window the origin drops out and the scale stays: 10 * 2 = 20 and 20 * 2 =
    // 40.
    EXPECT_EQ((std::vector<gint>{x, y}), (std::vector<gint>{20, 40}));

    EXPECT_TRUE(hasState(object, ATK_STATE_SELECTED));
    EXPECT_TRUE(hasState(object, ATK_STATE_ENABLED));
    EXPECT_TRUE(hasState(object, ATK_STATE_SHOWING));
    EXPECT_FALSE(hasState(tree.objectFor(off.get()), ATK_STATE_SHOWING));  // below the screen
    EXPECT_TRUE(hasState(tree.objectFor(off.get()), ATK_STATE_VISIBLE));
    EXPECT_FALSE(hasState(tree.objectFor(disabled.get()), ATK_STATE_ENABLED));
    EXPECT_FALSE(hasState(tree.objectFor(disabled.get()), ATK_STATE_SENSITIVE));
}

// Follows one tree through three syncs: a replaced element with a renamed neighbour, a new order,
// and no change. The logs hold the signals in the order they were sent, so the comparisons check
// order as well as content.
TEST(AtkBridgeTree, KeepsObjectsOfElementsThatStayAndTellsWhatChanged) {
    auto a = std::make_shared<UIView>(), b = std::make_shared<UIView>(), c = std::make_shared<UIView>();
    Screen screen;
    screen.elements = {element(a, "A", UIAccessibilityTraitButton), element(b, "B"), element(c, "C")};
    AtkBridgeTree tree(sourceFor(&screen), "Movie Browser");
    tree.sync();
    AtkObject* objectA = tree.objectFor(a.get());
    AtkObject* objectB = tree.objectFor(b.get());
    // Without this reference the checks on the removed object further down could read freed
    // memory.
    g_object_ref(objectB);  // a client still holds the element that goes

    ChildrenLog adds, removes;
    watchChildren(tree.window(), &adds, &removes);
    std::vector<std::string> names;
    // The unary plus turns the captureless lambda into a plain function pointer, which the
    // G_CALLBACK cast needs.
    g_signal_connect(objectA, "notify::accessible-name",
                     G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                         static_cast<std::vector<std::string>*>(data)->push_back(nameOf(ATK_OBJECT(object)));
                     }),
                     &names);
    std::vector<std::string> states;
    // Connected without a detail, so a change of any state is recorded, with a plus when it is set
    // and a minus when it is cleared.
    g_signal_connect(objectA, "state-change",
                     G_CALLBACK(+[](AtkObject*, const gchar* state, gboolean set, gpointer data) {
                         static_cast<std::vector<std::string>*>(data)->push_back(std::string(set ? "+" : "-") + state);
                     }),
                     &states);

    // B goes, D arrives after A, A is renamed and selected.
    auto d = std::make_shared<UIView>();
    screen.elements = {element(a, "A2", UIAccessibilityTraitButton | UIAccessibilityTraitSelected), element(d, "D"),
                       element(c, "C")};
    tree.sync();
    EXPECT_EQ(tree.objectFor(a.get()), objectA);
    // The index of a removal counts in the old list A, B, C and that of the addition in what is
    // left, A, C, giving A, D, C. C keeps its place relative to A and is not mentioned.
    EXPECT_EQ(removes.lines, (std::vector<std::string>{"remove 1 B"}));
    EXPECT_EQ(adds.lines, (std::vector<std::string>{"add 1 D"}));
    EXPECT_EQ(names, (std::vector<std::string>{"A2"}));
    // The selected trait brings two states: the element becomes selectable and is selected.
    EXPECT_EQ(states, (std::vector<std::string>{"+selectable", "+selected"}));
    EXPECT_EQ(tree.objectFor(b.get()), nullptr);
    // An object that a client still holds must outlive its element as an empty shell: defunct,
    // with no parent and no name.
    EXPECT_TRUE(hasState(objectB, ATK_STATE_DEFUNCT));
    EXPECT_EQ(atk_object_get_parent(objectB), nullptr);
    EXPECT_EQ(atk_object_get_name(objectB), nullptr);
    g_object_unref(objectB);

    // The same elements in another order: the moved ones are removed and added again, so a client's
    // copy of the list matches.
    adds.lines.clear();
    removes.lines.clear();
    screen.elements = {element(c, "C"), element(a, "A2", UIAccessibilityTraitButton), element(d, "D")};
    tree.sync();
    // Removals run from the end, so the indices still to come stay valid: A2, D, C loses 2, then
    // 1, then 0. The additions then rebuild the list from the front as C, A2, D.
    EXPECT_EQ(removes.lines, (std::vector<std::string>{"remove 2 C", "remove 1 D", "remove 0 A2"}));
    EXPECT_EQ(adds.lines, (std::vector<std::string>{"add 0 C", "add 1 A2", "add 2 D"}));
    EXPECT_EQ(nameOf(child(tree.window(), 0)), "C");

    // Nothing changed: nothing is said.
    adds.lines.clear();
    removes.lines.clear();
    // Still holds "A2" from the first change, which would make the check for silence fail.
    names.clear();
    tree.sync();
    EXPECT_TRUE(adds.lines.empty());
    EXPECT_TRUE(removes.lines.empty());
    EXPECT_TRUE(names.empty());
}

TEST(AtkBridgeTree, AMovedWindowTellsTheNewBoundsOfEveryObject) {
    auto a = std::make_shared<UIView>();
    Screen screen;
    screen.elements = {element(a, "A", UIAccessibilityTraitButton, {{10, 20}, {100, 40}})};
    // Shared with the callback that replaces the fixed placement, so the test can move the window
    // after the source has been handed to the tree.
    auto placement = std::make_shared<AtkBridgeSource::Placement>(AtkBridgeSource::Placement{{500, 300}, 2, {320, 480}});
    AtkBridgeSource source = sourceFor(&screen);
    source.placement = [placement] { return *placement; };
    AtkBridgeTree tree(std::move(source), "Movie Browser");
    tree.sync();
    AtkObject* objectA = tree.objectFor(a.get());
    std::vector<std::string> bounds;
    auto record = +[](AtkObject*, AtkRectangle* r, gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(std::to_string(r->x) + "," + std::to_string(r->y) + " " +
                                                                std::to_string(r->width) + "x" + std::to_string(r->height));
    };
    // Both objects write to the same list, which makes the order of the signals part of the check:
    // the window first, then the element in it.
    g_signal_connect(objectA, "bounds-changed", G_CALLBACK(record), &bounds);
    g_signal_connect(tree.window(), "bounds-changed", G_CALLBACK(record), &bounds);

    // The desktop moves the window and shows it at 1.5 pixels a point.
    *placement = AtkBridgeSource::Placement{{100, 50}, 1.5, {320, 480}};
    // There is no sync in between: the new bounds must come from the frames the tree already has
    // and the placement read again.
    tree.placementChanged();
    // The window is 320 * 1.5 = 480 by 480 * 1.5 = 720. The element starts at 100 + 10 * 1.5 = 115
    // and 50 + 20 * 1.5 = 80 and measures 100 * 1.5 = 150 by 40 * 1.5 = 60.
    EXPECT_EQ(bounds, (std::vector<std::string>{"100,50 480x720", "115,80 150x60"}));
    gint x = 0, y = 0, w = 0, h = 0;
    atk_component_get_extents(ATK_COMPONENT(objectA), &x, &y, &w, &h, ATK_XY_SCREEN);
    EXPECT_EQ(std::vector<gint>({x, y, w, h}), std::vector<gint>({115, 80, 150, 60}));
}

TEST(AtkBridgeTree, ClickActivatesTheElementAfterTheCallAndAnnouncementsComeFromTheWindow) {
    auto button = std::make_shared<UIView>();
    Screen screen;
    screen.elements = {element(button, "Play Trailer", UIAccessibilityTraitButton)};
    AtkBridgeTree tree(sourceFor(&screen), "Movie Browser");
    tree.sync();
    AtkObject* object = tree.objectFor(button.get());
    ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(object)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(object), 0), "click");
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(tree.window())), 0);
    // The element has one action, at index 0, so index 1 is out of range and must be refused
    // without queuing anything; the size check below relies on that.
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(object), 1));

    // True means that the action was accepted. The view is activated only when the queued block
    // runs.
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(object), 0));
    EXPECT_TRUE(screen.activated.empty());  // not inside the caller's request
    ASSERT_EQ(screen.pending.size(), 1u);
    screen.pending.front()();
    ASSERT_EQ(screen.activated.size(), 1u);
    EXPECT_EQ(screen.activated.front(), button);

    // An element that went before its action ran is left alone.
    screen.activated.clear();
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(object), 0));
    screen.elements.clear();
    tree.sync();
    // The last reference the test holds. The queued block must cope with a view that is gone, and
    // must not be what keeps it alive. The borrowed object pointer is not used after the sync
    // either.
    button.reset();
    // The first block was run but never taken out of the list, so the second request is the one at
    // the back.
    screen.pending.back()();
    EXPECT_TRUE(screen.activated.empty());

    std::vector<std::string> spoken;
    g_signal_connect(tree.window(), "announcement",
                     G_CALLBACK(+[](AtkObject*, const gchar* text, gpointer data) {
                         static_cast<std::vector<std::string>*>(data)->push_back(text);
                     }),
                     &spoken);
    tree.announce("Finished moving the book to row 3, column 2");
    // An empty text sends no signal, so the list below holds the one sentence.
    tree.announce("");
    EXPECT_EQ(spoken, (std::vector<std::string>{"Finished moving the book to row 3, column 2"}));
}

// A pump over a context of its own, watching a pipe whose source counts the bytes it reads.
class GLibContextPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion returns from here with source still null, which TearDown checks
        // before it cleans up.
        ASSERT_EQ(::pipe(pipeFds), 0);
        source = g_unix_fd_source_new(pipeFds[0], G_IO_IN);
        g_source_set_callback(source,
                              G_SOURCE_FUNC(+[](gint fd, GIOCondition, gpointer data) -> gboolean {
                                  char byte = 0;
                                  // Taking the byte out empties the pipe. Left there, it would
                                  // keep the source ready and every later turn would dispatch it
                                  // again.
                                  if (::read(fd, &byte, 1) == 1) ++*static_cast<int*>(data);
                                  return G_SOURCE_CONTINUE;
                              }),
                              &reads, nullptr);
        g_source_attach(source, context);
    }
    void TearDown() override {
        if (source) {
            // Destroying detaches the source from the context; the unref then gives back the
            // reference from its creation.
            g_source_destroy(source);
            g_source_unref(source);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
    }
    // A byte written into the pipe from outside; true once the watcher has woken the loop for it.
    bool writeAndWaitForTheWake() {
        if (::write(pipeFds[1], "x", 1) != 1) return false;
        // The limit turns a wake that never comes into a failed check instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (wakes == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // Exactly one wake is expected for the byte; a watcher that signals repeatedly before the
        // loop has turned fails here.
        return wakes == 1;
    }

    // Declared first, so that the context outlives the pump that turns it.
    std::unique_ptr<GMainContext, decltype(&g_main_context_unref)> ownedContext{g_main_context_new(), g_main_context_unref};
    GMainContext* context = ownedContext.get();
    // Atomic because the wake arrives from another thread while the test waits for it, and
    // declared before the pump so that it outlives the callback that counts in it.
    std::atomic<int> wakes{0};
    GLibContextPump pump{[this] { ++wakes; }, context};
    int pipeFds[2] = {-1, -1};
    int reads = 0;
    GSource* source = nullptr;
};

TEST_F(GLibContextPumpTest, DispatchesReadySourcesAndWakesTheLoopWhenADescriptorBecomesReady) {
    EXPECT_FALSE(pump.turn());  // nothing ready: the watcher now polls the pipe
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(writeAndWaitForTheWake());
    // The byte was not read by the wake itself; dispatching the source is left to this turn.
    EXPECT_TRUE(pump.turn());
    EXPECT_EQ(reads, 1);

    // An idle source runs at the next turn; the pump answers at once with nothing left.
    int idles = 0;
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        +[](gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_REMOVE;
        },
        &idles, nullptr);
    g_source_attach(idle, context);
    EXPECT_TRUE(pump.turn());
    EXPECT_EQ(idles, 1);
    // G_SOURCE_REMOVE has already detached the source, so only the creation reference is left to
    // release.
    g_source_unref(idle);
}

TEST_F(GLibContextPumpTest, ATurnWithNothingNewLeavesTheWatcherPolling) {
    // Turns for the run loop's own work (frames, timers) find the same descriptors: the watcher keeps
    // them, and still wakes the loop when one becomes ready.
    pump.turn();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(pump.turn());
    // Still zero after four turns: with unchanged descriptors and no time-out the pump has not
    // interrupted the watcher.
    EXPECT_EQ(pump.takeBacks(), 0u);
    EXPECT_TRUE(writeAndWaitForTheWake());
    EXPECT_TRUE(pump.turn());
    EXPECT_EQ(reads, 1);

    // A time-out to wait for, or a descriptor more, is handed over.
    GSource* timeout = g_timeout_source_new_seconds(60);
    g_source_set_callback(timeout, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(timeout, context);
    // Read after the source is attached and right before the turn, so the comparison covers what
    // that turn does.
    const size_t before = pump.takeBacks();
    pump.turn();
    EXPECT_GT(pump.takeBacks(), before);
    // The callback asks to continue, so the source stays attached to the context until it is
    // destroyed here.
    g_source_destroy(timeout);
    g_source_unref(timeout);
}

}  // namespace
