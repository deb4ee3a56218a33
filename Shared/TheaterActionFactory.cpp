/*
 * Makes the two favourite entries of a theater's action sheet through one helper; they differ only
 * in title, in the favourite state they need and in the FavoritesKVSManager method they run. The
 * theater is not captured: both blocks read it from the controller when they are called, so the
 * entries hold no theater of their own.
 */
#include "TheaterActionFactory.h"

#include "Actions/QVActionController.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"

OBJC_REGISTER_CLASS(TheaterActionFactory, GenericActionFactory);

namespace {

QVActionRef makeTheaterAction(const char* titleKey, bool whenFavorite, bool (FavoritesKVSManager::*change)(std::string_view, NSError*)) {
    auto entry = QVAction::actionWithTitle_icon(NSLocalizedString(titleKey), nullptr);
    entry->setConditionBlock([whenFavorite](QVActionController& controller) {
        auto theater = controller.actionObjectAs<Theater>();
        return theater && theater->isFavorite() == whenFavorite;
    });
    entry->setActionBlock([change](QVActionController& controller, const std::shared_ptr<NSObject>&) {
        auto theater = controller.actionObjectAs<Theater>();
        // `change` is a pointer to member, hence the `.*` call on the shared manager. A theater
        // without an id is left alone, and the null error argument means no failure detail is
        // collected.
        if (theater && !theater->uid().empty()) (*FavoritesKVSManager::sharedInstance().*change)(theater->uid(), nullptr);
    });
    return entry;
}

}  // namespace

QVActionRef TheaterActionFactory::addToFavorites() {
    return makeTheaterAction("AddToFavorites", false, &FavoritesKVSManager::addFavoriteTheater);
}

QVActionRef TheaterActionFactory::removeFromFavorites() {
    return makeTheaterAction("RemoveFromFavorites", true, &FavoritesKVSManager::removeFavoriteTheater);
}
