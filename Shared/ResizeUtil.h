#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"

class UIView;

// Told when the frame of a view it watches changes.
class ResizeUtilCallback {
public:
    virtual ~ResizeUtilCallback() = default;
    virtual void viewChanged_oldFrame_newFrame(UIView* view, CGRect oldFrame, CGRect newFrame) = 0;
};

// Frame-change observation that calls back a plain object (key-value observing of the view's
// "frame" through one process-wide ObserverToCallbackAdapter). Main thread only.
//
// The callback is held weakly: one that goes away without unregistering is never called again,
// and its registration is dropped at the view's next frame change.
class ResizeUtil {
public:
    ResizeUtil() = delete;

    // Each registration calls back once per change, so a pair registered twice hears it twice.
    static void registerCallback_forViewFrameChange(const std::shared_ptr<ResizeUtilCallback>& callback, UIView* view);
    // Ends the latest registration of that pair; nothing when there is none.
    static void unregisterCallback_forViewFrameChange(const ResizeUtilCallback* callback, UIView* view);
};
