#pragma once

#include "UIKit/UIImage.h"

// The grid cells' small pictures. Each comes from the bundle when it holds one under its name, else
// it is drawn here once per process (at the main screen's scale).
namespace QVGridCellArtwork {
// "TVBadge.png": a red rounded badge, 31 x 31, stretchable from x = 15.
UIImageRef badge();
// "blue_circle_checkmark.png": a white check on a blue disc, 29 x 29.
UIImageRef checkmark();
// "closebox.png": a white cross on a black disc with a white rim, 30 x 30.
UIImageRef closeBox();
// "NowPlayingListItemIcon.png" and its "_Sel" form: a small speaker, grey or white.
UIImageRef nowPlayingIcon(bool selected);
}  // namespace QVGridCellArtwork
