#pragma once

#include "CoreGraphics/CGGeometry.h"

class UIView;

// Told when a watched view's frame has become a different rectangle.
class ResizeUtilCallback {
public:
    virtual ~ResizeUtilCallback() = default;
    virtual void viewChanged_oldFrame_newFrame(UIView* view, CGRect oldFrame, CGRect newFrame) = 0;
};

// Watches views' frames for plain objects: one process-wide observer (made on first use, never
// released) watches each view's "frame" with the callback as the observation's context, and calls the
// callback when a new frame differs from the old one. The callback must unregister before it goes
// away; the view's going away ends its watches by itself. Main thread only.
class ResizeUtil {
public:
    ResizeUtil() = delete;
    static void registerCallback_forViewFrameChange(ResizeUtilCallback* callback, UIView* view);
    static void unregisterCallback_forViewFrameChange(ResizeUtilCallback* callback, UIView* view);
};
