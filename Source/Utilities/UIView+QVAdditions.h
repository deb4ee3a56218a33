#pragma once

#include <cstdint>
#include <memory>

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

class ObjCClass;
class UIWindow;

// Corners for setRoundedCorners_radius.
using QVRectCorner = int32_t;
inline constexpr QVRectCorner QVRectCornerTopLeft = 1;
inline constexpr QVRectCorner QVRectCornerTopRight = 2;
inline constexpr QVRectCorner QVRectCornerBottomLeft = 4;
inline constexpr QVRectCorner QVRectCornerBottomRight = 8;

namespace UIView_QVAdditions {
// The layer rendered into an image context of the bounds size at the main screen's scale (opaque when
// the view is); nullptr, with a log line, for a view without area.
std::shared_ptr<UIImage> imageSnapshot(UIView& view);
// The layer rendered into a bitmap of the bounds in whole points (RGBA, premultiplied alpha last,
// 32-bit big-endian) at scale 1. The layer draws in the bitmap's own y-up space, so the picture is
// upside down, as the platform's is.
CGImageRef snapshot_cg(UIView& view);
// The first direct subview of the class; else each subview's answer in order, depth first.
UIView* subviewOfClass(const UIView& view, const ObjCClass* cls);
// The nearest superview (never the view itself) of the class.
UIView* ancestorOfClass(const UIView& view, const ObjCClass* cls);
UIView* findFirstResponder(UIView& view);
// "1. <description>" and so on, one line per responder from the view along the chain, to standard output.
void printResponderChain(UIView& view);
// The layer's mask becomes a shape layer of the bounds with the chosen corners rounded.
void setRoundedCorners_radius(UIView& view, QVRectCorner corners, CGFloat radius);
// A small pop: scales 0.5, 1.2, 0.9, 1 over 0.2 s under the key "popup".
void attachPopUpAnimation(UIView& view);
void debugHighlightViewWithColor_width(UIView& view, const UIColorRef& color, CGFloat width);
void debugHighlightView(UIView& view);
void debugHighlightViewBlue(UIView& view);
UIColorRef debugingBorderColor(const UIView& view);
// Border width 1 with a colour, 0 without.
void setDebugingBorderColor(UIView& view, const UIColorRef& color);
// Whether the view covers the screen (either way round, unless checked in its window).
bool isViewSizeFullScreenInWindow_ignoreInWindowCheck(const UIView& view, const UIWindow* window, bool ignoreInWindowCheck);
// The rectangle moved by how far its centre moves when converted from `from` into the view.
CGRect adjustRectCenter_fromView(const UIView& view, CGRect rect, const UIView* from);
bool isHorizontallySpecified(const UIView& view);
bool isHorizontallyCompact(const UIView& view);
bool isHorizontallyRegular(const UIView& view);
bool isVerticallySpecified(const UIView& view);
bool isVerticallyCompact(const UIView& view);
bool isVerticallyRegular(const UIView& view);
} // namespace UIView_QVAdditions
