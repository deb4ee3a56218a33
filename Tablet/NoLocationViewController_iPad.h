#pragma once

#include <memory>

#include "NoLocationView.h"
#include "UIKit/UIViewController.h"

// The tablet's right pane while no place is in use: the no-location prompt, centred near the top.
class NoLocationViewController_iPad : public UIViewController {
public:
    NoLocationViewController_iPad();

    const std::shared_ptr<NoLocationView>& noLocation() const { return noLocation_; }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    std::shared_ptr<NoLocationView> noLocation_;
};
