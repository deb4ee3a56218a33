/*
 * Assembles each action from a title key, a condition that decides whether it is offered and a
 * block that runs when it is picked. The blocks capture no movie and ask the controller for it on
 * each run, so the condition and the action see the movie's state at that moment. The two
 * favourite entries share one helper and differ in the expected state and in the store method they
 * call.
 */
#include "MovieActionFactory.h"

#include "Actions/QVActionController.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSBundle.h"
#include "Movie.h"
#include "MovieManager.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "PJPlayerController.h"

OBJC_REGISTER_CLASS(GenericActionFactory, NSObject);
OBJC_REGISTER_CLASS(MovieActionFactory, GenericActionFactory);

namespace {

std::shared_ptr<MovieSummary> movieOf(QVActionController& controller) { return controller.actionObjectAs<MovieSummary>(); }

QVActionRef make(const char* titleKey, QVAction::ConditionBlock condition, QVAction::ActionBlock action) {
    auto entry = QVAction::actionWithTitle_icon(NSLocalizedString(titleKey), nullptr);
    entry->setConditionBlock(std::move(condition));
    entry->setActionBlock(std::move(action));
    return entry;
}

// Offered while the movie's favourite state is `whenFavorite`; changes the store for its uid (a
// movie without one leaves the store alone).
QVActionRef favoriteChange(const char* titleKey, bool whenFavorite, bool (FavoritesKVSManager::*change)(std::string_view, NSError*)) {
    // Both blocks capture by value, since they outlive this call. With no movie the condition is
    // false, whichever state is wanted.
    return make(
        titleKey,
        [whenFavorite](QVActionController& controller) {
            auto movie = movieOf(controller);
            return movie && movie->isFavorite() == whenFavorite;
        },
        [change](QVActionController& controller, const std::shared_ptr<NSObject>&) {
            auto movie = movieOf(controller);
            // `change` is a member pointer applied to the shared store, so this one line either
            // adds or removes the uid.
            if (movie && movie->uid() && !movie->uid()->empty()) (*FavoritesKVSManager::sharedInstance().*change)(*movie->uid(), nullptr);
        });
}

}  // namespace

QVActionRef MovieActionFactory::playTrailer() {
    return make(
        "PlayTrailer", [](QVActionController&) { return true; },
        [](QVActionController& controller, const std::shared_ptr<NSObject>&) {
            auto movie = movieOf(controller);
            if (!movie) return;
            // The sheet holds a summary, while trailers belong to Movie, hence the fetch. The
            // completion captures nothing and so does not depend on the sheet still being there.
            MovieManager::fetchMovieWithId_completion(movie->uid(), [](std::shared_ptr<Movie> fetched) {
                PJPlayerController::sharedInstance()->playLatestTrailerForMovie(fetched);
            });
        });
}

QVActionRef MovieActionFactory::showtimes() {
    return make(
        "Showtimes",
        [](QVActionController& controller) {
            auto movie = movieOf(controller);
            return movie && movie->isInTheaters();
        },
        [](QVActionController&, const std::shared_ptr<NSObject>&) {});
}

QVActionRef MovieActionFactory::addToFavorites() {
    // The flag is the state in which the entry is offered: false here, true for removal.
    return favoriteChange("AddToFavorites", false, &FavoritesKVSManager::addFavoriteMovie);
}

QVActionRef MovieActionFactory::removeFromFavorites() {
    return favoriteChange("RemoveFromFavorites", true, &FavoritesKVSManager::removeFavoriteMovie);
}
