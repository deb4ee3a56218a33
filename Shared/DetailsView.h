#pragma once

#include <memory>
#include <string>

#include "DetailsViewDelegate.h"
#include "RottenTomatoesButtonDelegate.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"
#include "Views/QVExpandingLabel.h"

class FullDetails;
class Movie;

// The details section of a movie page, laid out once when it is made: the title with its rating
// glyph and critics badge, the synopsis (five lines and "more" on a phone, whole on a tablet), the
// trailer and gallery strips, and the information rows. The view sizes its own height to its content
// and grows when the synopsis expands (its owner watches its frame). Main thread only.
//
// Layout: with W the frame's width, the content is F = W - 30 wide from x = 15; the information
// values are W - 115 wide; each block starts 15 points below the previous one.
class DetailsView : public UIView, public RottenTomatoesButtonDelegate, public QVExpandingLabelDelegate {
public:
    // Builds everything for the frame's width and takes the content's height.
    static std::shared_ptr<DetailsView> initWithFrame_withMovie(CGRect frame, const std::shared_ptr<Movie>& movie);
    explicit DetailsView(CGRect frame);

    CGFloat descriptionHeight() const { return descriptionHeight_; }
    const std::shared_ptr<Movie>& movie() const { return movie_; }
    void setMovie(std::shared_ptr<Movie> movie) { movie_ = std::move(movie); }
    const std::shared_ptr<FullDetails>& details() const { return details_; }
    void setDetails(std::shared_ptr<FullDetails> details) { details_ = std::move(details); }
    std::shared_ptr<DetailsViewDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<DetailsViewDelegate>& delegate) { delegate_ = delegate; }

    // The view's bottom plus 15 (15 for none).
    static CGFloat nextYOffestAfterView(const UIView* view);
    // A hairline from x = 15 to the view's right edge, 15 points below `after`; not added.
    std::shared_ptr<UIView> createSeparator(const UIView* after) const;
    // Clear labels: a white system-18 header, a bold grey right-aligned 12-point heading, a 12-point value.
    static std::shared_ptr<UILabel> createHeader_withFrame(const std::string& text, CGRect frame);
    static std::shared_ptr<UILabel> createTextHeading_withFrame(const std::string& text, CGRect frame);
    static std::shared_ptr<UILabel> createTextLabel_withFrame(const std::string& text, CGRect frame);

    // Opens the movie's website.
    void openWebsite();
    void rottenTomatoButtonClicked() override;
    // The synopsis expanded: the view grows by the difference and everything below it moves down.
    void expandingLabelShouldExpand(QVExpandingLabel* label) override;

    // The parts, for the owner's layout and tests.
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<QVExpandingLabel>& synopsisLabel() const { return synopsis_; }
    const std::shared_ptr<UIView>& ratingGlyph() const { return glyph_; }
    const std::shared_ptr<UIView>& criticsButton() const { return criticsButton_; }
    const std::shared_ptr<UIView>& informationTable() const { return table_; }
    // The website's button, or nullptr when the movie has no website.
    const std::shared_ptr<UIButton>& websiteButton() const { return websiteButton_; }

private:
    void build();
    void addInformation(UIView* after);

    CGFloat descriptionHeight_ = 0;
    std::shared_ptr<Movie> movie_;
    std::shared_ptr<FullDetails> details_;
    std::weak_ptr<DetailsViewDelegate> delegate_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<QVExpandingLabel> synopsis_;
    std::shared_ptr<UIView> glyph_, criticsButton_, table_;
    std::shared_ptr<UIButton> websiteButton_;
};
