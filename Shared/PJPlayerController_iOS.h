#pragma once

#include "PJPlayerController.h"

// The platform's trailer player: plays a context's trailer full screen (MovieViewControllerLandscape),
// presented from the root tab bar controller.
class PJPlayerController_iOS : public PJPlayerController {
public:
    // NO, showing nothing, for a context without a trailer or a trailer without video files.
    bool playWithContext(const std::shared_ptr<PJPlaybackContext>& context) override;
};
