#pragma once

// Grand Central Dispatch on std::thread: the platform's C names kept as free functions so that code
// written against them reads the same here.
//
// - One process-wide worker pool, sized to the hardware, runs every global and private queue. Its four
//   priority bands are served highest first. A worker that blocks in a dispatch wait (group, semaphore,
//   sync) lets the pool start a stand-in thread, so waiting inside a block cannot starve the pool.
// - Private serial queues run one block at a time, in order, on the pool (or on their target queue).
// - The main queue runs only when the main thread runs its run loop (NSRunLoop).
// - Times are nanoseconds on MonotonicClock (the system's monotonic clock, which tests may move
//   forward to fire long timers at once); changing NSDate's clock does not move them.
// - dispatch_sync onto a queue the calling thread is already running (the main queue from the main
//   thread, a serial queue from one of its own blocks) runs the block inline. The platform deadlocks
//   there; running inline keeps the order guarantees that matter and turns a hang into working code.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

using dispatch_block_t = std::function<void()>;
using dispatch_time_t = uint64_t;

inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
inline constexpr uint64_t NSEC_PER_SEC = 1000000000ull;
inline constexpr uint64_t NSEC_PER_MSEC = 1000000ull;
inline constexpr uint64_t NSEC_PER_USEC = 1000ull;
inline constexpr uint64_t USEC_PER_SEC = 1000000ull;

inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;

// `when` is DISPATCH_TIME_NOW or an earlier dispatch_time; delta in nanoseconds (may be negative).
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
// A wall-clock deadline. It is turned into a monotonic one when made: later changes of the system
// clock do not move it. A null `when` means now.
struct timespec;
dispatch_time_t dispatch_walltime(const struct timespec* when, int64_t delta);

// ---- Queues ----------------------------------------------------------------------------------------

class DispatchQueue;
using dispatch_queue_t = std::shared_ptr<DispatchQueue>;

struct dispatch_queue_attr_s;
using dispatch_queue_attr_t = const dispatch_queue_attr_s*;
extern const dispatch_queue_attr_s dispatch_queue_attr_concurrent_storage;
inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_SERIAL = nullptr;
inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_CONCURRENT = &dispatch_queue_attr_concurrent_storage;

dispatch_queue_t dispatch_get_main_queue();
// priority: one of DISPATCH_QUEUE_PRIORITY_*; any other value counts as the nearest band. flags: 0.
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags);
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
// The label given at creation ("" when none); the global queues and the main queue have the
// labels "main-thread" and "global.<band>". A null queue means the current one.
const char* dispatch_queue_get_label(const dispatch_queue_t& queue);
// Makes `queue` run its blocks on `target` (a private queue's blocks still run one at a time).
// Only for private queues, before they get their first block. dispatch_sync onto such a queue waits
// for the queue itself, not for its target: the block may overlap a block of a serial target.
void dispatch_set_target_queue(const dispatch_queue_t& queue, dispatch_queue_t target);

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
// Runs the block on the calling thread once the queue lets it (see the header comment for the
// inline case). A worker blocked here is replaced in the pool meanwhile.
void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block);
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block);
// Runs block(i) for i in [0, iterations) on the queue's pool and returns when all have run.
void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block);

// The queue whose block the calling thread is running: the innermost one when private queues
// target each other. On the main thread outside any block: the main queue. Elsewhere: nullptr.
dispatch_queue_t dispatch_get_current_queue();
// Per-queue values looked up from the current queue along its targets.
void dispatch_queue_set_specific(const dispatch_queue_t& queue, const void* key, void* context);
void* dispatch_queue_get_specific(const dispatch_queue_t& queue, const void* key);
void* dispatch_get_specific(const void* key);

// ---- Groups ----------------------------------------------------------------------------------------

class DispatchGroup;
using dispatch_group_t = std::shared_ptr<DispatchGroup>;

dispatch_group_t dispatch_group_create();
void dispatch_group_enter(const dispatch_group_t& group);
void dispatch_group_leave(const dispatch_group_t& group);
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
// Submits the block to the queue once the group is empty (at once when it already is).
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
// 0 when the group emptied before the deadline, non-zero on time-out.
long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout);

// ---- Semaphores ------------------------------------------------------------------------------------

class DispatchSemaphore;
using dispatch_semaphore_t = std::shared_ptr<DispatchSemaphore>;

// A negative value answers nullptr, as on the platform.
dispatch_semaphore_t dispatch_semaphore_create(long value);
// 0 when the semaphore was taken before the deadline, non-zero on time-out.
long dispatch_semaphore_wait(const dispatch_semaphore_t& semaphore, dispatch_time_t timeout);
// Non-zero when a waiting thread was woken.
long dispatch_semaphore_signal(const dispatch_semaphore_t& semaphore);

// ---- Sources (timers, file-system nodes) -----------------------------------------------------------

class DispatchSource;
using dispatch_source_t = std::shared_ptr<DispatchSource>;

enum class dispatch_source_type_t { timer, vnode };
inline constexpr dispatch_source_type_t DISPATCH_SOURCE_TYPE_TIMER = dispatch_source_type_t::timer;
inline constexpr dispatch_source_type_t DISPATCH_SOURCE_TYPE_VNODE = dispatch_source_type_t::vnode;

// Events of a vnode source (its mask, and the bits of dispatch_source_get_data).
inline constexpr unsigned long DISPATCH_VNODE_DELETE = 0x1;  // the node lost its last link
inline constexpr unsigned long DISPATCH_VNODE_WRITE = 0x2;   // contents changed (a directory: its entries)
inline constexpr unsigned long DISPATCH_VNODE_EXTEND = 0x4;  // a write made the file larger
inline constexpr unsigned long DISPATCH_VNODE_ATTRIB = 0x8;  // metadata changed
inline constexpr unsigned long DISPATCH_VNODE_LINK = 0x10;   // the link count changed
inline constexpr unsigned long DISPATCH_VNODE_RENAME = 0x20; // the node was moved
inline constexpr unsigned long DISPATCH_VNODE_REVOKE = 0x40; // its file system was unmounted

// A source starts suspended: set its timer and handler, then dispatch_resume it. While resumed and
// not cancelled the system keeps it alive, as the platform does.
//
// A vnode source watches the node an open descriptor (`handle`) refers to (a descriptor opened with
// O_PATH | O_NOFOLLOW on a symbolic link watches the link itself) for the events of `mask`. It is
// built on inotify: one inotify descriptor and one reader thread for the process, one watch per
// node shared by every source on that node. Events come as they happen from creation on and are
// merged (or-ed) while the handler waits to run; a suspended source keeps them until resumed. When
// the kernel's event queue overflowed, every source hears a write. A directory hears a write when
// its entries change (not when a file inside it is written).
//
// The descriptor stays the caller's, and the source needs it only while it is made: the watch holds
// the node itself. Close it once the source is made when the node's removal matters: the kernel
// tells of a deletion only when nothing holds the node open, so while the descriptor stays open a
// removed directory says nothing and a removed file is noticed through its link count (DELETE once
// it has no link left). While it stays open it also lets the source tell EXTEND, ATTRIB and LINK.
// Answers nullptr, with errno set, when the node cannot be watched (a bad descriptor; ENOSPC at the
// user's watch limit).
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle, unsigned long mask,
                                         dispatch_queue_t queue);
uintptr_t dispatch_source_get_handle(const dispatch_source_t& source);
unsigned long dispatch_source_get_mask(const dispatch_source_t& source);
// First firing at `start`, then every `interval` nanoseconds; an interval of DISPATCH_TIME_FOREVER or
// 0 fires once. Leeway is ignored (timers fire as close to their time as the queue allows). Firings
// that come while the handler is still queued are merged into one call (see get_data).
void dispatch_source_set_timer(const dispatch_source_t& source, dispatch_time_t start, uint64_t interval,
                               uint64_t leeway);
void dispatch_source_set_event_handler(const dispatch_source_t& source, dispatch_block_t handler);
void dispatch_source_set_cancel_handler(const dispatch_source_t& source, dispatch_block_t handler);
// Stops further firings; a handler already running finishes; the cancel handler then runs on the queue.
void dispatch_source_cancel(const dispatch_source_t& source);
long dispatch_source_testcancel(const dispatch_source_t& source);
// Inside the event handler: the number of firings merged into this call (timers), or the events
// merged into it (vnode sources).
unsigned long dispatch_source_get_data(const dispatch_source_t& source);
void dispatch_resume(const dispatch_source_t& source);
void dispatch_suspend(const dispatch_source_t& source);

// ---- Once ------------------------------------------------------------------------------------------

using dispatch_once_t = std::once_flag;

template <class F>
void dispatch_once(dispatch_once_t* predicate, F&& block) {
    std::call_once(*predicate, std::forward<F>(block));
}
