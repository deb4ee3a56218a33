#pragma once

#include <memory>

#include "Bookshelf/QVBookshelfBackgroundView.h"
#include "Bookshelf/QVBookshelfImageConfiguration.h"
#include "Bookshelf/QVGridView.h"
#include "Bookshelf/QVLibraryBooksViewController.h"

// The library's items as covers standing on shelves: a grid of cells over the shelf background,
// which follows the grid's scroll offset. Cell i shows the object at row i of section 0. Books can
// be lifted and moved (the delegate reorders the data) while no search text filters them.
class QVLibraryBookshelfViewController : public QVLibraryBooksViewController,
                                         public QVGridViewDataSource,
                                         public QVGridViewDelegate {
public:
    // Rows of 192 points on a tablet and 139 on a phone.
    QVLibraryBookshelfViewController();
    explicit QVLibraryBookshelfViewController(CGFloat shelfHeight);
    ~QVLibraryBookshelfViewController() override;

    CGFloat shelfHeight() const { return shelfHeight_; }
    // Set before the view loads; zero sizes are the device's.
    void setPortraitSize(CGSize s) { portraitSize_ = s; }
    void setLandscapeSize(CGSize s) { landscapeSize_ = s; }
    void setAlternateLandscapeSize(CGSize s) { alternateLandscapeSize_ = s; }
    CGSize portraitSize() const { return portraitSize_; }
    CGSize landscapeSize() const { return landscapeSize_; }
    CGSize alternateLandscapeSize() const { return alternateLandscapeSize_; }
    const QVBookshelfImageConfigurationRef& bookshelfImageConfiguration() const { return configuration_; }
    void setBookshelfImageConfiguration(QVBookshelfImageConfigurationRef c) { configuration_ = std::move(c); }
    // Where the shelf pictures are kept (the caches directory when empty).
    void setShelfImageDirectory(std::string d) { shelfImageDirectory_ = std::move(d); }

    const std::shared_ptr<QVGridView>& gridView() const { return gridView_; }
    const std::shared_ptr<QVBookshelfBackgroundView>& background() const { return background_; }

    // 2:3 covers: 96 x 128 on a tablet, 64 x 96 on a phone (the covers fit inside).
    CGSize coverArtDesiredSize() const override;
    NSManagedObjectRef assetAtIndex(int32_t index) const;
    // Fills a cell for the object at the index: the selection in edit mode, then the configurator.
    virtual void configureCell_atIndex(QVGridViewCell* cell, int32_t index);
    using CellConfigurator = std::function<void(QVGridViewCell*, const NSManagedObjectRef&)>;
    void setCellConfigurator(CellConfigurator c) { cellConfigurator_ = std::move(c); }
    void useAlternateLandscapeSize(bool use);
    void scrollToMakeObjectVisible(const NSManagedObjectRef& object) override;
    bool isBookFullyVisible(const NSManagedObjectRef& object) override;
    void repopulateDisplay() override;
    void setEmbeddedToolbarItems(std::vector<UIBarButtonItemRef> items) override;
    void setEditing_animated(bool editing, bool animated) override;
    // Keeps the shelves under the books.
    void updateBackground();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // A new size (a turned device, a resized window): the books crossfade from their old places to
    // their new ones over the duration.
    void viewWillTransitionToSize_duration(CGSize size, double duration) override;
    void releaseViews() override;

    // Grid.
    int32_t numberOfCellsInGridView(QVGridView*) override;
    QVGridViewCellRef gridView_cellForIndex(QVGridView* grid, int32_t index) override;
    unsigned gridViewDelegateOperations() const override;
    int32_t gridView_willSelectItemAtIndex(QVGridView*, int32_t index) override;
    void gridView_didSelectItemAtIndex(QVGridView*, int32_t index) override;
    bool gridView_canDeleteCellAtIndex(QVGridView*, int32_t) override { return true; }
    bool gridView_canMoveCellAtIndex(QVGridView*, int32_t) override;
    void gridView_moveCellAtIndex_toIndex(QVGridView*, int32_t from, int32_t to) override;
    void scrollViewWillBeginDragging(UIScrollView*) override;
    void scrollViewDidScroll(UIScrollView*) override { updateBackground(); }

    // Data source changes.
    void dataSourceWillChangeContent(QVLibraryBooksDataSource*) override;
    void dataSource_didChangeSectionAtIndex_forChangeType(QVLibraryBooksDataSource*, uint32_t, int) override;
    void dataSource_didChangeObject_atIndexPath_forChangeType_newIndexPath(QVLibraryBooksDataSource*, const NSManagedObjectRef&,
                                                                           const std::optional<NSIndexPath>& indexPath, int type,
                                                                           const std::optional<NSIndexPath>& newIndexPath) override;
    void dataSourceDidChangeContent(QVLibraryBooksDataSource*) override;

private:
    std::shared_ptr<QVGridView> gridView_;
    CGFloat shelfHeight_;
    CGSize landscapeSize_{}, portraitSize_{}, alternateLandscapeSize_{};
    std::shared_ptr<QVBookshelfBackgroundView> background_;
    QVBookshelfImageConfigurationRef configuration_;
    std::string shelfImageDirectory_;
    CellConfigurator cellConfigurator_;
};
