#pragma once

#include <memory>

#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

class Theater;

// A car glyph and one line about getting to a theater: its street address; with the device's
// place known, the distance and city; within 200 miles, once the route is estimated, the driving
// time, the route's length and name (and the city when appendCity). The route answer cross-fades
// in, and an answer for a theater the label no longer shows is dropped. Main thread only.
class TheaterDirectionsLabel : public UIView {
public:
    explicit TheaterDirectionsLabel(CGRect frame);

    const std::shared_ptr<Theater>& theater() const { return theater_; }
    void setTheater(std::shared_ptr<Theater> theater);
    bool appendCity() const { return appendCity_; }
    void setAppendCity(bool append) { appendCity_ = append; }

    const std::shared_ptr<UIImageView>& glyph() const { return glyph_; }
    const std::shared_ptr<UILabel>& directionsLabel() const { return directionsLabel_; }

    void layoutSubviews() override;
    void setFrame(CGRect frame) override;

    // Routes are asked for only for theaters nearer than this.
    static constexpr double kRouteMiles = 200;
    static constexpr CGFloat kTextIndent = 23;

private:
    std::shared_ptr<Theater> theater_;
    bool appendCity_ = true;
    std::shared_ptr<UIImageView> glyph_;
    std::shared_ptr<UILabel> directionsLabel_;
};
