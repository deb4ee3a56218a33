#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UIKit/UIActivityViewController.h"

class Movie;

// The share sheet of a movie (made by ShareUtil). Every view inside it takes the theme's separator
// colour as tint, and the copy row says what it copies: the movie's link.
class ShareUtilActivityViewController : public UIActivityViewController {
public:
    ShareUtilActivityViewController(std::vector<Value> activityItems, std::vector<UIActivityRef> applicationActivities);

    // The movie shared (any thread).
    std::shared_ptr<Movie> movie() const;
    void setMovie(std::shared_ptr<Movie> movie);

    // The system copy kind itself (compared by identity) reads "CopyToPasteboard"; the rest as usual.
    std::string _titleForActivity(const UIActivityType& type) const override;

private:
    mutable std::mutex movieMutex_;
    std::shared_ptr<Movie> movie_;
};
