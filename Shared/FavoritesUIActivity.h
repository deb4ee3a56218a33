#pragma once

#include <memory>
#include <string>
#include <vector>

#include "RetrieverInterface.h"
#include "UIKit/UIActivity.h"

class FavoritesKVSManager;
class Movie;

// The share sheet's own activity that changes whether the movie is a favourite (subclasses add or
// remove). It has no screen: choosing it closes the sheet, the change runs on the default-priority
// global queue, and the activity reports finished once the change has run (not completed when there
// is no movie uid to change).
class FavoritesUIActivity : public UIActivity, public RetrieverInterface {
public:
    const std::shared_ptr<Movie>& movieData() const { return movieData_; }
    void setMovieData(std::shared_ptr<Movie> movie) { movieData_ = std::move(movie); }

    // "UIFavorites".
    std::shared_ptr<UIImage> activityImage() const override;
    bool canPerformWithActivityItems(const std::vector<Value>& items) override;
    void performActivity() override;

protected:
    // The change itself, on the worker.
    virtual void changeFavorite(FavoritesKVSManager& favorites, const std::string& uid) = 0;

private:
    std::shared_ptr<Movie> movieData_;
};
