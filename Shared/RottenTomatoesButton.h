#pragma once

#include <cstdint>
#include <memory>

#include "PJRightSideButton.h"
#include "RottenTomatoesButtonDelegate.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIView.h"

class MovieSummary;
class RottenTomatoes;

// The critics-score badge that leads to the reviews: the score icon, the percentage and a chevron,
// 64 x 28, standing 8 points above the origin it is given. A tap tells the delegate.
class RottenTomatoesButton : public UIView {
public:
    static constexpr CGFloat kWidth = 64;
    static constexpr CGFloat kHeight = 28;

    RottenTomatoesButton(CGPoint origin, int32_t rating);
    // The summary's percentage, with its icon (the certified one when certified).
    static std::shared_ptr<RottenTomatoesButton> initWithOrigin_andTomatoes(CGPoint origin, const std::shared_ptr<RottenTomatoes>& tomatoes);
    // The movie's critics rating and icon.
    static std::shared_ptr<RottenTomatoesButton> initWithOrigin_andMovieSummary(CGPoint origin, const std::shared_ptr<MovieSummary>& summary);

    std::shared_ptr<RottenTomatoesButtonDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<RottenTomatoesButtonDelegate>& delegate) { delegate_ = delegate; }
    int32_t rating() const { return _rating; }
    // The score icon.
    const std::shared_ptr<UIImageView>& rt() const { return rt_; }
    // The percentage and chevron.
    const std::shared_ptr<PJRightSideButton>& button() const { return button_; }

    // Tells the delegate.
    void openRottenTomatoes();

private:
    friend struct RottenTomatoesButtonRegistration;
    int32_t _rating;  // the accessibility layer reads it under this name
    std::weak_ptr<RottenTomatoesButtonDelegate> delegate_;
    std::shared_ptr<PJRightSideButton> button_;
    std::shared_ptr<UIImageView> rt_;
};
