/*
 * Crossfades between still pictures of two cells, so the live cells need not be animated. Setting
 * a cell takes its picture at once and adds it as a subview; prepareToCrossfade then sets the
 * starting alphas, and crossfadeWithDuration animates them to the opposite ends.
 */
#include "Bookshelf/QVCellRotationContainer.h"

#include "Bookshelf/QVGridViewCell.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CALayerRenderer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(QVCellRotationContainer, UIView);

void QVCellRotationContainer::setCell(std::shared_ptr<QVGridViewCell>& slot, UIViewRef& snapshot,
                                      const std::shared_ptr<QVGridViewCell>& cell) {
    // Setting the same cell again keeps the old picture, even if the cell has changed since.
    if (cell == slot) return;
    if (snapshot) snapshot->removeFromSuperview();
    snapshot.reset();
    slot = cell;
    if (!cell) return;
    snapshot = copySnapshot(cell);
    if (snapshot) addSubview(snapshot);
}

void QVCellRotationContainer::setStartCell(const std::shared_ptr<QVGridViewCell>& cell) {
    setCell(startCell_, startSnapshot_, cell);
}

void QVCellRotationContainer::setEndCell(const std::shared_ptr<QVGridViewCell>& cell) { setCell(endCell_, endSnapshot_, cell); }

UIViewRef QVCellRotationContainer::copySnapshot(const std::shared_ptr<QVGridViewCell>& cell) {
    if (!cell) return nullptr;
    // Comes before the layout so that whatever it changes is laid out in the picture;
    // cleanupAfterSnapshot below is its counterpart.
    cell->prepareForSnapshot();
    cell->layoutIfNeeded();
    const CGSize size = cell->bounds().size;
    const UIEdgeInsets e = cell->snapshotEdgeInsets();
    // Negative insets enlarge the area: left and top of -10 on a 100 x 140 cell give a 110 x 150
    // area starting at (-10, -10).
    const CGRect area = CGRectMake(e.left, e.top, size.width - e.left - e.right, size.height - e.top - e.bottom);
    auto view = std::make_shared<UIView>(CGRectMake(e.left, e.top, area.size.width, area.size.height));
    view->setOpaque(false);
    view->setBackgroundColor(UIColor::clearColor());
    if (area.size.width > 0 && area.size.height > 0) {
        // Drawn without the lift or jiggle, over the area its parts cover.
        const CGAffineTransform t = cell->transform();
        const bool hidden = cell->isHidden();
        cell->setTransform(CGAffineTransformIdentity);
        cell->setHidden(false);
        UIGraphicsBeginImageContextWithOptions(area.size, false, UIScreen::mainScreen()->scale());
        const CGContextRef c = UIGraphicsGetCurrentContext();
        // Moves the area's corner to the context's origin; without it, parts at negative
        // coordinates would be cut off.
        CGContextTranslateCTM(c, -area.origin.x, -area.origin.y);
        CALayerRenderer::renderInContext(*cell->layer(), c);
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        // The live cell gets back the transform and hidden state it had before the drawing.
        cell->setTransform(t);
        cell->setHidden(hidden);
        if (image) {
            view->layer()->setContents(image->CGImage());
            view->layer()->setContentsScale(image->scale());
        }
    }
    cell->cleanupAfterSnapshot();
    return view;
}

void QVCellRotationContainer::setOrigin(CGPoint p) {
    CGRect f = frame();
    f.origin = p;
    setFrame(f);
}

void QVCellRotationContainer::prepareToCrossfade() {
    if (startSnapshot_) startSnapshot_->setAlpha(1);
    if (endSnapshot_) endSnapshot_->setAlpha(0);
}

void QVCellRotationContainer::crossfadeWithDuration(double duration) {
    // The block holds its own references, so replacing a snapshot meanwhile cannot leave it with a
    // dead view.
    const UIViewRef start = startSnapshot_, end = endSnapshot_;
    UIView::animateWithDuration_animations(end ? duration : duration * 0.5, [start, end] {
        if (start) start->setAlpha(0);
        if (end) end->setAlpha(1);
    });
}
