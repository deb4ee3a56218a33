#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSUserActivity.h"

class QVPlayerItem;

inline constexpr char QVPlayerManifestCurrentItemDidChange[] = "QVPlayerManifestCurrentItemDidChange";
inline constexpr char QVPlayerManifestDidChange[] = "QVPlayerManifestDidChange";
inline constexpr char QVPlayerManifestTitleKey[] = "QVPlayerManifestTitle";
inline constexpr size_t QVPlayerManifestNotFound = static_cast<size_t>(-1);

// The engine's play queue: an index-addressed list of items with a current position, a title and a
// user activity advertising what plays. Subclasses supply the items (count, objectAtIndex), may
// load them (_load) and may name an activity type and rebuild themselves from an activity.
class QVPlayerManifest : public NSObject {
public:
    QVPlayerManifest();

    // Loads once: _load then `completion` on the player queue; a second call only completes.
    void load(std::function<void()> completion);
    virtual void _load() {}
    virtual size_t count() const;
    virtual std::shared_ptr<QVPlayerItem> objectAtIndex(size_t index) const;

    bool hasNext() const;
    void next();
    bool hasPrevious() const;
    void previous();
    size_t currentIndex() const;
    // An index outside the list (other than QVPlayerManifestNotFound) is refused: logged, nothing changes.
    void setCurrentIndex(size_t index);
    std::shared_ptr<QVPlayerItem> currentItem() const;
    void setCurrentItem(std::shared_ptr<QVPlayerItem> item);

    bool isLoaded() const;
    std::string title() const;
    void setTitle(std::string title);
    const dispatch_queue_t& queue() const { return queue_; }
    // nullptr when the class names no activity type.
    std::shared_ptr<NSUserActivity> activity();
    void postManifestDidChangeNotification();
    std::string description() const override;

    // The activity type's suffix; empty: no activity.
    virtual std::string activityTypeSuffix() const { return {}; }
    std::string activityType() const;

    // Restoration: a registered manifest per activity type stands for its class; restoring an
    // activity asks it for a new manifest built from the activity.
    // Registers `prototype` for its activity type (ignored when it has none); a later registration
    // for the same type replaces the earlier.
    static void registerManifestForRestoration(std::shared_ptr<const QVPlayerManifest> prototype);
    static std::vector<std::string> supportedActivityTypes();
    // A new manifest built from `activity`; nullptr here: classes that can be restored answer one.
    virtual std::shared_ptr<QVPlayerManifest> createManifestForActivity(const std::shared_ptr<NSUserActivity>& activity) const;
    // The manifest for the activity, its title taken from the activity when it carries one as a
    // string; nullptr for an unknown type or a class that builds none.
    static std::shared_ptr<QVPlayerManifest> restoreActivity(const std::shared_ptr<NSUserActivity>& activity);

private:
    mutable std::recursive_mutex mutex_;
    bool isLoaded_ = false;
    std::string title_;
    size_t currentIndex_ = QVPlayerManifestNotFound;
    std::shared_ptr<QVPlayerItem> currentItem_;
    std::shared_ptr<NSUserActivity> activity_;
    dispatch_queue_t queue_;
};
