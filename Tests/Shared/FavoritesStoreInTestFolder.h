#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "FavoritesKVSManager.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSUbiquitySettings.h"
#include "Support/RunLoopTestSupport.h"

// Moves the favourites store of the process into the store folder of the test's application
// directories (make the test's TemporaryDirectory first) and empties it. The store is made once per
// process, in the folder of whichever code made it first (another test's, or with none set the
// user's own, where other programs such as a tour write favourites), and keeps its favourites from
// test to test. Answers once the listeners have heard every removal, so none of those notices reaches
// the test's own listeners.
inline std::shared_ptr<FavoritesKVSManager> favoritesStoreInTestFolder() {
    auto favorites = FavoritesKVSManager::sharedInstance();
    favorites->keyStore()->switchToDirectory(NSUbiquitySettings::storeDirectory());
    auto movieNotices = std::make_shared<std::atomic<int>>(0);
    auto theaterNotices = std::make_shared<std::atomic<int>>(0);
    auto movieListener = favorites->addFavoriteMovieChangeListener([movieNotices](const auto&) { ++*movieNotices; });
    auto theaterListener = favorites->addFavoriteTheaterChangeListener([theaterNotices](const auto&) { ++*theaterNotices; });
    int movies = 0, theaters = 0;
    for (const auto& entry : favorites->favoriteMovies()) {
        favorites->removeFavoriteMovie(entry.first);
        ++movies;
    }
    for (const auto& entry : favorites->favoriteTheaters()) {
        favorites->removeFavoriteTheater(entry.first);
        ++theaters;
    }
    EXPECT_TRUE(runMainLoopUntil([&] { return *movieNotices >= movies && *theaterNotices >= theaters; }, 30));
    favorites->removeFavoriteMovieChangeListener(movieListener);
    favorites->removeFavoriteTheaterChangeListener(theaterListener);
    return favorites;
}
