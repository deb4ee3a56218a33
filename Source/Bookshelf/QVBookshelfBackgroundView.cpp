/*
 * Builds the wall of shelves behind a scrolling grid and keeps it in line with the grid's offset.
 * The constructor takes one of two paths by usesModernUI: the classic path has a generator prepare
 * pictures, the modern one gives the tiled view a provider of gradient tiles. Later changes of
 * offset, bounds or orientation are only recorded and request a layout pass. layoutSubviews then
 * places the top area over the first row and hands the offset to the rows.
 */
#include "Bookshelf/QVBookshelfBackgroundView.h"

#include <algorithm>

#include "UIKit/UIScreen.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

bool isZero(CGSize s) { return s.width == 0 && s.height == 0; }

// Missing colours are skipped, so with no middle colour the layer gets two colours and no explicit
// stops.
void setGradient(QVLibraryTileView& view, const QVBookshelfImageConfiguration& c, double midLocation) {
    std::vector<CGColorRef> colors;
    for (const auto& color : {c.shelfGradientTopColor, c.shelfGradientMidColor, c.shelfGradientBottomColor}) {
        if (color) colors.push_back(color->CGColor());
    }
    view.gradientLayer()->setColors(std::move(colors));
    // Without a middle colour the two others span the whole tile.
    if (c.shelfGradientMidColor) view.gradientLayer()->setLocations({0, midLocation, 1});
}

}  // namespace

QVBookshelfBackgroundView::QVBookshelfBackgroundView(CGRect frame)
    : QVBookshelfBackgroundView(frame, isPad() ? 192 : 139, CGSizeZero, CGSizeZero) {}

QVBookshelfBackgroundView::QVBookshelfBackgroundView(CGRect frame, CGFloat shelfHeight, CGSize portraitSize,
                                                     CGSize landscapeSize, CGSize alternateSize,
                                                     QVBookshelfImageConfigurationRef configuration,
                                                     std::string outputDirectory)
    : UIView(frame), shelfHeight_(shelfHeight),
      imageConfiguration_(configuration ? std::move(configuration) : QVBookshelfImageConfiguration::defaultConfigurationForDevice()) {
    setOpaque(true);
    const auto& c = *imageConfiguration_;
    const bool pad = isPad();
    if (!c.usesModernUI) {
        imageGenerator_ = std::make_unique<QVBookshelfImageGenerator>();
        if (!outputDirectory.empty()) imageGenerator_->setOutputDirectory(std::move(outputDirectory));
        // These settings must be in place before the create calls below: each variant takes them
        // when it is made and stays in its slot, so a later change would not reach it.
        imageGenerator_->setNumberOfShelves(c.numberOfShelves);
        imageGenerator_->setShelfHeight(static_cast<float>(shelfHeight));
        imageGenerator_->setConfiguration(imageConfiguration_);
        const CGFloat scale = UIScreen::mainScreen()->scale();
        if (isZero(portraitSize)) portraitSize = pad ? CGSizeMake(768, 1024) : CGSizeMake(320, 480);
        if (isZero(landscapeSize)) landscapeSize = pad ? CGSizeMake(1024, 768) : CGSizeMake(480, 320);
        imageGenerator_->createWithSize_isPad_isPortrait_scale(landscapeSize, pad, false, scale);
        imageGenerator_->createWithSize_isPad_isPortrait_scale(portraitSize, pad, true, scale);
        // Only a landscape alternate is made. A request for the alternate portrait pictures falls
        // back to the plain portrait ones in the generator.
        if (!isZero(alternateSize)) {
            imageGenerator_->createWithSize_isPad_isPortrait_scale_alternate(alternateSize, pad, false, scale, true);
        }
    }

    const CGRect b = bounds();
    shelves_ = std::make_shared<QVLibraryTiledBackgroundView>(CGRectMake(b.origin.x, 0, b.size.width, b.size.height));
    shelves_->setHeight(shelfHeight);
    shelves_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    shelves_->setClipsToBounds(true);
    if (c.usesModernUI) {
        // The classic style's rows are its pictures (set at layout); gradient tiles made first would
        // keep them from ever showing.
        auto config = imageConfiguration_;
        // The provider holds the configuration itself rather than this view, so the tiles it makes
        // do not depend on the view's lifetime.
        shelves_->setTileCount_viewProvider(c.numberOfShelves, [config](int, CGRect tileFrame) -> UIViewRef {
            auto tile = std::make_shared<QVLibraryTileView>(tileFrame);
            setGradient(*tile, *config, config->shelfGradientMidY);
            return tile;
        });
    }
    addSubview(shelves_);

    if (!c.usesModernUI) {
        topShelfImageView_ = std::make_shared<UIImageView>(CGRectZero);
        topShelfImageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        addSubview(topShelfImageView_);
    } else {
        // This starting frame is provisional; layoutSubviews replaces it with one worked out from
        // the offset and topShelfHeight.
        topGradientView_ = std::make_shared<QVLibraryTileView>(frame);
        // The area's bottom edge is the first row's: its middle stop lies as far above that edge as
        // a row's does, so the first row looks like the others.
        const double mid = c.topShelfHeight > 0 ? 1 - c.shelfHeight * (1 - c.shelfGradientMidY) / c.topShelfHeight : 0;
        // With the modern phone measurements the stop is 1 - 139 * (1 - 0.92) / 341, about 0.967,
        // which is some 11 points above the bottom edge in both the area and a row. A top area
        // shorter than that distance would give a negative stop, hence the clamp.
        setGradient(*topGradientView_, c, std::clamp(mid, 0.0, 1.0));
        addSubview(topGradientView_);
    }
}

// An unchanged offset returns early, so repeated scroll reports cost no layout pass.
void QVBookshelfBackgroundView::setOffset(CGPoint offset) {
    if (offset.x == offset_.x && offset.y == offset_.y) return;
    offset_ = offset;
    setNeedsLayout();
}

// The top area's frame is computed from the bounds' width, so new bounds need a new pass.
void QVBookshelfBackgroundView::setBounds(CGRect b) {
    UIView::setBounds(b);
    setNeedsLayout();
}

bool QVBookshelfBackgroundView::portrait() const { return portraitOverride_ ? *portraitOverride_ : isPortrait(); }

void QVBookshelfBackgroundView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGFloat ox = offset_.x, oy = offset_.y, W = bounds().size.width;
    const auto& c = *imageConfiguration_;
    if (c.usesModernUI) {
        if (topGradientView_) {
            // The area's bottom edge lands at shelfHeight - oy, the first row's bottom. On a phone
            // at offset 0 the top is -(341 - 139) = -202 and the bottom 139; pulled down to oy =
            // -50, they become -152 and 189.
            topGradientView_->setFrame(
                CGRectMake(ox, -oy - (c.topShelfHeight - c.shelfHeight), W, c.topShelfHeight));
        }
    } else if (imageGenerator_ && topShelfImageView_) {
        const bool p = portrait();
        auto& g = *imageGenerator_;
        // Orientation and useAlternateSize_ are read afresh here, so a change of either shows from
        // the next pass on.
        UIImageRef top = useAlternateSize_ ? (p ? g.alternatePortraitTopShelfImage() : g.alternateLandscapeTopShelfImage())
                                           : (p ? g.portraitTopShelfImage() : g.landscapeTopShelfImage());
        topShelfImageView_->setImage(top);
        const CGFloat imageHeight = top ? top->size().height : 0;
        // The picture is also anchored by its bottom edge at the first row's bottom, whatever its
        // height. Without a picture the height is 0 and the view covers nothing.
        topShelfImageView_->setFrame(CGRectMake(ox, shelfHeight_ - imageHeight - oy, W, imageHeight));
        shelves_->setImages(useAlternateSize_ ? (p ? g.alternatePortraitImageArray() : g.alternateLandscapeImageArray())
                                              : (p ? g.portraitImageArray() : g.landscapeImageArray()));
    }
    if (shelves_) shelves_->setOffset(offset_);
}
