#pragma once

#include <string>

#include "UIKit/UIViewController.h"

class UILabel;

// A screen that is not built yet: it says its title and "not built yet" in the middle of the theme's
// background. The tab factories give one for each screen the program does not have so far.
class PlaceholderViewController : public UIViewController {
public:
    void viewDidLoad() override;
    void setTitle(std::string title) override;

    // The text the screen shows (the title, then "not built yet").
    std::string placeholderText() const;

private:
    std::shared_ptr<UILabel> label_;
};
