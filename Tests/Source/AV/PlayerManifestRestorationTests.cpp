#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "AV/NowPlaying/Models/NSUserActivity+QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerManifest.h"
#include "Foundation/NSUserActivity.h"

namespace {

// A queue that can be restored: it remembers the item its activity named.
class RestorableQueue : public QVPlayerManifest {
public:
    explicit RestorableQueue(std::string suffix, std::string item = {}) : suffix_(std::move(suffix)), item_(std::move(item)) {}
    size_t count() const override { return 0; }
    std::shared_ptr<QVPlayerItem> objectAtIndex(size_t) const override { return nullptr; }
    std::string activityTypeSuffix() const override { return suffix_; }
    std::shared_ptr<QVPlayerManifest> createManifestForActivity(const std::shared_ptr<NSUserActivity>& activity) const override {
        return std::make_shared<RestorableQueue>(suffix_, NSUserActivity_QVAVPlayer::itemIdentifier(*activity));
    }
    const std::string& item() const { return item_; }

private:
    std::string suffix_;
    std::string item_;
};

// A queue with an activity type that cannot build itself from one.
class UnrestorableQueue : public RestorableQueue {
public:
    using RestorableQueue::RestorableQueue;
    std::shared_ptr<QVPlayerManifest> createManifestForActivity(const std::shared_ptr<NSUserActivity>& activity) const override {
        return QVPlayerManifest::createManifestForActivity(activity);
    }
};

}  // namespace

TEST(PlayerManifestRestoration, ARegisteredTypeIsRebuiltFromItsActivityWithItsTitle) {
    auto prototype = std::make_shared<RestorableQueue>("restoration-test");
    QVPlayerManifest::registerManifestForRestoration(prototype);
    const auto types = QVPlayerManifest::supportedActivityTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), prototype->activityType()), types.end());

    // The activity a playing queue advertises, as another device or a later launch receives it.
    auto playing = std::make_shared<RestorableQueue>("restoration-test");
    playing->setTitle("Trailers");
    auto activity = playing->activity();
    ASSERT_NE(activity, nullptr);
    EXPECT_TRUE(activity->isEligibleForBackground());
    EXPECT_EQ(activity->suggestedActionType(), 1);
    EXPECT_EQ(activity->contentUserAction(), NSUserActivityContentUserActionPlay);
    NSUserActivity_QVAVPlayer::setItemIdentifier(*activity, "movie-42");

    auto restored = std::dynamic_pointer_cast<RestorableQueue>(QVPlayerManifest::restoreActivity(activity));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->item(), "movie-42");
    EXPECT_EQ(restored->title(), "Trailers");

    // A title that is not a string is not taken.
    auto odd = std::make_shared<NSUserActivity>(prototype->activityType());
    odd->setValue_forKey(Value(7), QVPlayerManifestTitleKey);
    restored = std::dynamic_pointer_cast<RestorableQueue>(QVPlayerManifest::restoreActivity(odd));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->title(), "");
}

TEST(PlayerManifestRestoration, UnknownTypesAndClassesThatBuildNothingRestoreNothing) {
    EXPECT_EQ(QVPlayerManifest::restoreActivity(std::make_shared<NSUserActivity>("org.example.unknown")), nullptr);
    EXPECT_EQ(QVPlayerManifest::restoreActivity(nullptr), nullptr);

    // A class without an activity type is not registered.
    const auto before = QVPlayerManifest::supportedActivityTypes().size();
    QVPlayerManifest::registerManifestForRestoration(std::make_shared<RestorableQueue>(""));
    EXPECT_EQ(QVPlayerManifest::supportedActivityTypes().size(), before);

    // The base class builds nothing, so its type restores nothing.
    auto prototype = std::make_shared<UnrestorableQueue>("restoration-test-unbuildable");
    QVPlayerManifest::registerManifestForRestoration(prototype);
    EXPECT_EQ(QVPlayerManifest::restoreActivity(std::make_shared<NSUserActivity>(prototype->activityType())), nullptr);
}
