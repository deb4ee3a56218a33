#pragma once

#include "UIKit/UIImage.h"

// The classic shelves' artwork, drawn by our own code once per process at the main screen's scale:
// a warm wood grain, the shadings, a small emblem and the planks books stand on.
namespace QVBookshelfArtwork {
// 128 x 128, tiles seamlessly in both directions.
UIImageRef woodGrain();
// The left half of a shading that darkens towards the sides and the top, 40 x 64.
UIImageRef topShelfShading();
// The left half of a row's shading: the shadow under a plank, fading down, 40 x 64.
UIImageRef shelfShading();
// An open book in a ring, pressed into the wood, 72 x 72.
UIImageRef logo();
// A plank seen from the front: a lit top edge, grain along its length, a dark lower lip. `height` is
// 14 points above a row's top plus the gap below the top area (32 on a phone, 38 on a tablet).
UIImageRef plank(CGFloat width, CGFloat height);

// Bundle pictures of the library's bars, drawn when the bundle has none under the name.
// "SearchIcon.png": a magnifier, 14 x 14.
UIImageRef searchIcon();
// "SearchBackground.png": a white rounded field with a soft inner edge, 31 x 31 (stretch it from the middle).
UIImageRef searchBackground();
// "nav-button.png" and the compact "nav-button-iPhone-Landscape.png": a bar button's rounded face,
// 30 and 24 points high, 11 wide.
UIImageRef navButton(bool compact);
}  // namespace QVBookshelfArtwork
