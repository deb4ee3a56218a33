/*
 * Runs the release calendar screen: it asks for the calendar when it appears, keeps the answer
 * unfiltered and shows the part that fits the chosen genre. loadView sets up the bar and the
 * spinner, viewWillAppear sends the request, and retrieved takes the answer and calls
 * displayCurrentGenre. Choosing a genre leads to the same displayCurrentGenre, which filters the
 * kept groups afresh instead of fetching again. The kept calendar being unset is what marks it as
 * still to be fetched.
 */
#include "CalendarViewController.h"

#include <algorithm>

#include "BasicDetails.h"
#include "Foundation/NSBundle.h"
#include "Foundation/ValueObject.h"
#include "GenreSelectionViewController.h"
#include "Manager.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "Views/QVBackdropContentViewController.h"
#include "ThumbnailManager.h"
#include "UIKit/UINavigationItem.h"

OBJC_REGISTER_CLASS(CalendarViewController, MovieSummaryCollectionViewController);

CalendarViewController::CalendarViewController() = default;

// Makes the same call as retrieved(), for a screen that goes before its answer has come.
CalendarViewController::~CalendarViewController() { Manager::removeObserver_withName(this, ""); }

void CalendarViewController::loadView() {
    MovieSummaryCollectionViewController::loadView();
    // The bar's items reach the screen weakly: the bar may keep them after the screen went.
    std::weak_ptr<NSObject> weak = weak_from_this();
    auto screen = [weak] { return std::static_pointer_cast<CalendarViewController>(weak.lock()); };
    genresButton_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("Genres"), UIBarButtonItemStylePlain, this,
                                                      [screen](UIBarButtonItem&) {
                                                          if (auto s = screen()) s->onGenres();
                                                      });
    navigationItem()->setLeftBarButtonItem(genresButton_);
    thisWeekButton_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("ThisWeek"), UIBarButtonItemStylePlain, this,
                                                        [screen](UIBarButtonItem&) {
                                                            if (auto s = screen()) s->onThisWeek();
                                                        });
    // Stays disabled until groups arrive, as there is no week to scroll to before that.
    thisWeekButton_->setEnabled(false);
    navigationItem()->setRightBarButtonItem(thisWeekButton_);
    selectedGenre_ = "All";
    navigationItem()->setTitle(NSLocalizedString("Releases"));
    collectionView()->setEmptyMessage(NSLocalizedString("CalendarNoReleases"));
    // No message before the calendar has arrived: the spinner shows then.
    collectionView()->setEmpty(false);
    loadingIndicator()->startAnimatingWithDelay();
}

void CalendarViewController::viewWillAppear(bool animated) {
    MovieSummaryCollectionViewController::viewWillAppear(animated);
    // An empty calendar counts as an answer too, so it is not asked for again.
    if (rawCalendarData_) return;
    const NSDate now = NSDate::date();
    // Both ends are the same instant; CalendarThumbBuilder takes a span of a day or less as a call
    // for its own default window.
    ThumbnailManager::retrieveCalendar_fromDate_toDate(std::dynamic_pointer_cast<RetrieverInterface>(shared_from_this()), now, now);
}

void CalendarViewController::retrieved(const NSNotification& notification) {
    if (notification.name() != ThumbnailManager::kCalendarName) return;
    Manager::removeObserver_withName(this, "");
    const Value calendar = ValueObject::valueForObject(notification.object());
    // Stops the spinner ahead of the branches below, so that a failure, an empty calendar and a
    // full one all end it.
    loadingIndicator()->stopAnimating();
    if (calendar.isNull()) {
        // The fetch failed: say so rather than spin on with nothing coming. The calendar stays
        // unread, so the screen's next appearance asks again.
        collectionView()->setEmptyMessage(NSLocalizedString("CalendarLoadFailed"));
        collectionView()->setEmpty(true);
        return;
    }
    // An earlier failed attempt may have left its own message on the list, so the usual one is put
    // back.
    collectionView()->setEmptyMessage(NSLocalizedString("CalendarNoReleases"));
    rawCalendarData_ = CalendarCollectionView::groupsFromValue(calendar);
    if (rawCalendarData_->empty()) {
        // Nothing coming up: say so rather than spin on.
        calendarCollectionView()->setCalendarGroups({});
        return;
    }
    thisWeekButton_->setEnabled(true);
    // Applies the genre held in selectedGenre_, which may have been chosen while the calendar was
    // still on its way. The jump to this week is not animated, since the list is being filled for
    // the first time.
    displayCurrentGenre(false);
}

void CalendarViewController::displayCurrentGenre(bool animated) {
    // A genre chosen before the calendar arrives changes nothing on screen yet; it is kept, and
    // retrieved() applies it later.
    if (!rawCalendarData_ || rawCalendarData_->empty()) return;
    auto list = calendarCollectionView();
    if (selectedGenre_ == "All") {
        navigationItem()->setTitle(NSLocalizedString("Releases"));
        list->setCalendarGroups(*rawCalendarData_);
    } else {
        CalendarGroups groups;
        // With "Drama" chosen, a date holding one drama and one comedy keeps the drama, and a date
        // holding just a comedy disappears. The groups are built anew from the full calendar, so
        // going from one genre to another loses no movies.
        for (const auto& group : *rawCalendarData_) {
            CalendarGroup kept{group.date, {}};
            for (const auto& movie : group.movies) {
                const auto& details = movie ? movie->details() : nullptr;
                const auto& genres = details ? details->genres() : std::nullopt;
                // The name must match exactly, including case. A movie without details or without
                // genres shows up under "All" alone.
                if (genres && std::find(genres->begin(), genres->end(), selectedGenre_) != genres->end()) kept.movies.push_back(movie);
            }
            if (!kept.movies.empty()) groups.push_back(std::move(kept));
        }
        list->setCalendarGroups(std::move(groups));
        // The bar's title only: the tab keeps its own name.
        navigationItem()->setTitle(selectedGenre_);
    }
    // Comes after the new groups are set, because the position of this week depends on which dates
    // are left.
    list->scrollToThisWeek(animated);
}

void CalendarViewController::onGenres() {
    const auto filters = ThumbnailManager::retrieveCalendarFilters();
    // The first of the filter lists holds the genres offered. front() needs a non-empty list, so
    // without filters the picker opens with no genres.
    presentGenresViewControllerWithSelectedGenre_genres_barButtonItem(
        selectedGenre_, filters.empty() ? std::vector<std::string>{} : filters.front(), genresButton_);
}

void CalendarViewController::onThisWeek() { calendarCollectionView()->scrollToThisWeek(true); }

// This presentation needs no anchor and leaves the button unnamed; an override can use it to place
// the picker. The screen passes itself as delegate, and the choice comes back through
// genreChosen().
void CalendarViewController::presentGenresViewControllerWithSelectedGenre_genres_barButtonItem(const std::string& selectedGenre,
                                                                                               const std::vector<std::string>& genres,
                                                                                               const UIBarButtonItemRef&) {
    presentViewController_animated_completion(GenreSelectionViewController::controllerForiPhoneWithSelectedGenre_andGenres_andDelegate(
                                                  selectedGenre, genres, std::dynamic_pointer_cast<GenreViewDelegate>(shared_from_this())),
                                              true, nullptr);
}

void CalendarViewController::genreChosen(const std::string& genre) {
    selectedGenre_ = genre;
    displayCurrentGenre(true);
}
