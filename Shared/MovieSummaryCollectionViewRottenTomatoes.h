#pragma once

#include <memory>

#include "AsynchronousImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

class MovieSummary;

// The critics-score badge of a movie cell: the percentage and the fresh, rotten or certified icon.
// Made with its natural size at the origin.
class MovieSummaryCollectionViewRottenTomatoes : public UIView {
public:
    const std::shared_ptr<UILabel>& percentage() const { return percentage_; }
    const std::shared_ptr<AsynchronousImageView>& image() const { return image_; }

    // The percentage text and the icon of the summary's critics score.
    virtual void setMovieSummary(const std::shared_ptr<MovieSummary>& summary);

protected:
    explicit MovieSummaryCollectionViewRottenTomatoes(CGRect frame);

    std::shared_ptr<UILabel> percentage_;
    std::shared_ptr<AsynchronousImageView> image_;
};

// 40 x 12: the percentage right-aligned beside a 10-point icon.
class MovieSummaryCollectionViewRottenTomatoes_iOS : public MovieSummaryCollectionViewRottenTomatoes {
public:
    MovieSummaryCollectionViewRottenTomatoes_iOS();
    CGSize intrinsicContentSize() const override { return {40, 12}; }
    CGSize sizeThatFits(CGSize) const override { return {40, 12}; }
};

// 66 x 20, for the large rows: the icon at its own size, the percentage left-aligned after it.
class MovieSummaryCollectionViewRottenTomatoes_Orbelle : public MovieSummaryCollectionViewRottenTomatoes {
public:
    MovieSummaryCollectionViewRottenTomatoes_Orbelle();
    CGSize intrinsicContentSize() const override { return {66, 20}; }
    CGSize sizeThatFits(CGSize) const override { return {66, 20}; }
    void setMovieSummary(const std::shared_ptr<MovieSummary>& summary) override;
    void layoutSubviews() override;
};
