#pragma once

#include <memory>
#include <vector>

#include "MovieShowtimesCoordinator.h"
#include "MovieShowtimesView.h"
#include "MovieShowtimesViewDelegate.h"
#include "MovieSummaryCollectionViewTypes.h"
#include "TheaterDirectionsLabel.h"
#include "TheaterTitleLabel.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITableViewCellLayoutManager.h"

class MovieShowtimeListItem;
class MovieSummary;
class MovieSummarySwooshCollectionView;
class Theater;

// The row of one theater: its name with the favourite star over the distance and travel time,
// and a chevron on the phone. Always 62 points high. Main thread only.
class TheaterTableViewCell : public UITableViewCell {
public:
    // The style is always the subtitle style, whatever is asked for.
    TheaterTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

    const std::shared_ptr<Theater>& theater() const { return theater_; }
    void setTheater(std::shared_ptr<Theater> theater);
    const std::shared_ptr<TheaterTitleLabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<TheaterDirectionsLabel>& directionsLabel() const { return directionsLabel_; }
    // The phone's chevron; nullptr on other devices.
    const std::shared_ptr<UIImageView>& accessoryImageView() const { return accessoryImageView_; }

    static CGFloat heightForTheater(const Theater* theater);
    static constexpr CGFloat kHeight = 62;
    virtual UIColorRef defaultColorForTitleLabel() const;

    void prepareForReuse() override;
    void layoutSubviews() override;
    void setEditing_animated(bool editing, bool animated) override;

private:
    std::shared_ptr<Theater> theater_;
    std::shared_ptr<TheaterTitleLabel> titleLabel_;
    std::shared_ptr<TheaterDirectionsLabel> directionsLabel_;
    std::shared_ptr<UIImageView> accessoryImageView_;
};

class TheaterTableViewCellWithShowtimes;

// Hears a showtimes row open or close and its add-to-calendar link.
class TheaterTableViewCellWithShowtimesDelegate {
public:
    virtual ~TheaterTableViewCellWithShowtimesDelegate() = default;
    virtual void showtimesDisclosedForCell(TheaterTableViewCellWithShowtimes& cell) = 0;
    virtual void showtimeAddToCalendarTapped(MovieShowtimeListItem& item) = 0;
};

// A theater row with one movie's showtime timeline under it.
class TheaterTableViewCellWithShowtimes : public TheaterTableViewCell, public MovieShowtimesViewDelegate {
public:
    using TheaterTableViewCell::TheaterTableViewCell;

    void setTheater_coordinator(std::shared_ptr<Theater> theater, MovieShowtimesCoordinatorRef coordinator);
    static CGFloat heightForTheater_withViewWidth_disclosed(const Theater& theater, CGFloat width, bool disclosed);
    const std::shared_ptr<MovieShowtimesView>& showtimes() const { return showtimes_; }
    bool disclosed() const { return disclosed_; }
    void setDisclosed(bool disclosed);
    std::shared_ptr<TheaterTableViewCellWithShowtimesDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TheaterTableViewCellWithShowtimesDelegate> d) { delegate_ = std::move(d); }
    CGRect rectForShowtime(const Showtime& showtime) const;
    UIColorRef defaultColorForTitleLabel() const override;

    void layoutSubviews() override;
    void prepareForReuse() override;
    void showtimesViewDisclosed(MovieShowtimesView& view) override;
    void showtimeAddToCalendarTapped(MovieShowtimeListItem& item) override;

private:
    std::shared_ptr<MovieShowtimesView> showtimes_;
    bool disclosed_ = false;
    std::weak_ptr<TheaterTableViewCellWithShowtimesDelegate> delegate_;
};

// A theater row with a strip of the movies it shows under it.
class TheaterTableViewCellWithMovieSwoosh : public TheaterTableViewCell {
public:
    TheaterTableViewCellWithMovieSwoosh(UITableViewCellStyle style, std::string reuseIdentifier);

    const std::shared_ptr<MovieSummarySwooshCollectionView>& swoosh() const { return swoosh_; }
    // An empty list leaves the strip empty and zero high.
    void setMovieSummaries(const std::vector<std::shared_ptr<MovieSummary>>& summaries);
    static CGFloat heightForTheater_andMovieSumaries_withOptions(const Theater* theater,
                                                                 const std::vector<std::shared_ptr<MovieSummary>>& summaries,
                                                                 MovieSummaryCollectionViewOptions options);
    UIColorRef defaultColorForTitleLabel() const override;

    void layoutSubviews() override;
    void prepareForReuse() override;

private:
    void createSwoosh();
    std::shared_ptr<MovieSummarySwooshCollectionView> swoosh_;
};

// Slides a theater row's delete control in from the left edge and keeps it as high as the row.
class TheaterTableViewCellDeleteLayoutManager : public UITableViewCellLayoutManager {
public:
    static std::shared_ptr<TheaterTableViewCellDeleteLayoutManager> sharedLayoutManager();

    CGRect editControlStartingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing) override;
    CGRect editControlEndingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing) override;
    CGRect contentStartingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing) override;
    CGRect contentEndingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing) override;

    CGFloat _editCellWidth(UITableViewCell& cell);
    CGFloat _editControlOriginForCell_editing_starting(UITableViewCell& cell, bool editing, bool starting);
    CGFloat _contentControlOriginForCell_editing_starting(UITableViewCell& cell, bool editing, bool starting);
};
