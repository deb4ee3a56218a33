#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIApplication.h"

// Caches that live as long as the process (kept images, fonts, text measurements, a map's labels)
// give their memory back when the platform warns that memory is short: each registers how it empties
// itself, once, and every UIApplicationDidReceiveMemoryWarningNotification runs it, on the thread that
// posts the warning. An emptied cache refills as it is used.
class UIMemoryWarning {
public:
    static void onWarning(std::function<void()> empty) {
        // The centre keeps a block observer until it is removed, and this one never is: the caches it
        // empties live as long as the process.
        NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
            UIApplicationDidReceiveMemoryWarningNotification, nullptr, nullptr,
            [empty = std::move(empty)](const NSNotification&) { empty(); });
    }

    // Contents (a map, a table) behind their lock, never destroyed, put back to a default-made value
    // on every warning; what they held is released outside the lock.
    template <typename Contents>
    struct Kept {
        std::mutex mutex;
        Contents contents;
    };
    // A new such cache, for a function's static reference: `static auto& kept = UIMemoryWarning::kept<Map>();`
    template <typename Contents>
    static Kept<Contents>& kept() {
        auto* made = new Kept<Contents>();
        onWarning([made] {
            Contents dropped;
            std::lock_guard lock(made->mutex);
            std::swap(dropped, made->contents);
        });
        return *made;
    }
};
