/*
 * Shows a movie's trailers in a collection view and starts the player on a tap. The movie is the
 * only data source: item count, cells, stills and taps all go through trailers() or
 * trailerAtIndexPath, so there is no separate list to keep in step. Replacing the movie therefore
 * only needs a reload. The base class supplies the cells and the strip itself.
 */
#include "TrailerSwooshView.h"

#include <algorithm>

#include "AsynchronousImageView.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "PJPlayerController.h"
#include "TrailerSwooshCell.h"

OBJC_REGISTER_CLASS(TrailerSwooshView, ImageSwooshView);

namespace {
constexpr CGFloat kStripChromeHeight = 32;
// trailers() returns a reference, so the empty list has to outlive the call; this one is never
// destroyed.
const std::vector<std::shared_ptr<Trailer>>& noTrailers() {
    static const auto& none = *new std::vector<std::shared_ptr<Trailer>>();
    return none;
}
}  // namespace

TrailerSwooshView::TrailerSwooshView(CGRect frame, std::string title, std::shared_ptr<Movie> movie)
    : ImageSwooshView(frame, std::move(title)), movie_(std::move(movie)) {}

void TrailerSwooshView::initCommon() {
    // The base goes first, since the lines below already use the collection view and its layout.
    ImageSwooshView::initCommon();
    collectionViewFlowLayout()->setMinimumLineSpacing(5);
    // Registering under the base's identifier makes dequeued cells TrailerSwooshCells, which the
    // cast in cellForItem depends on.
    collectionView()->registerClass_forCellWithReuseIdentifier<TrailerSwooshCell>(kCellIdentifier);
}

void TrailerSwooshView::setMovie(std::shared_ptr<Movie> movie) {
    movie_ = std::move(movie);
    // Before the collection view exists the movie is just stored.
    if (collectionView()) collectionView()->reloadData();
}

const std::vector<std::shared_ptr<Trailer>>& TrailerSwooshView::trailers() const {
    return movie_ ? movie_->trailers() : noTrailers();
}

std::shared_ptr<Trailer> TrailerSwooshView::trailerAtIndexPath(const std::optional<NSIndexPath>& indexPath) const {
    if (!indexPath) return nullptr;
    const auto& list = trailers();
    const int64_t row = indexPath->row;
    // The row is checked from both sides while signed, so a negative one cannot turn into a huge
    // index. With 3 trailers, rows 0 to 2 are valid.
    return row >= 0 && row < static_cast<int64_t>(list.size()) ? list[static_cast<size_t>(row)] : nullptr;
}

std::optional<NSIndexPath> TrailerSwooshView::indexPathForTrailer(const std::shared_ptr<Trailer>& trailer) const {
    const auto& list = trailers();
    // Compares pointers: another Trailer object with the same contents is not found.
    const auto it = std::find(list.begin(), list.end(), trailer);
    // A null trailer is refused even if the list held a null entry.
    if (!trailer || it == list.end()) return std::nullopt;
    return NSIndexPath::indexPathForRow_inSection(it - list.begin(), 0);
}

// Static, so the height can be known before a strip is made. A tallest cell of 143 gives 143 + 32
// = 175; null entries are skipped.
CGFloat TrailerSwooshView::heightForTrailers(const std::vector<std::shared_ptr<Trailer>>& trailers) {
    CGFloat tallest = 0;
    for (const auto& trailer : trailers)
        if (trailer) tallest = std::max(tallest, TrailerSwooshCell::heightForTrailer(*trailer));
    return tallest + kStripChromeHeight;
}

std::shared_ptr<UIImageView> TrailerSwooshView::imageViewForIndexPath(const NSIndexPath& indexPath) {
    const CGSize size = TrailerSwooshCell::thumbnailSize();
    auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, size.width, size.height));
    // Without a trailer the view keeps its size but gets no address to load.
    if (auto trailer = trailerAtIndexPath(indexPath)) view->setUrl(trailer->imageLink());
    return view;
}

int64_t TrailerSwooshView::collectionView_numberOfItemsInSection(UICollectionView*, int64_t) {
    return static_cast<int64_t>(trailers().size());
}

UICollectionViewCellRef TrailerSwooshView::collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                                const NSIndexPath& indexPath) {
    auto cell = ImageSwooshView::collectionView_cellForItemAtIndexPath(collectionView, indexPath);
    // A path without a trailer passes nullptr, which clears the cell's labels.
    if (auto trailerCell = std::dynamic_pointer_cast<TrailerSwooshCell>(cell)) trailerCell->setTrailer(trailerAtIndexPath(indexPath));
    return cell;
}

std::optional<CGSize> TrailerSwooshView::collectionView_layout_sizeForItemAtIndexPath(UICollectionView* collectionView,
                                                                                      UICollectionViewLayout*, const NSIndexPath&) {
    // Every item takes the full height of the collection view, so cells with short titles leave
    // their spare room at the bottom.
    return CGSizeMake(TrailerSwooshCell::thumbnailSize().width, collectionView->bounds().size.height);
}

void TrailerSwooshView::collectionView_didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath) {
    // The movie goes along with the trailer; a path outside the list does nothing.
    if (auto trailer = trailerAtIndexPath(indexPath)) PJPlayerController::sharedInstance()->playTailer_movie(trailer, movie_);
}
