#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CalendarCollectionView.h"
#include "GenreViewDelegate.h"
#include "MovieSummaryCollectionViewController.h"
#include "RetrieverInterface.h"
#include "UIKit/UIBarButtonItem.h"

// The Calendar tab: upcoming releases grouped by release date, narrowed to one genre with "Genres"
// on the left of the bar, and scrolled to the current week with "This Week" on the right (enabled
// once the calendar has arrived). The calendar is asked for at every appearance until an answer
// arrives, then kept and only filtered. The device classes give the list (a dated list on a phone,
// date columns on a tablet) and the genre picker's presentation. Main thread only.
class CalendarViewController : public MovieSummaryCollectionViewController, public GenreViewDelegate, public RetrieverInterface {
public:
    CalendarViewController();
    ~CalendarViewController() override;

    const UIBarButtonItemRef& genresButton() const { return genresButton_; }
    const UIBarButtonItemRef& thisWeekButton() const { return thisWeekButton_; }
    // The last calendar, unfiltered; nullopt until it arrives.
    const std::optional<CalendarGroups>& rawCalendarData() const { return rawCalendarData_; }
    const std::string& selectedGenre() const { return selectedGenre_; }
    CalendarCollectionViewRef calendarCollectionView() { return std::static_pointer_cast<CalendarCollectionView>(collectionView()); }

    // The groups of the current genre: each date with only that genre's movies, dates left empty
    // dropped ("All" keeps everything); then the current week is scrolled to.
    void displayCurrentGenre(bool animated);
    void onGenres();
    void onThisWeek();
    virtual void presentGenresViewControllerWithSelectedGenre_genres_barButtonItem(const std::string& selectedGenre,
                                                                                   const std::vector<std::string>& genres,
                                                                                   const UIBarButtonItemRef& item);
    void genreChosen(const std::string& genre) override;
    void retrieved(const NSNotification& notification) override;

    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    UIBarButtonItemRef genresButton_, thisWeekButton_;
    std::optional<CalendarGroups> rawCalendarData_;
    std::string selectedGenre_ = "All";
};
