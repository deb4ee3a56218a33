#pragma once

#include <memory>
#include <string>

#include "Foundation/Value.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"

class RottenTomatoReview;

// One critic review as a speech bubble: the fresh or rotten icon beside the review's text, and under
// the bubble the critic's name and source and the review's date.
class RottenTomatoesCollectionViewCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "Cell";

    explicit RottenTomatoesCollectionViewCell(CGRect frame);

    const std::shared_ptr<RottenTomatoReview>& review() const { return review_; }
    // nullptr is ignored. Rebuilds the texts and the constraints.
    void setReview(std::shared_ptr<RottenTomatoReview> review);

    const std::shared_ptr<UIImageView>& ratingImage() const { return ratingImage_; }
    const std::shared_ptr<UILabel>& bodyLabel() const { return bodyLabel_; }
    const std::shared_ptr<UILabel>& authorLabel() const { return authorLabel_; }
    const std::shared_ptr<UILabel>& dateLabel() const { return dateLabel_; }

    // The review's text: system 12, grey, lines at least 16 points high.
    static std::shared_ptr<NSAttributedString> attributedTextForReview(const RottenTomatoReview* review);
    // "Name, Source" with the source in italics.
    std::shared_ptr<NSAttributedString> attributedTextForAuthor() const;
    // The review's date in the medium style.
    std::string formattedTextForDate() const;
    // The cell's height at a width: the text laid out 55 points narrower, plus 11 above and 32 below
    // it (43 without a text).
    static CGFloat heightForWidth_withReview(CGFloat width, const RottenTomatoReview* review);

    void updateLayout(bool);
    void layoutSubviews() override;

private:
    void addConstraintWithFormat(const std::string& format);

    std::shared_ptr<RottenTomatoReview> review_;
    std::shared_ptr<UIImageView> ratingImage_;
    std::shared_ptr<UILabel> bodyLabel_, authorLabel_, dateLabel_;
    CGFloat laidOutWidth_ = -1;
};
