#pragma once

class MovieShowtimesView;
class MovieShowtimeListItem;

// The host of a timeline view (a cell): hears each tap that opens or closes the view, so that its
// list can measure the row again, and the taps on "Add to Calendar", which it turns into the
// calendar sheet anchored on the item (MovieShowtimesView::rectForShowtime).
class MovieShowtimesViewDelegate {
public:
    virtual ~MovieShowtimesViewDelegate() = default;
    virtual void showtimesViewDisclosed(MovieShowtimesView& view) = 0;
    virtual void showtimeAddToCalendarTapped(MovieShowtimeListItem& item) = 0;
};
