#pragma once

#include <memory>
#include <string>

#include "UIKit/NSAttributedString.h"
#include "UIKit/UIButton.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UILabel.h"

class Movie;

// The reviews' header: the large score icon (a tap opens the review site's page of the movie), the
// percentage over "top critics", and the summary of the average rating and the counts.
class RottenTomatoesCollectionHeaderView : public UICollectionReusableView {
public:
    static constexpr const char* kReuseIdentifier = "HeaderViewIdentifier";

    explicit RottenTomatoesCollectionHeaderView(CGRect frame);

    const std::shared_ptr<Movie>& movie() const { return movie_; }
    // nullptr is ignored. Rebuilds the icon, texts and constraints.
    void setMovie(std::shared_ptr<Movie> movie);

    const std::shared_ptr<UIButton>& ratingImageButton() const { return ratingImageButton_; }
    const std::shared_ptr<UILabel>& scoreLabel() const { return scoreLabel_; }
    const std::shared_ptr<UILabel>& ratingSummaryLabel() const { return ratingSummaryLabel_; }

    std::shared_ptr<NSAttributedString> attributedTextForScore() const;
    std::shared_ptr<NSAttributedString> attributedTextForRatingSummary() const;
    // 30 on a tablet, 25 on a phone.
    static CGFloat ratingImageLeftMargin();

    void updateLayout(bool);
    // Opens the movie's page on the review site.
    void imageButtonTapped();

private:
    void addConstraintWithFormat(const std::string& format);

    std::shared_ptr<Movie> movie_;
    std::shared_ptr<UIButton> ratingImageButton_;
    std::shared_ptr<UILabel> scoreLabel_, ratingSummaryLabel_;
};
