#pragma once

#include <memory>
#include <string>

#include "Bookshelf/QVBookshelfImageConfiguration.h"
#include "Bookshelf/QVBookshelfImageGenerator.h"
#include "Bookshelf/QVLibraryTileView.h"
#include "Bookshelf/QVLibraryTiledBackgroundView.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIView.h"

// The opaque view behind the bookshelf grid: rows of shelves that follow the grid's scroll offset
// and, above them, the top area seen when the shelves are pulled down. The classic style shows the
// rendered pictures of a generator (the top-shelf picture, then the row pictures, for the current
// orientation and size); the modern style shows gradient rows and a gradient top area whose middle
// stop lies as far from its bottom edge as a row's. Without a configuration the device's default
// one is used. Main thread.
class QVBookshelfBackgroundView : public UIView {
public:
    // Rows of 192 points on a tablet and 139 on a phone; the device's default sizes.
    explicit QVBookshelfBackgroundView(CGRect frame);
    // Zero sizes become the device's screen (320 x 480 or 768 x 1024, and turned for landscape); a
    // zero alternate size makes no alternate variant. The pictures go to outputDirectory (the
    // caches directory when empty).
    QVBookshelfBackgroundView(CGRect frame, CGFloat shelfHeight, CGSize portraitSize, CGSize landscapeSize,
                              CGSize alternateSize = CGSizeZero, QVBookshelfImageConfigurationRef configuration = nullptr,
                              std::string outputDirectory = {});

    CGPoint offset() const { return offset_; }
    void setOffset(CGPoint offset);
    bool useAlternateSize() const { return useAlternateSize_; }
    void setUseAlternateSize(bool b) { useAlternateSize_ = b; }
    CGFloat shelfHeight() const { return shelfHeight_; }
    // Portrait when nothing says otherwise; the screen's orientation is read at each layout pass
    // when not set.
    void setPortraitOverride(std::optional<bool> portrait) { portraitOverride_ = portrait; setNeedsLayout(); }

    const QVBookshelfImageConfigurationRef& imageConfiguration() const { return imageConfiguration_; }
    QVBookshelfImageGenerator* imageGenerator() const { return imageGenerator_.get(); }
    const std::shared_ptr<QVLibraryTiledBackgroundView>& shelves() const { return shelves_; }
    const std::shared_ptr<UIImageView>& topShelfImageView() const { return topShelfImageView_; }
    const std::shared_ptr<QVLibraryTileView>& topGradientView() const { return topGradientView_; }

    void setBounds(CGRect bounds) override;
    void layoutSubviews() override;

private:
    bool portrait() const;

    std::shared_ptr<UIImageView> topShelfImageView_;
    CGPoint offset_{};
    CGFloat shelfHeight_;
    bool useAlternateSize_ = false;
    std::optional<bool> portraitOverride_;
    std::unique_ptr<QVBookshelfImageGenerator> imageGenerator_;
    std::shared_ptr<QVLibraryTiledBackgroundView> shelves_;
    QVBookshelfImageConfigurationRef imageConfiguration_;
    std::shared_ptr<QVLibraryTileView> topGradientView_;
};
