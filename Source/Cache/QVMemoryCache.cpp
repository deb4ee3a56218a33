/*
 * Keeps entries in a list ordered by use, with a dictionary whose values point into that list, so
 * a lookup, a move to the recent end or a removal needs no search of the list. Entry operations
 * run inside an Access, which holds the lock and records the owning thread. Both setters go
 * through add, which may end in an eviction run of one walk for cost and one for count. Objects
 * leaving the cache are moved into a container declared before the Access, so they are destroyed
 * after it has unlocked.
 */
#include "Cache/QVMemoryCache.h"

#include <cstddef>
#include <typeinfo>
#include <utility>

#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVMemoryCache, NSObject);

// Holds the cache's lock. Calling the cache again from its delegate (or from an evicted object's
// discardContentIfPossible) on the same thread would wait on itself; that is a programming error and
// raises instead of hanging.
class QVMemoryCache::Access {
public:
    // The const_cast lets const methods such as description() take the lock, since owner_ is not
    // mutable.
    explicit Access(const QVMemoryCache& cache) : cache_(const_cast<QVMemoryCache&>(cache)) {
        // A relaxed load is enough: a thread's id is stored here only by that thread, so it finds
        // its own id exactly while it already holds the lock.
        NSAssert(cache_.owner_.load(std::memory_order_relaxed) != std::this_thread::get_id(),
                 "%@", std::string("a memory cache was used from its own eviction callback"));
        cache_.mutex_.lock();
        cache_.owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~Access() {
        // Cleared before unlocking; done after, it could wipe out the id that the next owner has
        // just stored.
        cache_.owner_.store(std::thread::id(), std::memory_order_relaxed);
        cache_.mutex_.unlock();
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

private:
    QVMemoryCache& cache_;
};

namespace {

// The object's discardable side. The cast is found once per class on each thread and the offset
// reused: every complete object of one class has its base parts at the same offsets, and a cache's
// objects are mostly of one class.
NSDiscardableContent* discardableSide(NSObject* object) {
    struct Memo {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool discardable = false;
    };
    // One class is remembered per thread. The object must not be null, because typeid would throw;
    // add returns on null before calling.
    thread_local Memo memo;
    const std::type_info& type = typeid(*object);
    if (memo.type != &type) {
        auto* side = dynamic_cast<NSDiscardableContent*>(object);
        // With an object at 0x1000 and its side at 0x1010 the offset is 0x10, so the next object
        // of that class, at 0x2000, gives 0x2010 without a cast. A class without the side is
        // remembered too, as discardable false.
        memo = {&type, side ? reinterpret_cast<char*>(side) - reinterpret_cast<char*>(object) : 0, side != nullptr};
        return side;
    }
    return memo.discardable ? reinterpret_cast<NSDiscardableContent*>(reinterpret_cast<char*>(object) + memo.offset)
                            : nullptr;
}

}  // namespace

QVMemoryCache::QVMemoryCache() : lastCheckNanos_(MonotonicClock::nowNanos()) {}

QVMemoryCache::~QVMemoryCache() = default;

QVMemoryCache::ObjectRef QVMemoryCache::objectForKey(std::string_view key) {
    Access access(*this);
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    items_.splice(items_.end(), items_, found->second);  // now the most recently used
    return found->second->object;
}

void QVMemoryCache::setObject_forKey(ObjectRef object, std::string_view key) {
    NSLog("Adding Cost Zero Cache Item: %@", std::string(key));
    add(std::move(object), key, 0);
}

void QVMemoryCache::setObject_forKey_cost(ObjectRef object, std::string_view key, uint64_t cost) {
    if (cost == 0) NSLog("Adding Cost Zero Cache Item: %@", std::string(key));
    add(std::move(object), key, cost);
}

void QVMemoryCache::add(ObjectRef object, std::string_view key, uint64_t cost) {
    if (!object) return;  // a dictionary takes no nil object
    // Found before the lock is taken. The raw pointer stored in the Item is valid as long as the
    // Item's own reference keeps the object alive.
    auto* discardable = discardableSide(object.get());
    // Destroyed after the lock is dropped: the object replaced, and those evicted.
    ObjectRef replaced;
    std::vector<ObjectRef> released;
    Access access(*this);
    auto found = index_.find(key);
    if (found != index_.end()) {
        // Replacing: the old entry's cost leaves, the new one enters at the most recent end. The
        // list node is reused, which is the same as removing the entry and appending a new one.
        Item& item = *found->second;
        replaced = std::exchange(item.object, std::move(object));
        // Load and store can be separate steps because writers hold the lock. A total of 120 with
        // an old cost of 50 and a new cost of 10 becomes 80.
        totalCost_.store(totalCost_.load(std::memory_order_relaxed) - item.cost + cost, std::memory_order_relaxed);
        item.cost = cost;
        item.discardable = discardable;
        items_.splice(items_.end(), items_, found->second);
    } else {
        items_.push_back(Item{std::string(key), std::move(object), discardable, cost});
        auto last = std::prev(items_.end());
        // Keyed by the node's own string, not by the caller's view, which may die after this call.
        index_.emplace(last->key, last);
        count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        totalCost_.store(totalCost_.load(std::memory_order_relaxed) + cost, std::memory_order_relaxed);
    }

    // Throttled: at most one run per interval, counted from the last run.
    if (!limitsExceededLocked()) return;
    uint64_t now = MonotonicClock::nowNanos();
    // The clock starts at construction, so the first 0.1 s sees no run either. A gap of exactly
    // 100,000,000 ns is still too short; one more nanosecond is enough.
    if (now - lastCheckNanos_ <= kCheckIntervalNanos) return;
    lastCheckNanos_ = now;
    evictLocked(released);
}

void QVMemoryCache::removeLocked(Index::iterator found, std::vector<ObjectRef>& released) {
    auto item = found->second;
    count_.store(count_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    totalCost_.store(totalCost_.load(std::memory_order_relaxed) - item->cost, std::memory_order_relaxed);
    // The index entry goes before the list node, because its key is a view of the string inside
    // that node.
    index_.erase(found);
    released.push_back(std::move(item->object));
    items_.erase(item);
}

void QVMemoryCache::removeObjectForKey(std::string_view key) {
    std::vector<ObjectRef> released;
    Access access(*this);
    auto found = index_.find(key);
    if (found != index_.end()) removeLocked(found, released);
}

void QVMemoryCache::removeAllObjects() {
    ItemList released;
    Access access(*this);
    index_.clear();
    released.swap(items_);
    count_.store(0, std::memory_order_relaxed);
    totalCost_.store(0, std::memory_order_relaxed);
}

void QVMemoryCache::removeObjectsForKeyWithPrefix(std::string_view prefix) {
    std::vector<ObjectRef> released;
    Access access(*this);
    for (auto it = index_.begin(); it != index_.end();) {
        // Taken before the removal, which invalidates only the iterator erased. An empty prefix
        // matches every key.
        auto next = std::next(it);
        if (it->first.starts_with(prefix)) removeLocked(it, released);
        it = next;
    }
}

// A limit is exceeded only when passed: 10 entries under a count limit of 10 start no run, 11 do.
bool QVMemoryCache::limitsExceededLocked() const {
    uint64_t countLimit = countLimit_.load(std::memory_order_relaxed);
    uint64_t costLimit = totalCostLimit_.load(std::memory_order_relaxed);
    return (countLimit != 0 && count_.load(std::memory_order_relaxed) > countLimit) ||
           (costLimit != 0 && totalCost_.load(std::memory_order_relaxed) > costLimit);
}

void QVMemoryCache::checkLimitsAndEvictObjects() {
    std::vector<ObjectRef> released;
    Access access(*this);
    evictLocked(released);
}

void QVMemoryCache::evictLocked(std::vector<ObjectRef>& released) {
    uint64_t costLimit = totalCostLimit_.load(std::memory_order_relaxed);
    if (costLimit != 0 && totalCost_.load(std::memory_order_relaxed) > costLimit)
        evictPass(costLimit, true, released);
    // The count is looked at after the cost pass, so entries evicted for cost already help to meet
    // this limit.
    uint64_t countLimit = countLimit_.load(std::memory_order_relaxed);
    if (countLimit != 0 && count_.load(std::memory_order_relaxed) > countLimit)
        evictPass(countLimit, false, released);
}

// One walk from the least recently used end, ending as soon as the measure is within the limit or
// every entry present at the start has been visited.
bool QVMemoryCache::evictPass(uint64_t limit, bool byCost, std::vector<ObjectRef>& released) {
    auto within = [&] {
        return (byCost ? totalCost_.load(std::memory_order_relaxed) : count_.load(std::memory_order_relaxed)) <= limit;
    };
    size_t n = items_.size();
    // A strong reference held for the whole walk, so the delegate cannot vanish between two calls.
    auto delegate = delegate_.lock();
    auto it = items_.begin();
    for (size_t i = 0; i < n && it != items_.end(); ++i) {
        // Advanced before the entry is handled, since removeLocked erases the node that item
        // points to.
        auto item = it++;
        if (item->discardable) {
            item->discardable->discardContentIfPossible();
            if (!item->discardable->isContentDiscarded()) {
                if (within()) break;
                continue;  // still in use: it stays where it is
            }
        }
        if (delegate) delegate->cache_willEvictObject(*this, item->object);
        removeLocked(index_.find(item->key), released);
        // With a cost limit of 100 and costs 40, 30 and 50 from the old end, the total of 120
        // drops to 80 after the first eviction and the walk ends.
        if (within()) break;
    }
    return within();
}

uint64_t QVMemoryCache::costForObjectWithKey(std::string_view key) {
    Access access(*this);
    auto found = index_.find(key);
    return found == index_.end() ? kNoCost : found->second->cost;
}

size_t QVMemoryCache::numberOfCachedItems() {
    Access access(*this);
    return items_.size();
}

std::vector<std::string> QVMemoryCache::allKeys() {
    Access access(*this);
    std::vector<std::string> keys;
    keys.reserve(index_.size());
    // Copied into strings, because the views may die with their entries once the lock is dropped.
    for (const auto& entry : index_) keys.emplace_back(entry.first);
    return keys;
}

std::vector<std::string> QVMemoryCache::keysInRecencyOrder() {
    Access access(*this);
    std::vector<std::string> keys;
    keys.reserve(items_.size());
    for (const auto& item : items_) keys.push_back(item.key);
    return keys;
}

std::string QVMemoryCache::description() const {
    Access access(*this);
    std::string items = "{";
    bool first = true;
    for (const auto& item : items_) {
        items += first ? " " : ", ";
        first = false;
        items += NSString::stringWithFormat("%@ = <%@: %p>; Cost: %llu", item.key,
                                            item.object ? item.object->className() : std::string("nil"),
                                            static_cast<const void*>(item.object.get()),
                                            static_cast<unsigned long long>(item.cost));
    }
    items += first ? "}" : " }";
    // count(), totalCost() and the limit getters take no lock. A method that opens its own Access,
    // such as name(), would raise here.
    return NSString::stringWithFormat(
        "<%@: %p>; Item Dictionary Count: %llu; Item Array Count: %llu; Internal Count: %llu; Count Limit: %llu; "
        "Current Cost: %llu; Cost Limit: %llu; Items: %@",
        className(), static_cast<const void*>(this), static_cast<unsigned long long>(index_.size()),
        static_cast<unsigned long long>(items_.size()), static_cast<unsigned long long>(count()),
        static_cast<unsigned long long>(countLimit()), static_cast<unsigned long long>(totalCost()),
        static_cast<unsigned long long>(totalCostLimit()), items);
}

std::string QVMemoryCache::name() const {
    Access access(*this);
    return name_;
}

void QVMemoryCache::setName(std::string name) {
    Access access(*this);
    name_ = std::move(name);
}

std::shared_ptr<QVMemoryCacheDelegate> QVMemoryCache::delegate() const {
    Access access(*this);
    return delegate_.lock();
}

void QVMemoryCache::setDelegate(const std::shared_ptr<QVMemoryCacheDelegate>& delegate) {
    Access access(*this);
    delegate_ = delegate;
}
