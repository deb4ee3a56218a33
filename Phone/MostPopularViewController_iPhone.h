#pragma once

#include "MostPopularViewController.h"

// The Top Charts tab's screen on a phone: the charts as rows.
class MostPopularViewController_iPhone : public MostPopularViewController {
public:
    static constexpr int64_t kSeparatorLeftInset = 15;

protected:
    ChartRef createViewController() override;
};
