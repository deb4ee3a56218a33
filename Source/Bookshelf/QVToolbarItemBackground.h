#pragma once

#include "UIKit/UIImageView.h"
#include "Views/QVTopBar.h"

// The face behind a custom bar item (the library's loading item): the bar button picture, shorter
// while the bar is compact (a phone in landscape).
class QVToolbarItemBackground : public UIImageView, public QVToolbarMiniBarStateObserver {
public:
    QVToolbarItemBackground() : QVToolbarItemBackground(CGRectZero) {}
    explicit QVToolbarItemBackground(CGRect frame) : UIImageView(frame) {}
    // Keeps its origin and width and takes the picture's height.
    void QVToolbarUpdateForMiniBarState(bool mini) override;
};
