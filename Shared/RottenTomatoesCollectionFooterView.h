#pragma once

#include <memory>

#include "PJRightSideButton.h"
#include "UIKit/UICollectionViewCell.h"

class Movie;

// The reviews' footer: a "read more" button with a chevron that opens the review site's page of the
// movie, centred 10 points below the last review.
class RottenTomatoesCollectionFooterView : public UICollectionReusableView {
public:
    static constexpr const char* kReuseIdentifier = "FooterViewIdentifier";

    explicit RottenTomatoesCollectionFooterView(CGRect frame);

    const std::shared_ptr<Movie>& movie() const { return movie_; }
    // nullptr is ignored.
    void setMovie(std::shared_ptr<Movie> movie);
    const std::shared_ptr<PJRightSideButton>& readMoreButton() const { return readMoreButton_; }

    // Opens the movie's page on the review site.
    void readMoreTapped();
    void layoutSubviews() override;

private:
    std::shared_ptr<Movie> movie_;
    std::shared_ptr<PJRightSideButton> readMoreButton_;
};
