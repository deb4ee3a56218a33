/*
 * Builds the gallery pages for the book grid, the generated covers and the library screen. Each
 * page state is a lambda that calls a builder, and the builder fills c.content and hands the
 * objects that must outlive it to c.keep. buildShelf drives a QVGridView through ShelfSource,
 * buildCovers places plain image views, and buildLibrary runs the whole LibraryBrowserController
 * over a store; all three take their books from kBooks. The edit and drag states are reached by
 * calling the controls directly, so the order of layout, editing, grabbing and stepping the clock
 * decides what the picture shows.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Bookshelf/QVBookshelfImageConfiguration.h"
#include "Bookshelf/QVGridView.h"
#include "Bookshelf/QVGridViewCell.h"
#include "DefaultCovers/QVGenericBookCover.h"
#include "Gallery/GalleryPages.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImageView.h"
#include "Foundation/NSPathUtilities.h"
#include "Library/LibraryBrowserController.h"
#include "Library/LibraryStore.h"

// The library's grid of books with generated covers (at rest, in edit mode with a selection, a book
// lifted in the middle of a drag) and the covers in each style and tint.

namespace {

struct SampleBook {
    const char* title;
    const char* author;
};

constexpr SampleBook kBooks[] = {
    {"The Lantern Keeper", "Ada Whitlow"},      {"Salt and Cedar", "Tomas Reyes"},
    {"A Field Guide to Clouds", "M. Okafor"},   {"Northbound", "Lena Brandt"},
    {"The Quiet Orchard", "Ines Caldwell"},     {"Letters from the Coast", "R. J. Hollis"},
    {"Iron Bridges", "Kofi Mensah"},            {"Winter Almanac", "Selma Hart"},
    {"The Clockmaker's Daughter", "P. Laine"},  {"Small Hours", "June Ashby"},
    {"Atlas of Lost Rivers", "Dev Raman"},      {"The Paper Garden", "Olive Marsh"},
    {"Harbour Lights", "Nils Aune"},            {"On Patience", "Clara Voss"},
    {"Mapping the Stars", "E. Fairbairn"},      {"The Long Table", "Rosa Delgado"},
    {"Glass Mountains", "Ivo Petrov"},          {"Kitchen Chemistry", "H. Tanaka"},
    {"The Fox at Dusk", "Mira Solberg"},        {"Tidewater", "Grant Ellison"},
};
constexpr int kBookCount = static_cast<int>(std::size(kBooks));

// Draws at two pixels per point and wraps the result at scale 2, so a 68 x 102 cover is drawn 136
// x 204 and still measures 68 x 102 points. Indexes with i % 5 == 3 (3, 8, 13, 18) take the call
// without an item ID. The others pass "gallery-book-N", the same IDs buildLibrary gives its
// entries. Returns null when no image could be made.
UIImageRef coverFor(int i, CGSize points) {
    const auto& b = kBooks[i % kBookCount];
    const CGSize pixels{points.width * 2, points.height * 2};
    UIImageRef image = i % 5 == 3 ? QVGenericBookCoverCreateImage(b.title, b.author, pixels, true)
                                  : QVGenericBookCoverCreateImageWithItemID(b.title, b.author, pixels, false,
                                                                            std::string("gallery-book-") + std::to_string(i));
    return image ? UIImage::imageWithCGImage_scale_orientation(image->CGImage(), 2, UIImageOrientationUp) : nullptr;
}

class ShelfSource : public QVGridViewDataSource, public QVGridViewDelegate {
public:
    explicit ShelfSource(CGSize coverSize) : coverSize_(coverSize) {}
    int32_t numberOfCellsInGridView(QVGridView*) override { return kBookCount; }
    // A dequeued cell may have shown another book, so image, title and selection are written on
    // each call and not just when the cell is new.
    QVGridViewCellRef gridView_cellForIndex(QVGridView* grid, int32_t index) override {
        QVGridViewCellRef cell = grid->dequeueReusableCell();
        if (!cell) cell = std::make_shared<QVGridViewCell>(CGRectMake(0, 0, grid->cellSize().width, grid->cellSize().height));
        cell->setImage(coverFor(index, coverSize_));
        cell->setTitle(kBooks[index % kBookCount].title);
        cell->textLabel()->setTextColor(UIColor::colorWithWhite_alpha(0.25, 1));
        cell->setShowSelectionView(true);
        cell->setJiggleWhenEditing(false);
        cell->setSelected(selected_.count(index) > 0);
        if (index == 1) cell->setNewBadge(true);
        if (index == 6) cell->setBadgeLabelNumber(3);
        return cell;
    }
    unsigned gridViewDelegateOperations() const override { return CanDeleteCellAtIndex; }
    bool gridView_canDeleteCellAtIndex(QVGridView*, int32_t) override { return true; }
    // Indexes shown as selected. They are read while a cell is being built, so a later change
    // shows only once the grid asks for that cell again.
    std::set<int32_t> selected_;

private:
    CGSize coverSize_;
};

enum class ShelfState { Rest, Edit, Drag };

void buildShelf(GalleryPageContext& c, ShelfState state) {
    UIView* content = c.content;
    content->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0.93, 0.91, 0.87, 1));
    const CGSize cover = c.tablet ? CGSize{96, 144} : CGSize{68, 102};
    auto source = std::make_shared<ShelfSource>(cover);
    // Filled before the grid gets its data source, so that the first cells built already carry the
    // selection.
    if (state == ShelfState::Edit) source->selected_ = {2, 5};
    const CGRect b = content->bounds();
    auto grid = std::make_shared<QVGridView>(b);
    grid->setCellSize(cover);
    grid->setMinimumGridSpacing({c.tablet ? 28.0 : 14.0, c.tablet ? 44.0 : 34.0});
    grid->setGridInset({c.tablet ? 36.0 : 22.0, c.tablet ? 44.0 : 18.0, 30, c.tablet ? 44.0 : 18.0});
    grid->setBackgroundColor(UIColor::clearColor());
    grid->setDataSource(source);
    grid->setDelegate(source);
    content->addSubview(grid);
    grid->setEditing(state == ShelfState::Edit);
    // Lays the grid out now, so that the cells exist when the drag state looks one up.
    grid->layoutIfNeeded();
    if (state == ShelfState::Drag) {
        // Lift the third book and carry it part of the way towards the next row.
        grid->setEditing(true);
        grid->layoutIfNeeded();
        QVGridViewCell* cell = grid->visibleCellForIndex(2);
        if (cell) {
            // The lookup gives a raw pointer while the grid takes a shared one, so the cell's own
            // shared pointer is fetched and cast back to the cell type.
            grid->setGrabbedCell(std::static_pointer_cast<QVGridViewCell>(cell->sharedView()));
            // The clock moves on between the grab and the new frame, so the offset below starts
            // from the frame the cell has after that step.
            CAMediaClock::step(0.4);
            // With the phone's 68 x 102 cover the cell moves 30.6 points left and 56.1 down.
            cell->setFrame(CGRectOffset(cell->frame(), -cover.width * 0.45, cover.height * 0.55));
        }
    }
    // The local pointer ends here, but the grid goes on asking the source for cells while the page
    // is up.
    c.keep.emplace_back(source);
}

// Works down the page with y as a cursor: each row puts its label at y, its covers 22 points
// lower, and then moves y past the lines of covers it used.
void buildCovers(GalleryPageContext& c) {
    UIView* content = c.content;
    content->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0.93, 0.91, 0.87, 1));
    const CGSize cover = c.tablet ? CGSize{72, 108} : CGSize{52, 78};
    const CGFloat gap = 14;
    const int perRow = c.tablet ? 8 : 4;
    // The rows of covers centred on the page.
    const CGFloat left = std::max<CGFloat>(10, std::floor((content->bounds().size.width - perRow * cover.width - (perRow - 1) * gap) / 2));
    CGFloat y = c.tablet ? 30 : 14;
    const char* rows[] = {"Plain", "Leather", "Paperboard"};
    for (int row = 0; row < 3; ++row) {
        GalleryParts::label(content, rows[row], CGRectMake(left, y, 200, 18), c.tablet ? 15 : 12, nullptr, true);
        y += 22;
        // The plain row has two covers, which differ in book and in the last argument; the styled
        // rows have one for each colour value from 0 to 7.
        const int count = row == 0 ? 2 : 8;
        for (int i = 0; i < count; ++i) {
            // Each row starts eight books further on. The third starts at 16 and wraps after 19,
            // so its last four covers use books 0 to 3.
            const auto& b = kBooks[(row * 8 + i) % kBookCount];
            const CGSize px{cover.width * 2, cover.height * 2};
            // The row number itself is cast to the style, so the order of the names in rows has to
            // follow the numbering of QVGenericBookCoverStyle.
            UIImageRef image = row == 0 ? QVGenericBookCoverCreateImage(b.title, b.author, px, i == 1)
                                        : QVGenericBookCoverCreateImageWithStyle(
                                              b.title, b.author, px, false, static_cast<QVGenericBookCoverStyle>(row),
                                              static_cast<QVGenericBookCoverColor>(i));
            auto view = std::make_shared<UIImageView>(
                UIImage::imageWithCGImage_scale_orientation(image->CGImage(), 2, UIImageOrientationUp));
            const int col = i % perRow, line = i / perRow;
            const CGFloat lineGap = c.tablet ? gap : 8;
            GalleryParts::add(content, view,
                              CGRectMake(left + col * (cover.width + gap), y + line * (cover.height + lineGap), cover.width,
                                         cover.height));
        }
        // Eight covers fill one line on a tablet and two on a phone, where y moves by 2 * (78 + 8)
        // + 12 = 184.
        const int lines = row == 0 ? 1 : (c.tablet ? 1 : 2);
        y += lines * (cover.height + (c.tablet ? gap : 8)) + (c.tablet ? 20 : 12);
    }
}

enum class LibraryState { Shelf, Modern, List, Swipe, Edit, Drag, Search };

// The library screen itself over an in-memory store of the sample books.
void buildLibrary(GalleryPageContext& c, LibraryState state) {
    UIView* content = c.content;
    std::string error;
    auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    const std::string caches0 = caches.empty() ? "/tmp" : caches.front();
    // The path is still handed over for an in-memory store, hence the /tmp fallback when no caches
    // directory is found. If the store can't be opened the page stays empty.
    std::shared_ptr<LibraryStore> store = LibraryStore::open(caches0, LibraryStore::InMemory, &error);
    if (!store) return;
    std::vector<LibraryStore::Entry> entries;
    for (int i = 0; i < kBookCount; ++i) {
        entries.push_back({"gallery-book-" + std::to_string(i), "", kBooks[i].title, kBooks[i].author});
    }
    store->merge(entries);
    auto library = QVViewController::create<LibraryBrowserController>(store, caches0);
    library->setTitleText("Library");
    // Shelf configuration and view type are chosen ahead of the first view() call below. List and
    // Swipe use view type 1, the other states 0.
    if (state == LibraryState::Modern) library->setShelfConfiguration(QVBookshelfImageConfiguration::modernConfiguration(c.tablet));
    library->setViewType(state == LibraryState::List || state == LibraryState::Swipe ? 1 : 0);
    library->view()->setFrame(content->bounds());
    content->addSubview(library->view());
    library->dataSource()->fetchedResultsController();
    // Just the view is added to the page, with no parent controller to announce it, so the
    // appearance call is made by hand before the display is filled.
    library->viewWillAppear(false);
    library->topViewController()->repopulateDisplay();
    content->layoutIfNeeded();
    auto shelf = library->shelfViewController();
    if (state == LibraryState::Swipe) {
        // A row swiped to the left, offering its Delete button.
        library->listViewController()->offerDeleteForRow(NSIndexPath::indexPathForRow_inSection(2, 0));
        content->layoutIfNeeded();
    }
    if (state == LibraryState::Search) {
        library->topViewController()->setSearchText("the");
        // Goes back to the top, so the picture begins with the first results.
        shelf->gridView()->setContentOffset(CGPointZero);
    }
    if (state == LibraryState::Edit || state == LibraryState::Drag) {
        library->editButtonPressed();
        if (state == LibraryState::Edit) {
            // The toggles come after the edit button and before the reload below, so the reloaded
            // cells can show both edit mode and the two chosen books.
            for (int i : {2, 5}) library->toggleBookEditing(shelf->assetAtIndex(i));
        }
        shelf->gridView()->reloadData();
        shelf->gridView()->layoutIfNeeded();
    }
    if (state == LibraryState::Drag) {
        // Takes the offset from the library's own cover size, since this page, unlike buildShelf,
        // doesn't choose the size itself.
        const CGSize cell = shelf->coverArtDesiredSize();
        if (QVGridViewCell* lifted = shelf->gridView()->cellForIndex(1)) {
            shelf->gridView()->setGrabbedCell(std::static_pointer_cast<QVGridViewCell>(lifted->sharedView()));
            CAMediaClock::step(0.4);
            lifted->setFrame(CGRectOffset(lifted->frame(), cell.width * 0.6, cell.height * 0.45));
        }
    }
    c.keep.emplace_back(library);
    c.keep.emplace_back(store);
}

}  // namespace

// Adds the three pages to the end of the list. Nothing is built here: a state's builder runs when
// its lambda is called with a page context, so each state starts from fresh objects.
void appendBookshelfPages(std::vector<GalleryPage>& pages) {
    pages.push_back({"bookgrid",
                     "Book grid",
                     {{"rest", [](auto& c) { buildShelf(c, ShelfState::Rest); }},
                      {"edit", [](auto& c) { buildShelf(c, ShelfState::Edit); }},
                      {"drag", [](auto& c) { buildShelf(c, ShelfState::Drag); }}}});
    pages.push_back({"covers", "Generic covers", {{"styles", [](auto& c) { buildCovers(c); }}}});
    pages.push_back({"library",
                     "Library",
                     {{"shelf", [](auto& c) { buildLibrary(c, LibraryState::Shelf); }},
                      {"modern", [](auto& c) { buildLibrary(c, LibraryState::Modern); }},
                      {"list", [](auto& c) { buildLibrary(c, LibraryState::List); }},
                      {"swipe", [](auto& c) { buildLibrary(c, LibraryState::Swipe); }},
                      {"edit", [](auto& c) { buildLibrary(c, LibraryState::Edit); }},
                      {"drag", [](auto& c) { buildLibrary(c, LibraryState::Drag); }},
                      {"search", [](auto& c) { buildLibrary(c, LibraryState::Search); }}}});
}
