#pragma once

#include <memory>

#include "UIKit/UIApplication.h"

class AppDelegate_Shared;

// The application's principal class: the shared application and its delegate under the
// application's own types.
class PJApplication : public UIApplication {
public:
    // The shared application when it is one of these.
    static std::shared_ptr<PJApplication> sharedApplication();
    std::shared_ptr<AppDelegate_Shared> appDelegate() const;
};
