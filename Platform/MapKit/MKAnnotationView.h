#pragma once

#include <memory>
#include <string>

#include "MapKit/MKAnnotation.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

// The view a map shows for one annotation, centred on the annotation's point (plus centerOffset).
// With an image it is the image's size and draws it; without one it draws a small round pin in
// the map's tint. Selecting it shows a callout when canShowCallout is true.
class MKAnnotationView : public UIView {
public:
    MKAnnotationView(std::shared_ptr<MKAnnotation> annotation, std::string reuseIdentifier);

    const std::shared_ptr<MKAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<MKAnnotation> annotation) { annotation_ = std::move(annotation); }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    const UIImageRef& image() const { return image_; }
    // Takes the image's size (keeping the centre).
    void setImage(UIImageRef image);
    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool can) { canShowCallout_ = can; }
    CGPoint centerOffset() const { return centerOffset_; }
    void setCenterOffset(CGPoint offset) { centerOffset_ = offset; }
    bool isSelected() const { return selected_; }
    virtual void setSelected_animated(bool selected, bool animated);
    void setSelected(bool selected) { setSelected_animated(selected, false); }

    void drawRect(CGRect rect) override;

    // The side of the drawn pin used when there is no image.
    static constexpr CGFloat kDefaultPinSide = 14;

private:
    std::shared_ptr<MKAnnotation> annotation_;
    std::string reuseIdentifier_;
    UIImageRef image_;
    bool canShowCallout_ = false;
    bool selected_ = false;
    CGPoint centerOffset_{0, 0};
};

// The user's location: a dot in the map's tint with a white rim, inside a faint ring as wide as the
// position's accuracy (sized by the map).
class MKUserLocationView : public MKAnnotationView {
public:
    explicit MKUserLocationView(std::shared_ptr<MKAnnotation> annotation);
    // The accuracy ring's radius in points; the view grows to hold it.
    CGFloat accuracyRadius() const { return accuracyRadius_; }
    void setAccuracyRadius(CGFloat radius);
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    static constexpr CGFloat kDotSide = 16;

private:
    CGFloat accuracyRadius_ = 0;
};
