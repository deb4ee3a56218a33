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

std::string localized(const char* key) { return NSBundle::mainBundle()->localizedStringForKey_value_table(key, "", ""); }

std::shared_ptr<MovieSummary> movieOf(QVActionController& controller) { return controller.actionObjectAs<MovieSummary>(); }

QVActionRef make(const char* titleKey, QVAction::ConditionBlock condition, QVAction::ActionBlock action) {
    auto entry = QVAction::actionWithTitle_icon(localized(titleKey), nullptr);
    entry->setConditionBlock(std::move(condition));
    entry->setActionBlock(std::move(action));
    return entry;
}

// The favourites store is asked about the uid only when there is one.
void withUid(QVActionController& controller, const std::function<void(const std::string&)>& work) {
    auto movie = movieOf(controller);
    if (movie && movie->uid() && !movie->uid()->empty()) work(*movie->uid());
}

}  // namespace

QVActionRef MovieActionFactory::playTrailer() {
    return make(
        "PlayTrailer", [](QVActionController&) { return true; },
        [](QVActionController& controller, const std::shared_ptr<NSObject>&) {
            auto movie = movieOf(controller);
            if (!movie) return;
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
    return make(
        "AddToFavorites",
        [](QVActionController& controller) {
            auto movie = movieOf(controller);
            return movie && !movie->isFavorite();
        },
        [](QVActionController& controller, const std::shared_ptr<NSObject>&) {
            withUid(controller, [](const std::string& uid) { FavoritesKVSManager::sharedInstance()->addFavoriteMovie(uid); });
        });
}

QVActionRef MovieActionFactory::removeFromFavorites() {
    return make(
        "RemoveFromFavorites",
        [](QVActionController& controller) {
            auto movie = movieOf(controller);
            return movie && movie->isFavorite();
        },
        [](QVActionController& controller, const std::shared_ptr<NSObject>&) {
            withUid(controller, [](const std::string& uid) { FavoritesKVSManager::sharedInstance()->removeFavoriteMovie(uid); });
        });
}
