#pragma once

#include <memory>

#include "MediaPlayer/MPButton.h"

// The media controls' button: unselected it is drawn translucent (alpha 0.4) and knocked out of what
// lies behind it (a backdrop overlay blended plus-darker); selected it is drawn plainly (alpha 1). A
// highlighted button looks the other way round. Changes of look animate: 0.25 s towards the plain
// look, 0.5 s back; at once while hidden. Make one with MPButton::easyTouchButtonWithType<QVKnockoutButton>
// or QVKnockoutButton::easyTouchButtonWithType (charge 0).
class QVKnockoutButton : public MPButton {
public:
    using MPButton::MPButton;
    static std::shared_ptr<QVKnockoutButton> easyTouchButtonWithType(UIButtonType type);

    // Exactly one of selected and highlighted.
    bool drawingAsSelected() const { return isSelected() != isHighlighted(); }
    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;
    void didMoveToSuperview() override;

private:
    void updateSelected_highlighted(bool selected, bool highlighted);
    void updateForStateChangeAnimated(bool animated);
};
