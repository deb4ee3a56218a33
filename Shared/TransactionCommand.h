#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Foundation/NSObject.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/Value.h"
#include "WebServicesResponse.h"

// What a retrieval command answers, and what the managers receive on the main thread: null (nothing
// is delivered), or an array whose element 0 is the result name (the notification name) and whose
// element 1, when present, is the payload (a list of model objects, a dictionary, an object...).
namespace RetrievalContent {
// [name, payload]; [name] alone when the payload is null.
Value make(std::string_view name, Value payload);
// [name].
Value nameOnly(std::string_view name);
// Element 0 as a string; empty when the content has none.
std::string name(const Value& content);
}  // namespace RetrievalContent

// Where the pipeline hands each content on the main thread: a manager's class operation retrieved:.
using RetrievalCallback = std::function<void(const Value& content)>;

// One unit of retrieval work. Its properties are set before it runs and only read while it runs; it
// runs once, on a worker thread, and may block on the network.
class TransactionCommand : public NSObject {
public:
    // Fetches, builds, and answers the content (null for nothing to deliver).
    virtual Value runCommandAndReturnContent() = 0;
    // The queue the command runs on when it is alone in a transaction; nullptr for a builder thread.
    virtual std::shared_ptr<NSOperationQueue> operationQueue() { return nullptr; }
    // Whether the operations already in that queue are cancelled before this one is added.
    virtual bool clearPreviousCommands() { return false; }

protected:
    // The body of a feed answer: text that came with a 2xx status. An error page is no feed.
    static const std::string* feedText(const WebServicesResponse& response) {
        return response.isCacheable() ? &*response.text : nullptr;
    }
};
