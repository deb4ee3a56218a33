#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"

typedef struct _AtkObject AtkObject;
class NSObject;

// Where the program's screen comes from and how an element is used.
struct AtkBridgeSource {
    // The key window's elements in reading order, as the screen reader reads them (empty without a window).
    std::function<std::vector<UIAccessibilityReadElement>()> read;
    // What holds an element for the reader (its grouping parents and element containers), outermost
    // first, each as the reader describes it; the desktop sees them as panels around their elements.
    std::function<std::vector<UIAccessibilityReadElement>(const NSObject& element)> groups;
    // Activates an element (the screen reader's double tap); answers whether it did something.
    std::function<bool(const std::shared_ptr<NSObject>&)> activate;
    // The window on the desktop: `origin` in desktop pixels of the screen's point (0, 0), `scale`
    // desktop pixels per point, `size` in points.
    struct Placement {
        CGPoint origin{};
        CGFloat scale = 1;
        CGSize size{};
    };
    std::function<Placement()> placement;
    // Runs a block on the main run loop's next turn (actions arrive inside a D-Bus call and run after it).
    std::function<void(std::function<void()>)> later;
};

// The program as ATK objects: an application with one frame (the window) whose children are the
// screen's elements in reading order, inside panels for what groups them. `sync()` reads the screen again and tells ATK what changed
// (children added and removed, names, descriptions, values, states, bounds), keeping each element's
// object as long as the element lives, so that a client's references stay valid. Main thread only.
class AtkBridgeTree {
public:
    AtkBridgeTree(AtkBridgeSource source, std::string applicationName);
    ~AtkBridgeTree();
    AtkBridgeTree(const AtkBridgeTree&) = delete;
    AtkBridgeTree& operator=(const AtkBridgeTree&) = delete;

    AtkObject* application() const;
    AtkObject* window() const;
    // Reads the screen and updates the objects, sending change events.
    void sync();
    // The window moved or was resized on the desktop: tells ATK the new bounds of the window and of
    // every element, so a client does not keep the places where the window was first shown.
    void placementChanged();
    // Sends an announcement (spoken at once by a screen reader) from the window.
    void announce(const std::string& text);
    // The object of a live element (nullptr when the element is not on the screen at the last sync).
    AtkObject* objectFor(const NSObject* element) const;

    struct Node;
    // What a node's ATK object answers (for the object's virtual functions).
    const AtkBridgeSource& source() const { return source_; }

private:
    void detach(Node* node);

    AtkBridgeSource source_;
    std::unique_ptr<Node> application_;
    std::unique_ptr<Node> window_;
    std::unordered_map<const NSObject*, std::unique_ptr<Node>> elements_;
};
