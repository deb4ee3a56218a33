#pragma once

#include <memory>

#include "InTheatersContainerViewController.h"
#include "InTheatersMovieListViewController_iPad.h"
#include "InTheatersTheaterListViewController_iPad.h"

// The tablet's left pane: the two lists (tablet variants) with a hairline along its right edge, down
// to the tab bar.
class InTheatersContainerViewController_iPad : public InTheatersContainerViewController {
public:
    InTheatersContainerViewController_iPad();
    const std::shared_ptr<UIView>& separator() const { return separator_; }
    std::shared_ptr<InTheatersMovieListViewController_iPad> movieViewControlleriPad();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

protected:
    std::shared_ptr<InTheatersBaseTheaterListViewController> createTheaterViewController() override;
    std::shared_ptr<InTheatersBaseMovieListViewController> createMovieViewController() override;

private:
    std::shared_ptr<UIView> separator_;
};
