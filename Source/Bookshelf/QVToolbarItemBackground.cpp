/*
 * Swaps a bar item's background when the bar turns compact or back, keeping the old picture and
 * frame when there is no artwork.
 */
#include "Bookshelf/QVToolbarItemBackground.h"

#include "Bookshelf/QVBookshelfArtwork.h"

void QVToolbarItemBackground::QVToolbarUpdateForMiniBarState(bool mini) {
    UIImageRef image = QVBookshelfArtwork::navButton(mini);
    if (!image) return;
    image = image->stretchableImageWithLeftCapWidth_topCapHeight(5, 5);
    CGRect f = frame();
    f.size.height = image->size().height;
    setFrame(f);
    setImage(image);
}
