#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSNotification.h"
#include "Foundation/NSObject.h"

class NSOperationQueue;

// Synchronous notifications. post() calls, on the posting thread and in the order they were added,
// every observer whose name (empty = any) and sender (nullptr = any) match. The centre holds no lock
// while it calls observers, so they may post, add and remove observers themselves:
// - an observer removed during a post (by an earlier observer, or on the posting thread) is not called
//   afterwards; a removal on another thread stops every call that has not begun when it returns,
//   but cannot stop one already under way;
// - an observer added during a post is first called for the next post.
// Observers and senders are kept as plain addresses, as on the platform: remove an observer before
// it goes away. Safe from any thread.
class NSNotificationCenter : public NSObject {
public:
    using Callback = std::function<void(const NSNotification&)>;

    static std::shared_ptr<NSNotificationCenter> defaultCenter();

    // addObserver:selector:name:object: with the selector as a callback; `observer` is the key for removal.
    void addObserver_selector_name_object(const void* observer, Callback callback, const std::string& name,
                                          const NSObject* object);

    // A block observer. With a queue, the block is added to it as an operation (it runs inline when
    // the post happens on that queue already, e.g. the main queue's on the main thread); without one
    // it runs on the posting thread. Answers the token to pass to removeObserver.
    std::shared_ptr<NSObject> addObserverForName_object_queue_usingBlock(const std::string& name,
                                                                         const NSObject* object,
                                                                         std::shared_ptr<NSOperationQueue> queue,
                                                                         Callback block);

    void removeObserver(const void* observer);
    // Removes the observer's registrations matching the name (empty = all) and sender (nullptr = all).
    void removeObserver_name_object(const void* observer, const std::string& name, const NSObject* object);

    void postNotification(const NSNotification& notification);
    // Whether a post of this name from this sender would reach anyone now: a sender with a costly
    // notification (a save's lists of objects) builds it only when someone listens.
    bool hasObserversForName_object(const std::string& name, const NSObject* object);
    void postNotificationName_object(const std::string& name, std::shared_ptr<NSObject> object);
    void postNotificationName_object_userInfo(const std::string& name, std::shared_ptr<NSObject> object,
                                              Value userInfo);

    NSNotificationCenter() = default;

private:
    struct Registration;
    using List = std::vector<std::shared_ptr<Registration>>;

    void add(std::shared_ptr<Registration> registration);
    void remove(const std::function<bool(const Registration&)>& matches);

    std::mutex mutex_;
    // Copied on write: a post walks the list it took while others replace it.
    std::shared_ptr<const List> registrations_ = std::make_shared<List>();
};
