#pragma once

#include "UIKit/UIViewController.h"

// The cover that lies over the whole window while the device is offline. Its content comes from
// the interface file "NoWifiViewController"; its view resizes with the window.
class NoWifiViewController : public UIViewController {
public:
    NoWifiViewController();
    void viewDidLoad() override;

    // The interface file's name; the file is registered when the first cover is made.
    static constexpr const char* kInterfaceFileName = "NoWifiViewController";
};
