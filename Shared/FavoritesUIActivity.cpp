/*
 * Runs a subclass's favourite change away from the caller's thread: performActivity checks the
 * uid, queues changeFavorite with the shared manager, and reports the finish from that same worker
 * thread.
 */
#include "FavoritesUIActivity.h"

#include "Dispatch/Dispatch.h"
#include "FavoritesKVSManager.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(FavoritesUIActivity, UIActivity);

std::shared_ptr<UIImage> FavoritesUIActivity::activityImage() const { return UIImage::imageNamed("UIFavorites"); }

bool FavoritesUIActivity::canPerformWithActivityItems(const std::vector<Value>&) { return true; }

void FavoritesUIActivity::performActivity() {
    const auto uid = movieData_ ? movieData_->uid() : std::nullopt;
    if (!uid || uid->empty()) {
        activityDidFinish(false);
        return;
    }
    // The block keeps the activity until the change has run: only then is the share finished.
    auto self = std::static_pointer_cast<FavoritesUIActivity>(shared_from_this());
    // The uid is captured by value, so a later setMovieData cannot change which movie this run
    // affects.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [self, uid = *uid] {
        self->changeFavorite(*FavoritesKVSManager::sharedInstance(), uid);
        self->activityDidFinish(true);
    });
}
