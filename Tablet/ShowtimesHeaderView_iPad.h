#pragma once

#include <memory>

#include "AsynchronousImageView.h"
#include "AsynchronousImageViewDelegate.h"
#include "Views/QVExpandingLabel.h"
#include "RetrieverInterface.h"
#include "RottenTomatoesButton.h"
#include "RottenTomatoesButtonDelegate.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"

class Movie;
class MovieSummary;
class ShowtimesView;
class UINavigationController;

// The movie over its showtimes in the tablet's In Theaters movie pane: the latest trailer's still
// with a play button (shown once the still has faded in), the title (opens the movie page), the
// rating glyph, the critics badge when the movie has a score, and the synopsis in three lines with
// a more button. It starts from the listed summary and fetches the full movie once. Never lower
// than kMinimumHeight. Make it with create(). Main thread only.
class ShowtimesHeaderView_iPad : public UIView,
                                 public RetrieverInterface,
                                 public AsynchronousImageViewDelegate,
                                 public QVExpandingLabelDelegate,
                                 public RottenTomatoesButtonDelegate {
public:
    static std::shared_ptr<ShowtimesHeaderView_iPad> create(std::shared_ptr<MovieSummary> summary);
    explicit ShowtimesHeaderView_iPad(std::shared_ptr<MovieSummary> summary);
    ~ShowtimesHeaderView_iPad() override;

    const std::shared_ptr<MovieSummary>& summary() const { return summary_; }
    const std::shared_ptr<Movie>& movie() const { return movie_; }
    std::shared_ptr<ShowtimesView> showtimesView() const { return showtimesView_.lock(); }
    void setShowtimesView(const std::shared_ptr<ShowtimesView>& view) { showtimesView_ = view; }
    std::shared_ptr<UINavigationController> navController() const { return navController_.lock(); }
    void setNavController(const std::shared_ptr<UINavigationController>& navigation) { navController_ = navigation; }
    const std::shared_ptr<AsynchronousImageView>& trailerImage() const { return trailerImage_; }
    const std::shared_ptr<UIButton>& trailerButton() const { return trailerButton_; }
    const std::shared_ptr<UIButton>& titleButton() const { return titleButton_; }
    const std::shared_ptr<UIImageView>& ratingImage() const { return ratingImage_; }
    const std::shared_ptr<QVExpandingLabel>& descriptionLabel() const { return descriptionLabel_; }
    const std::shared_ptr<RottenTomatoesButton>& rtButton() const { return rtButton_; }

    // Places everything for the current width and sets the header's own height.
    void updateLayout();
    void renderMovie();
    void playTrailer();
    void navigateToMovie();

    void layoutSubviews() override;
    void retrieved(const NSNotification& notification) override;
    void performAnimationForView(const std::shared_ptr<AsynchronousImageView>& view) override;
    void expandingLabelShouldExpand(QVExpandingLabel* label) override;
    void rottenTomatoButtonClicked() override;

    static constexpr CGFloat kMinimumHeight = 109;

private:
    std::shared_ptr<MovieSummary> summary_;
    std::shared_ptr<Movie> movie_;
    std::weak_ptr<ShowtimesView> showtimesView_;
    std::weak_ptr<UINavigationController> navController_;
    std::shared_ptr<AsynchronousImageView> trailerImage_;
    std::shared_ptr<UIButton> trailerButton_;
    std::shared_ptr<UIButton> titleButton_;
    std::shared_ptr<UIImageView> ratingImage_;
    std::shared_ptr<QVExpandingLabel> descriptionLabel_;
    std::shared_ptr<RottenTomatoesButton> rtButton_;
};
