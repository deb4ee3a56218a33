#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SegmentedControlContainerViewController.h"

// The tour's picture of the segmented container: a movie's facts and the rating legend as two
// segments, built from the shared small controls and glyphs with fixed sample values.
class SegmentedContainerSample : public SegmentedControlContainerViewController {
public:
    std::vector<std::string> segmentItems() override;
    std::shared_ptr<UIViewController> viewControllerForSelectedIndex(long index) override;

private:
    std::vector<std::shared_ptr<UIViewController>> pages_;
};
