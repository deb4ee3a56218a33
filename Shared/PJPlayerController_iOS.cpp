#include "PJPlayerController_iOS.h"

#include "AppDelegate_Shared.h"
#include "MovieViewControllerLandscape.h"
#include "ObjC/ObjCClass.h"
#include "PJPlaybackContext.h"
#include "Trailer.h"
#include "UITabBarProtocol.h"

OBJC_REGISTER_CLASS(PJPlayerController_iOS, PJPlayerController);

bool PJPlayerController_iOS::playWithContext(const std::shared_ptr<PJPlaybackContext>& context) {
    const auto& trailer = context ? context->trailer() : nullptr;
    const auto videos = trailer ? trailer->videos() : nullptr;
    if (!videos) return false;
    auto player = MovieViewControllerLandscape::initWithVideos(videos);
    player->moviePlayer()->setAllowsAirPlay(true);
    auto delegate = AppDelegate_Shared::sharedDelegate();
    auto root = delegate ? std::dynamic_pointer_cast<UIViewController>(delegate->rootController()) : nullptr;
    if (!root) return false;
    presentMoviePlayerViewControllerAnimated(*root, player);
    return true;
}
