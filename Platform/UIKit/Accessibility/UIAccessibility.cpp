/*
 * Keeps a bounded log of posted accessibility notifications, hands each one to the registered
 * observers, and counts the attached screen readers. A post first works out its text, then under
 * one mutex joins the log and takes a snapshot of the observers, and calls them after the mutex is
 * released. Draining the log and adding or removing observers use the same mutex; the reader count
 * is a separate atomic that posting does not consult, so notifications are logged and delivered
 * with no reader attached.
 */
#include "UIKit/Accessibility/UIAccessibility.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>

#include "Foundation/NSObject.h"
#include "UIKit/Accessibility/UIAccessibilityElement.h"
#include "UIKit/UIView.h"

namespace {

constexpr size_t kAccessibilityNotificationLogSize = 256;

struct AccessibilityNotificationState {
    std::mutex lock;
    std::deque<UIAccessibilityPostedNotification> log;
    // Ordered by token, so observers run in the order they registered. Shared ownership lets a
    // post in progress keep calling an observer whose entry has just been erased.
    std::map<uint64_t, std::shared_ptr<UIAccessibilityNotificationObserver>> observers;
    uint64_t nextToken = 1;
};

// Allocated on first use and never deleted, so it stays usable while other static objects are
// destroyed at exit.
AccessibilityNotificationState& accessibilityNotificationState() {
    static auto* state = new AccessibilityNotificationState;
    return *state;
}

std::atomic<int> attachedAccessibilityReaders{0};

}  // namespace

UIAccessibilityProtocol* UIAccessibilityOf(NSObject* object) { return dynamic_cast<UIAccessibilityProtocol*>(object); }
const UIAccessibilityProtocol* UIAccessibilityOf(const NSObject* object) {
    return dynamic_cast<const UIAccessibilityProtocol*>(object);
}

std::vector<std::string> UIAccessibilityTraitNames(UIAccessibilityTraits traits) {
    static constexpr std::pair<int, std::string_view> names[] = {
        {0, "button"},        {1, "link"},          {2, "image"},           {3, "selected"},
        {4, "plays-sound"},   {5, "keyboard-key"},  {6, "static-text"},     {7, "summary"},
        {8, "not-enabled"},   {9, "updates-frequently"}, {10, "search-field"}, {11, "starts-media-session"},
        {12, "adjustable"},   {13, "direct-interaction"}, {14, "causes-page-turn"}, {16, "header"},
        {34, "spacer"},       {45, "touch-container"}, {52, "menu-item"},
    };
    std::vector<std::string> out;
    for (int bit = 0; bit < 64; ++bit) {
        // The 64-bit one matters: shifting a plain int could not reach bits such as 34 or 52.
        if (!(traits & (uint64_t{1} << bit))) continue;
        auto it = std::find_if(std::begin(names), std::end(names), [bit](const auto& name) { return name.first == bit; });
        // Bit 15 has no entry in the table, so traits of 0x8001 give "button", "bit15".
        out.push_back(it != std::end(names) ? std::string(it->second) : "bit" + std::to_string(bit));
    }
    return out;
}

std::string UIAccessibilityNotificationName(UIAccessibilityNotifications notification) {
    switch (notification) {
    case UIAccessibilityScreenChangedNotification: return "screen-changed";
    case UIAccessibilityLayoutChangedNotification: return "layout-changed";
    case UIAccessibilityAnnouncementNotification: return "announcement";
    case UIAccessibilityPageScrolledNotification: return "page-scrolled";
    case UIAccessibilityMoveToElementNotification: return "move-to-element";
    default: return std::to_string(notification);
    }
}

void UIAccessibilityPostNotification(UIAccessibilityNotifications notification, const Value& argument) {
    UIAccessibilityPostedNotification posted{notification, argument, {}};
    if (const auto text = argument.asString()) {
        posted.argumentText = *text;
    } else if (auto object = argument.isObject() ? argument.asObject() : nullptr) {
        const UIAccessibilityProtocol* ax = UIAccessibilityOf(object.get());
        // An empty label counts as none, so the class name is used instead.
        posted.argumentText = ax && !ax->accessibilityLabel().empty() ? ax->accessibilityLabel() : object->className();
    }
    std::vector<std::shared_ptr<UIAccessibilityNotificationObserver>> observers;
    {
        auto& state = accessibilityNotificationState();
        std::lock_guard guard(state.lock);
        state.log.push_back(posted);
        while (state.log.size() > kAccessibilityNotificationLogSize) state.log.pop_front();
        for (const auto& [token, observer] : state.observers) observers.push_back(observer);
    }
    // Runs unlocked because the mutex is not recursive: an observer may itself post, add or
    // remove. One removed during this loop can still get this notification.
    for (const auto& observer : observers) (*observer)(posted);
}

// Copying and clearing under one lock means no post falls between them. The log is shared, so two
// callers split the notifications.
std::vector<UIAccessibilityPostedNotification> UIAccessibilityTakePostedNotifications() {
    auto& state = accessibilityNotificationState();
    std::lock_guard guard(state.lock);
    std::vector<UIAccessibilityPostedNotification> out(state.log.begin(), state.log.end());
    state.log.clear();
    return out;
}

uint64_t UIAccessibilityAddNotificationObserver(UIAccessibilityNotificationObserver observer) {
    auto& state = accessibilityNotificationState();
    std::lock_guard guard(state.lock);
    const uint64_t token = state.nextToken++;
    state.observers.emplace(token, std::make_shared<UIAccessibilityNotificationObserver>(std::move(observer)));
    return token;
}

void UIAccessibilityRemoveNotificationObserver(uint64_t token) {
    auto& state = accessibilityNotificationState();
    std::lock_guard guard(state.lock);
    state.observers.erase(token);
}

bool UIAccessibilityIsVoiceOverRunning() { return attachedAccessibilityReaders.load() > 0; }
void UIAccessibilityAttachReader() { attachedAccessibilityReaders.fetch_add(1); }
void UIAccessibilityDetachReader() {
    // A failed exchange reloads count, so the test against zero is repeated on the fresh value. An
    // unmatched detach at 0 leaves it at 0.
    int count = attachedAccessibilityReaders.load();
    while (count > 0 && !attachedAccessibilityReaders.compare_exchange_weak(count, count - 1)) {
    }
}
