#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ImageSwooshView.h"

class Movie;
class Trailer;

// A movie's trailers as a strip: each trailer's still with its title, posting date and run time. A
// tap plays the trailer tapped (through the shared player controller).
class TrailerSwooshView : public ImageSwooshView {
public:
    TrailerSwooshView(CGRect frame, std::string title, std::shared_ptr<Movie> movie);

    const std::shared_ptr<Movie>& movie() const { return movie_; }
    // Reloads the strip.
    void setMovie(std::shared_ptr<Movie> movie);
    // The movie's trailers (none without a movie).
    const std::vector<std::shared_ptr<Trailer>>& trailers() const;

    // nullptr for no path or a row outside the list.
    std::shared_ptr<Trailer> trailerAtIndexPath(const std::optional<NSIndexPath>& indexPath) const;
    // nullopt when the trailer is not one of this movie's.
    std::optional<NSIndexPath> indexPathForTrailer(const std::shared_ptr<Trailer>& trailer) const;

    // The strip's height for these trailers: the tallest cell plus 32 (32 for none).
    static CGFloat heightForTrailers(const std::vector<std::shared_ptr<Trailer>>& trailers);

    std::shared_ptr<UIImageView> imageViewForIndexPath(const NSIndexPath& indexPath) override;
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override;
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                 const NSIndexPath& indexPath) override;
    std::optional<CGSize> collectionView_layout_sizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*,
                                                                       const NSIndexPath&) override;
    void collectionView_didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath) override;

protected:
    // Items 5 points apart; trailer cells in place of the plain image cells.
    void initCommon() override;

private:
    std::shared_ptr<Movie> movie_;
};
