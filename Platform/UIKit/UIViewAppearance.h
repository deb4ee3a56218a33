#pragma once

#include "UIKit/UIAppearance.h"
#include "UIKit/UIView.h"

// UIView::appearanceWhenContainedIn<Container>(): looks for every view inside a kind of container.
// A view keeps a tint or background colour of its own.
class UIViewAppearance : public UIAppearanceRecorder<UIView> {
public:
    void setTintColor(UIColorRef c) {
        record("tintColor", [c](UIView& v) {
            if (!v.hasOwnTintColor()) v.setTintColor(c);
        });
    }
    void setBackgroundColor(UIColorRef c) {
        record("backgroundColor", [c](UIView& v) {
            if (!v.backgroundColor()) v.setBackgroundColor(c);
        });
    }
};
