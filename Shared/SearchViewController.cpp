/*
 * Turns text changes into delayed searches and their answers into one of three displays: a list, a
 * no-results message, or a cleared overlay with or without a spinner. A change of the term
 * restarts a run loop timer; the timer queues a request on a serial queue; the answer comes back
 * through retrieved and ends in setMovieSummaries, which the spinner paths use too. The term is
 * shared with the queue's thread and guarded by a mutex, while the views and the other state
 * belong to the main thread.
 */
#include "SearchViewController.h"

#include "AutoLayoutUtil.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSOperation.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/ValueObject.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "ThumbnailManager.h"
#include "UIColor+PJTheme.h"
#include "UIKit/NSLayoutConstraint.h"

OBJC_REGISTER_CLASS(SearchViewController, MovieSummaryCollectionViewController)
    .property("searchTerm", [](const SearchViewController& c) { return c.searchTerm() ? Value(*c.searchTerm()) : Value(); });

namespace {

// Two keys, so that the pending search and the pending spinner can each be cancelled without
// touching the other.
constexpr const char* kPerformSearchKey = "performSearch";
constexpr const char* kShowLoadingKey = "showLoadingForSearch";

}  // namespace

SearchViewController::SearchViewController() {
    serialQueue_ = std::make_shared<NSOperationQueue>();
    serialQueue_->setMaxConcurrentOperationCount(1);
}

SearchViewController::~SearchViewController() {
    serialQueue_->cancelAllOperations();
    // Given without a key, this drops the delayed search and the delayed spinner together.
    NSRunLoop::mainRunLoop()->cancelPreviousPerformRequests(this);
    Manager::removeObserver_withName(this, "");
}

void SearchViewController::loadView() {
    MovieSummaryCollectionViewController::loadView();
    const auto& root = view();
    const auto& collection = collectionView();
    root->setOpaque(false);
    root->setBackgroundColor(nullptr);
    collection->setOpaque(false);

    // The controller owns the recognizer and the recognizer owns this block, so a strong capture
    // would keep both alive for good.
    std::weak_ptr<SearchViewController> weak = self();
    tapRecognizer_ = std::make_shared<UITapGestureRecognizer>(this, [weak](UIGestureRecognizer&) {
        if (auto s = weak.lock()) s->tap();
    });
    // Off until setMovieSummaries is called without a list; while a list is up, taps belong to its
    // cells.
    tapRecognizer_->setEnabled(false);
    collection->addGestureRecognizer(tapRecognizer_);
    collection->setUserInteractionEnabled(true);

    noResultsLabel_ = std::make_shared<UILabel>();
    noResultsLabel_->setNumberOfLines(5);
    noResultsLabel_->setTextAlignment(NSTextAlignmentCenter);
    noResultsLabel_->setTextColor(UIColor_PJTheme::colorForSubtitleText());
    if (auto font = noResultsLabelFont()) noResultsLabel_->setFont(font);
    noResultsLabel_->setHidden(true);
    noResultsLabel_->setAlpha(0);
    noResultsLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(noResultsLabel_);
    AutoLayoutUtil::centerView_inView(noResultsLabel_, root);
    root->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(
        "H:|-(>=4)-[label]-(>=4)-|", 0, Value(), Value::dictionary({{"label", Value(noResultsLabel_)}})));
    // Comes last because the search it schedules ends in setMovieSummaries, which uses the label
    // and the recognizer made above. With no term, that search clears the list and turns the
    // closing tap on.
    setSearchTerm(std::nullopt);
}

void SearchViewController::viewDidAppear(bool animated) {
    MovieSummaryCollectionViewController::viewDidAppear(animated);
    if (auto d = delegate()) d->presentSearchBarKeyboard();
}

void SearchViewController::tap() {
    if (auto d = delegate()) d->dismissSearch();
}

std::optional<std::string> SearchViewController::searchTerm() const {
    // The answer is a copy made under the lock, so the queue's thread never reads a string that
    // the main thread is replacing.
    std::lock_guard lock(termMutex_);
    return searchTerm_;
}

void SearchViewController::setSearchTerm(std::optional<std::string> term) {
    // Spaces and line breaks at the ends (a title pasted with its line break) are no part of what is
    // looked for, as in the town field; a term of nothing else is no term.
    if (term) {
        term = NSString::stringByTrimmingCharactersInSet(*term, NSCharacterSet::whitespaceAndNewlineCharacterSet());
        if (term->empty()) term.reset();
    }
    {
        std::lock_guard lock(termMutex_);
        searchTerm_ = std::move(term);
    }
    auto loop = NSRunLoop::mainRunLoop();
    // Cancelling before scheduling leaves one search pending at most. With changes at 0 s and 0.2
    // s, the first timer is dropped and a single search runs at about 0.5 s.
    loop->cancelPreviousPerformRequests(this, kPerformSearchKey);
    std::weak_ptr<SearchViewController> weak = self();
    loop->performAfterDelay(this, kPerformSearchKey, kSearchDelaySeconds, [weak] {
        if (auto s = weak.lock()) s->performSearch();
    });
}

void SearchViewController::searchBar_textDidChange(UISearchBar*, const std::string& text) {
    setSearchTerm(text.empty() ? std::nullopt : std::optional<std::string>(text));
}

void SearchViewController::searchBarSearchButtonClicked(UISearchBar* bar) {
    // Only the spinner is brought forward; the search itself still comes from the timer the last
    // change of the term started. When the results on screen already answer the current term they
    // are left alone.
    if (searchTerm() != searchTermForResultsShown_) {
        cancelShowLoadingForSearchDelayed();
        showLoadingForSearch();
    }
    if (bar) bar->resignFirstResponder();
}

void SearchViewController::performSearch() {
    const std::optional<std::string> term = searchTerm();
    const size_t length = term ? term->size() : 0;
    // True whenever the no-results message is not up, even if the list is empty. A message is
    // cleared at once and the spinner started directly, while a list is left up for the spinner's
    // delay.
    const bool showing = !noResultsShown_;
    if (!showing || length == 0) setMovieSummaries(std::nullopt);
    // Comes before the check for an empty term, so clearing the field also drops queued searches.
    // A request already under way is not interrupted, and its answer can still arrive.
    serialQueue_->cancelAllOperations();
    if (length == 0) return;
    std::weak_ptr<SearchViewController> weak = self();
    auto operation = std::make_shared<NSBlockOperation>();
    // The operation owns its block, so the block may hold the operation only weakly; a strong
    // capture would be a cycle.
    std::weak_ptr<NSBlockOperation> weakOperation = operation;
    operation->addExecutionBlock([weak, weakOperation] {
        auto running = weakOperation.lock();
        if (!running || running->isCancelled()) return;
        auto strong = weak.lock();
        if (!strong) return;
        // The term is read again when the operation runs, so a request that waited in the queue
        // asks for the newest term, or for nothing if the term has been cleared since.
        if (auto current = strong->searchTerm())
            ThumbnailManager::retrieveSearch_withKeywords(std::static_pointer_cast<RetrieverInterface>(strong), current);
        // The screen is released on the main thread, where it lives.
        dispatch_async(dispatch_get_main_queue(), [strong = std::move(strong)]() mutable { strong.reset(); });
    });
    serialQueue_->addOperation(operation);
    if (showing) showLoadingForSearchDelayed();
    else loadingIndicator()->startAnimatingWithDelay();
}

void SearchViewController::showLoadingForSearchDelayed() {
    cancelShowLoadingForSearchDelayed();
    std::weak_ptr<SearchViewController> weak = self();
    NSRunLoop::mainRunLoop()->performAfterDelay(this, kShowLoadingKey, kSpinnerDelaySeconds, [weak] {
        if (auto s = weak.lock()) s->showLoadingForSearch();
    });
}

void SearchViewController::cancelShowLoadingForSearchDelayed() {
    NSRunLoop::mainRunLoop()->cancelPreviousPerformRequests(this, kShowLoadingKey);
}

void SearchViewController::showLoadingForSearch() {
    // The order matters: setMovieSummaries stops the indicator, so the spinner has to be started
    // after it.
    setMovieSummaries(std::nullopt);
    loadingIndicator()->startAnimatingWithDelay();
}

void SearchViewController::retrieved(const NSNotification& notification) {
    // Done before any early return, so that a late or failed answer also ends the observation.
    Manager::removeObserver_withName(this, notification.name());
    // The term was cleared while the request was out, so its answer is dropped and the overlay
    // stays empty.
    if (!searchTerm()) {
        cancelShowLoadingForSearchDelayed();
        setMovieSummaries(std::nullopt);
        return;
    }
    const Value answer = ValueObject::valueForObject(notification.object());
    // A failed request comes with no list: it found nothing out, so it is no answer. The spinner
    // (shown now, or once its delay runs out) stays until the term changes; "no results" would
    // say the movies are not there.
    if (!answer.isArray()) return;
    // A spinner still pending would otherwise fire after this and wipe the list about to be shown.
    cancelShowLoadingForSearchDelayed();
    std::vector<std::shared_ptr<MovieSummary>> movies;
    if (const auto* elements = answer.asArray()) {
        if (!elements->empty()) {
            // Element 0 is the term that was searched, and the movies start at index 1. An answer
            // of a term and two movies gives a list of two; a term alone gives an empty list and
            // so the no-results message.
            if (const auto term = (*elements)[0].asString()) searchTermForResultsShown_ = *term;
        }
        for (size_t i = 1; i < elements->size(); ++i)
            if (auto movie = (*elements)[i].asObject<MovieSummary>()) movies.push_back(movie);
    }
    setMovieSummaries(movies);
}

void SearchViewController::setMovieSummaries(const std::optional<std::vector<std::shared_ptr<MovieSummary>>>& summaries) {
    // The label and the recognizer exist only once loadView has run, and this can be called before
    // the view was needed.
    loadViewIfNeeded();
    noResultsLabel_->setHidden(true);
    noResultsLabel_->setAlpha(0);
    // No list and an empty list differ: the first means nothing is known yet and enables the
    // closing tap, the second means the search found nothing.
    noResultsShown_ = summaries && summaries->empty();
    tapRecognizer_->setEnabled(!summaries);
    if (noResultsShown_) {
        const std::string format = NSBundle::mainBundle()->localizedStringForKey_value_table("NoResultsForFormat", "", "");
        noResultsLabel_->setText(NSString::stringWithFormat(format, searchTerm().value_or("")));
        noResultsLabel_->setHidden(false);
        std::weak_ptr<UILabel> label = noResultsLabel_;
        UIView::animateWithDuration_animations(0.3, [label] {
            if (auto l = label.lock()) l->setAlpha(1);
        });
    }
    MovieSummaryCollectionViewController::setMovieSummaries(summaries);
    loadingIndicator()->stopAnimating();
    const auto collection = collectionView();
    // Read after the base class has taken the new list, so it describes what is now shown: the
    // solid background for movies, none for a message or a spinner.
    const bool filled = !collection->movieSummaries().empty();
    std::weak_ptr<MovieSummaryCollectionView> weakCollection = collection;
    UIView::transitionWithView_duration_options_animations_completion(
        collection, 0.3, UIViewAnimationOptionTransitionCrossDissolve,
        [weakCollection, filled] {
            if (auto c = weakCollection.lock()) c->setBackgroundColor(filled ? UIColor_PJTheme::backgroundColor() : nullptr);
        },
        nullptr);
}

void SearchViewController::collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                                         const std::shared_ptr<MovieSummary>& movie) {
    if (auto d = delegate()) d->dismissSearchBarKeyboard();
    MovieSummaryCollectionViewController::collectionView_didSelectMovie(collectionView, movie);
}
