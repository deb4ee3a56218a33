/*
 * Builds the gallery pages for a movie's strips, details, store items and reviews, all from sample
 * data made in memory. A builder makes a fresh sample movie, creates the real view or view
 * controller from it and adds that to the page's content. Where cells must show pictures, it
 * forces layout first, because cells exist only after that, and then puts drawn images into them.
 * Objects that have to outlive a builder are stored in the page context. The last function only
 * registers the builders under page and state names; nothing is built until a state's function is
 * called.
 */
#include <cmath>
#include <functional>

#include "BasicDetails.h"
#include "DetailsView.h"
#include "Gallery/Artwork.h"
#include "Gallery/GalleryPages.h"
#include "GallerySwooshView.h"
#include "Movie.h"
#include "RelatedView_iPhone.h"
#include "RelatedCollectionViewCell.h"
#include "RelatedContent.h"
#include "RelatedContentTableViewCell.h"
#include "RottenTomatoes.h"
#include "RottenTomatoesViewController.h"
#include "RelatedViewController_iPad.h"
#include "Trailer.h"
#include "TrailerSwooshCell.h"
#include "TrailerSwooshView.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableViewCell.h"

// The movie page's views on the application's dark background, filled with a sample movie: the
// trailer and gallery strips, the details (collapsed, expanded, and a movie with little to show),
// the store items as the phone's list and the tablet's grid, and the critic reviews (some and none).
// Pictures are drawn here and handed to the views as if they had loaded, so nothing goes to the network.
// The details show no gallery strip: a movie's gallery is a class whose name this tool's own gallery
// class also has, so the tool never makes one (the strip has its own page).

namespace {

using Artwork::rgb;

// A still: a sky gradient with a sun and hills, so it reads as a picture.
UIImageRef still(CGSize size, int hue) {
    // Each row holds two RGB colours, the top of the sky and then the bottom. The remainder below
    // picks the row, so a hue of 6 wraps to row 0; hue must not be negative, or the index would
    // fall before the table.
    static const int palette[][6] = {{44, 62, 120, 214, 120, 80}, {20, 90, 110, 240, 190, 120}, {90, 40, 90, 250, 140, 110},
                                     {30, 70, 60, 200, 210, 140}, {60, 60, 70, 180, 170, 200}, {110, 50, 30, 250, 200, 90}};
    const int* p = palette[hue % 6];
    UIGraphicsBeginImageContextWithOptions(size, true, 0);
    auto g = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {rgb(p[0], p[1], p[2])->CGColor(), rgb(p[3], p[4], p[5])->CGColor()}, nullptr);
    CGContextDrawLinearGradient(UIGraphicsGetCurrentContext(), g, CGPointMake(0, 0), CGPointMake(0, size.height), 0);
    // The sun's size follows the shorter side, so it stays round and in scale in both landscape
    // and portrait: a 160 by 90 still gets a sun 18 across, a 60 by 90 one gets 12.
    const CGFloat s = std::min(size.width, size.height) * 0.2;
    rgb(255, 236, 170, 0.85)->setFill();
    UIBezierPath::bezierPathWithOvalInRect(CGRectMake(size.width * 0.68, size.height * 0.2, s, s))->fill();
    auto hills = UIBezierPath::bezierPath();
    // The outline starts at the bottom left corner, rises to 72% of the height, runs over two
    // curves to the right edge and closes along the bottom. As y grows downwards, the smaller
    // control values (0.52 and 0.56) are what lift the two crests.
    hills->moveToPoint({0, size.height});
    hills->addLineToPoint({0, size.height * 0.72});
    hills->addQuadCurveToPoint_controlPoint({size.width * 0.55, size.height * 0.7}, {size.width * 0.25, size.height * 0.52});
    hills->addQuadCurveToPoint_controlPoint({size.width, size.height * 0.66}, {size.width * 0.8, size.height * 0.56});
    hills->addLineToPoint({size.width, size.height});
    hills->closePath();
    rgb(20, 24, 30, 0.75)->setFill();
    hills->fill();
    // The image has to be taken while the context is still current; ending the context first would
    // leave nothing to read. The end call also balances the begin call above, so the previous
    // context becomes current again.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The host is the loopback address, so a view that does try to load one of these stays on this
// machine. The path is appended as it is, without escaping, so callers pass plain text with no
// spaces.
std::shared_ptr<NSURL> sampleURL(const std::string& path) { return NSURL::URLWithString("http://127.0.0.1:9/gallery/" + path); }

std::shared_ptr<RottenTomatoes> sampleTomatoes(bool withReviews) {
    auto tomatoes = std::make_shared<RottenTomatoes>();
    if (!withReviews) return tomatoes;
    // The figures are set one by one and nothing here derives one from another, so they must be
    // kept consistent by hand: 210 fresh and 31 rotten make 241, and 210 / 241 is about 87%.
    tomatoes->setPercentage(87);
    tomatoes->setAverageRating(7.6f);
    tomatoes->setTotalReviewNum(241);
    tomatoes->setFreshReviewNum(210);
    tomatoes->setRottenReviewNum(31);
    tomatoes->setIsFresh(true);
    const struct {
        const char* name;
        const char* source;
        const char* text;
        bool fresh;
        double date1970;
    } reviews[] = {
        {"Dana Whitfield", "Harbor City Courier",
         "A warm, funny adventure that floats on the strength of its two leads and never forgets the grief at its heart.", true, 1772668800},
        {"Marcus Oyelaran", "", "Gorgeous to look at, if a little too eager to please.", true, 1772841600},
        {"Lena Kovac", "The Weekly Reel",
         "The first twenty minutes are a small masterpiece; the rest is a pleasant chase that leans on talking dogs and a "
         "villain we have met many times before. Children will not mind, and the balloons are a wonder.",
         false, 1773014400},
    };
    std::vector<std::shared_ptr<RottenTomatoReview>> all;
    for (const auto& r : reviews) {
        auto review = std::make_shared<RottenTomatoReview>();
        review->setCriticName(r.name);
        review->setCriticSource(r.source);
        review->setCriticText(r.text);
        review->setIsCriticFresh(r.fresh);
        review->setCriticDate(NSDate::dateWithTimeIntervalSince1970(r.date1970));
        all.push_back(review);
    }
    tomatoes->setReviews(all);
    return tomatoes;
}

std::shared_ptr<RelatedContent> sampleItem(const std::string& title, const std::string& kind, StoreAvailability availability) {
    auto item = std::make_shared<RelatedContent>();
    item->setTitle(title);
    item->setType(kind);
    item->setAvailability(availability);
    // The kind serves twice, as the item's type and as the last part of its link, so it should
    // stay a single word that is valid in a URL.
    item->setLink(sampleURL("store/" + kind));
    return item;
}

// "Up There", with everything a page can show, or (rich false) with no strips, score or website.
std::shared_ptr<Movie> sampleMovie(bool rich) {
    auto movie = std::make_shared<Movie>();
    movie->setUid("gallery");
    // The plain movie gets the longer title and a different rating, while the synopsis, director,
    // genres and release date are shared by both variants.
    movie->setTitle(rich ? "Up There" : "The Quiet Year Between Two Long Winters");
    auto details = std::make_shared<FullDetails>();
    details->setRating(rich ? MovieRatingPG : MovieRatingR);
    details->setSynopsis(
        "Carl, a retired balloon seller of seventy-eight, ties thousands of balloons to his house and sets off for the "
        "waterfall he promised his late wife they would see. He soon finds a stowaway on his porch: Russell, an eager "
        "wilderness scout one badge short of a promotion. Together they cross a continent, meet a giant bird, a pack of "
        "talking dogs and the explorer Carl admired as a boy, and learn that the adventure was never really the waterfall.");
    details->setDirector("Pete Docter");
    details->setGenres(std::vector<std::string>{"Family", "Comedy", "Action and Adventure"});
    details->setReleaseDate(NSDate::dateWithTimeIntervalSince1970(1243555200));
    // Besides the website, the plain movie also goes without a cast and a running time.
    if (rich) {
        details->setCast(std::string("Ed Asner, Jordan Nagai, Christopher Plummer, Bob Peterson, Delroy Lindo"));
        details->setRuntimeString(std::string("1 hr 36 min"));
        details->setWebsiteLink(NSURL::URLWithString("http://www.example.com/upthere"));
    }
    movie->setDetails(details);
    // The details are attached before this return, so the plain movie still has them; its
    // trailers, tomatoes and related content stay as the constructor left them.
    if (!rich) return movie;
    const char* titles[] = {"Trailer 2", "Clip: The House Lifts Off", "Featurette: Drawing a Talking Dog for the Screen"};
    std::vector<std::shared_ptr<Trailer>> trailers;
    for (int i = 0; i < 3; ++i) {
        auto trailer = std::make_shared<Trailer>();
        trailer->setTitle(titles[i]);
        // The trailers are dated nine days apart, at 0, 9 and 18 days after the first.
        trailer->setDatePosted(NSDate::dateWithTimeIntervalSince1970(1772668800 + i * 86400.0 * 9));
        // Gives "2:30", "2:31" and "4:12" for the three trailers.
        trailer->setRuntime(std::string(i == 2 ? "4:12" : "2:3" + std::to_string(i)));
        trailers.push_back(trailer);
    }
    movie->setTrailers(trailers);
    movie->setTomatoes(sampleTomatoes(true));
    // The movie itself must stay first in this list, because the store item pages give the loaded
    // poster to the first item they find. The items also mix the three availability values used
    // here: buy, preorder and none.
    movie->setRelatedContent({sampleItem("Up There", "Movie", StoreAvailabilityBuy),
                              sampleItem("Up There (Original Motion Picture Soundtrack)", "Album", StoreAvailabilityNone),
                              sampleItem("Up There: The Junior Novel", "Book", StoreAvailabilityPreorder),
                              sampleItem("Balloon Flight", "App", StoreAvailabilityNone),
                              sampleItem("The Explorers, Season 1", "TV", StoreAvailabilityNone),
                              sampleItem("Up There: Read Aloud", "Audiobook", StoreAvailabilityNone)});
    return movie;
}

// The gallery's thumbnails as the strip shows them once loaded: landscape stills and a portrait poster.
std::vector<UIImageRef> sampleThumbnails() {
    std::vector<UIImageRef> images;
    // Hues run from 1 to 6 and the last wraps to 0, so each of the six palettes appears once. The
    // third image is the portrait one.
    for (int i = 0; i < 6; ++i) images.push_back(still(i == 2 ? CGSizeMake(60, 90) : CGSizeMake(160, 90), i + 1));
    return images;
}

// The trailer strips below `root` show drawn stills in their cells.
void fillStills(UIView* root) {
    // The search goes down the view tree and stops at a trailer strip, whose own subviews are
    // handled through its collection view instead. Any other view just passes the call on to its
    // children.
    if (auto* strip = dynamic_cast<TrailerSwooshView*>(root)) {
        // Both passes are needed, in this order: the strip first gives its collection view a
        // frame, then the collection view creates the cells that fit it. Without them there might
        // be no visible cells to fill. Cells scrolled out of sight get no still.
        strip->layoutIfNeeded();
        strip->collectionView()->layoutIfNeeded();
        // The count restarts for each strip and moves on only when a cell takes a picture, so
        // neighbouring stills differ in colour.
        int hue = 0;
        for (const auto& cell : strip->collectionView()->visibleCells())
            if (auto trailer = std::dynamic_pointer_cast<TrailerSwooshCell>(cell); trailer && trailer->artwork())
                trailer->artwork()->setImage(still(TrailerSwooshCell::thumbnailSize(), hue++));
        return;
    }
    for (const auto& view : root->subviews()) fillStills(view.get());
}

// A dark scrolling page.
std::shared_ptr<UIScrollView> darkPage(GalleryPageContext& c) {
    c.content->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    // The scroll view fills the page, but its content size is left to the caller, since only the
    // caller knows how tall its views become.
    auto scroll = std::make_shared<UIScrollView>(c.content->bounds());
    scroll->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    c.content->addSubview(scroll);
    return scroll;
}

CGFloat movieViewsPageWidth(GalleryPageContext& c) { return c.content->bounds().size.width; }

void buildStrips(GalleryPageContext& c) {
    auto page = darkPage(c);
    const auto movie = sampleMovie(true);
    // The strip's height is worked out from the same trailers it will show, so the movie has to
    // exist before the frame is made.
    auto trailers = BaseSwooshView::create<TrailerSwooshView>(
        CGRectMake(0, 15, movieViewsPageWidth(c), TrailerSwooshView::heightForTrailers(movie->trailers())), "Trailers & Clips", movie);
    page->addSubview(trailers);
    fillStills(trailers.get());
    // Placed 15 points under the trailers' bottom edge, so it follows whatever height that strip
    // took. The URL list is empty; the pictures come from setImages below.
    auto gallery = BaseSwooshView::create<GallerySwooshView>(CGRectMake(0, CGRectGetMaxY(trailers->frame()) + 15, movieViewsPageWidth(c) - 15, 130),
                                                             "Gallery", GallerySwooshView::URLs{}, nullptr);
    page->addSubview(gallery);
    gallery->setImages(sampleThumbnails());
}

void buildDetails(GalleryPageContext& c, bool rich, bool expand) {
    auto page = darkPage(c);
    const auto movie = sampleMovie(rich);
    auto details = DetailsView::initWithFrame_withMovie(CGRectMake(0, 0, movieViewsPageWidth(c), 500), movie);
    page->addSubview(details);
    // Has to come after the details view is built, as the stills go into the cells of any trailer
    // strip found inside it.
    fillStills(details.get());
    // Expands through the label's own button handler, so the page shows the state that handler
    // produces.
    if (expand) details->synopsisLabel()->moreButtonTapped();
    c.keep.emplace_back(details);
    // Read last, so that the scrolling height takes in the frame as it stands after any expansion.
    // The 500 given at creation is only a starting height.
    page->setContentSize(CGSizeMake(movieViewsPageWidth(c), CGRectGetMaxY(details->frame())));
}

// The first item (the movie itself) shows its artwork as if it had loaded; the others their kind's placeholder.
void showLoadedPoster(RelatedContentView& view) {
    view.image()->setLoaded(true);
    view.image()->setImage(still(CGSizeMake(80, 120), 3));
}

void buildRelatedList(GalleryPageContext& c) {
    auto page = darkPage(c);
    auto related = RelatedView_iPhone::initWithFrame_movie(CGRectMake(0, 0, movieViewsPageWidth(c), 500), sampleMovie(true));
    page->addSubview(related);
    // The outer view is laid out before its table, because the table's frame decides which rows it
    // creates and so what visibleCells returns.
    related->layoutIfNeeded();
    related->tableView()->layoutIfNeeded();
    const auto cells = related->tableView()->visibleCells();
    // With no visible rows the poster step is skipped, as front() on an empty list is undefined.
    // Table cells come in row order, so the front one is the top item.
    if (!cells.empty())
        if (auto first = std::dynamic_pointer_cast<RelatedContentTableViewCell>(cells.front())) showLoadedPoster(*first->related());
    page->setContentSize(CGSizeMake(movieViewsPageWidth(c), CGRectGetMaxY(related->frame())));
}

void buildRelatedGrid(GalleryPageContext& c) {
    c.content->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    auto controller = RelatedViewController_iPad::initWithMovie(sampleMovie(true));
    // The frame is set before any layout call below, so the grid is arranged for the size of this
    // page.
    controller->view()->setFrame(c.content->bounds());
    controller->view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    // The page has no bars for the insets to clear.
    controller->scrollView()->setContentInset(UIEdgeInsets{});
    c.content->addSubview(controller->view());
    // The controller gets no parent controller here, so its layout callback is called by hand,
    // ahead of the passes that lay out the view and then create the cells.
    controller->viewWillLayoutSubviews();
    controller->view()->layoutIfNeeded();
    controller->collectionView()->layoutIfNeeded();
    // Cells without content are passed over, and the break leaves every cell after the first match
    // with the picture it already has.
    for (const auto& cell : controller->collectionView()->visibleCells())
        if (auto item = std::dynamic_pointer_cast<RelatedCollectionViewCell>(cell); item && item->related()->content()) {
            showLoadedPoster(*item->related());
            break;
        }
    // In UIKit a view does not own its controller, so adding the view alone would let the
    // controller go when this function returns. The context's list holds on to it.
    c.keep.emplace_back(controller);
}

void buildReviews(GalleryPageContext& c, bool some) {
    c.content->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    auto movie = sampleMovie(true);
    // The empty state drops the whole tomatoes object rather than passing one with no reviews. It
    // must happen before the controller is created from the movie.
    if (!some) movie->setTomatoes(nullptr);
    auto controller = RottenTomatoesViewController::controllerForiPhoneWithMovie(movie);
    controller->view()->setFrame(c.content->bounds());
    c.content->addSubview(controller->view());
    controller->view()->layoutIfNeeded();
    c.keep.emplace_back(controller);
}

}  // namespace

void appendMovieViewsPages(std::vector<GalleryPage>& pages) {
    // Takes both arguments by value and moves them into the state, so plain functions and lambdas
    // can be passed alike. The lambdas below fix the extra flags of the builders that need them.
    auto s = [](std::string name, std::function<void(GalleryPageContext&)> build) { return GalleryState{std::move(name), std::move(build)}; };
    const GalleryPage movieViewPages[] = {
        {"swoosh", "Trailer and gallery strips", {s("strips", buildStrips)}},
        {"details", "Movie details",
         {s("collapsed", [](auto& c) { buildDetails(c, true, false); }), s("expanded", [](auto& c) { buildDetails(c, true, true); }),
          s("plain", [](auto& c) { buildDetails(c, false, false); })}},
        {"related", "Store items", {s("list", buildRelatedList), s("grid", buildRelatedGrid)}},
        {"reviews", "Critic reviews", {s("some", [](auto& c) { buildReviews(c, true); }), s("none", [](auto& c) { buildReviews(c, false); })}},
    };
    // Adds the pages after those already in the list and keeps the order of the table above. The
    // array is const and local, so the pages are copied.
    pages.insert(pages.end(), std::begin(movieViewPages), std::end(movieViewPages));
}
