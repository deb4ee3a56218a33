#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The views of a list (table cells, collection cells, headers) waiting to be handed out again, by
// key, and the factories registered for keys. The key is the reuse identifier, or a finer key the
// owner makes of one (a kind and an identifier). A view handed out of the queue gets its
// prepareForReuse first; the last one in is the first out. At most `limit` views wait per key, so a
// burst of scrolling does not keep every view it ever made. Main thread only, like its owner.
template <class View>
class UIReuseQueue {
public:
    using ViewRef = std::shared_ptr<View>;
    using Factory = std::function<ViewRef()>;

    explicit UIReuseQueue(size_t limit = 64) : limit_(limit) {}

    // A null factory removes the key's registration.
    void registerFactory(const std::string& key, Factory factory) {
        if (factory) factories_[key] = std::move(factory);
        else factories_.erase(key);
    }
    bool hasFactory(const std::string& key) const { return factories_.count(key) != 0; }

    // Keeps the view waiting under the key; false (the view is not kept) when the key already has
    // `limit` views waiting.
    bool enqueue(const std::string& key, ViewRef view) {
        auto& waiting = waiting_[key];
        if (waiting.size() >= limit_) return false;
        waiting.push_back(std::move(view));
        return true;
    }

    // A waiting view (after its prepareForReuse), else nullptr.
    ViewRef dequeueWaiting(const std::string& key) {
        auto it = waiting_.find(key);
        if (it == waiting_.end() || it->second.empty()) return nullptr;
        ViewRef view = std::move(it->second.back());
        it->second.pop_back();
        view->prepareForReuse();
        return view;
    }

    // A waiting view, else a new one from the key's factory, else nullptr.
    ViewRef dequeue(const std::string& key) {
        if (ViewRef view = dequeueWaiting(key)) return view;
        auto f = factories_.find(key);
        return f != factories_.end() ? f->second() : nullptr;
    }

    size_t waitingCount(const std::string& key) const {
        auto it = waiting_.find(key);
        return it == waiting_.end() ? 0 : it->second.size();
    }

    // Drops the waiting views of the keys the predicate picks (all of them without one).
    void clear(const std::function<bool(const std::string& key)>& which = nullptr) {
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (!which || which(it->first)) it = waiting_.erase(it);
            else ++it;
        }
    }

private:
    size_t limit_;
    std::unordered_map<std::string, std::vector<ViewRef>> waiting_;
    std::unordered_map<std::string, Factory> factories_;
};
