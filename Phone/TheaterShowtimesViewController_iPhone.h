#pragma once

#include <memory>

#include "DatePickerView.h"
#include "TheaterShowtimesViewController.h"
#include "TheaterTableViewCell.h"

// The phone's theater page: over the movies, a header with the theater's row (a tap opens the
// theater's details), the day picker and separator lines.
class TheaterShowtimesViewController_iPhone : public TheaterShowtimesViewController {
public:
    explicit TheaterShowtimesViewController_iPhone(std::shared_ptr<Theater> theater);

    const std::shared_ptr<DatePickerView>& datePicker() { return (void)view(), datePicker_; }
    const std::shared_ptr<TheaterTableViewCell>& theaterCell() { return (void)view(), theaterCell_; }

    void setMovieShowings(const std::vector<std::shared_ptr<MovieShowing>>& showings) override;
    void setTheater(std::shared_ptr<Theater> theater) override;
    // Opens the theater's detail page.
    void theaterTapped();

    static constexpr CGFloat kHeaderHeight = 116;

private:
    std::shared_ptr<DatePickerView> datePicker_;
    std::shared_ptr<TheaterTableViewCell> theaterCell_;
};
