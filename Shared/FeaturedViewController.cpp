#include "FeaturedViewController.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSURL.h"
#include "Foundation/ValueObject.h"
#include "MovieManager.h"
#include "NavigationUtil.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"

OBJC_REGISTER_CLASS(FeaturedViewController, PlaceholderViewController);

void FeaturedViewController::openTrailerWithUID(const std::string& uid) { openTrailerWithUID_toSection(uid, defaultSection()); }

void FeaturedViewController::openTrailerWithUID_toSection(const std::string& uid, TrailersViewSection section) {
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(uid, section,
                                                                                         navigationController(), true);
}

void FeaturedViewController::openTrailerWithUID_andDiscloseTheater(const std::string& uid, const std::string& theaterId) {
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController_withTheaterId(
        uid, TrailersViewSectionShowtimes, navigationController(), true, theaterId);
}

void FeaturedViewController::openTrailerWithWebUrl(const std::string& webUrl) {
    MovieManager::retrieve_forWebUrl(std::dynamic_pointer_cast<RetrieverInterface>(shared_from_this()), webUrl);
}

void FeaturedViewController::retrieved(const NSNotification& notification) {
    const std::string name = notification.name();
    if (name == MovieManager::kMovieIdName) {
        const Value answer = ValueObject::valueForObject(notification.object());
        if (answer.isDictionary()) {
            if (const std::string* uid = answer["movieId"].asString()) {
                NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(
                    *uid, defaultSection(), navigationController(), true);
            } else if (const std::string* webUrl = answer["webUrl"].asString()) {
                const std::string forced = *webUrl + (webUrl->find('?') != std::string::npos ? "&" : "?") + "forceweb=1";
                auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(
                    NSLocalizedString("ViewInSafariAlertTitle"), NSLocalizedString("ViewInSafariMessage"), UIAlertControllerStyleAlert);
                alert->addAction(UIAlertAction::actionWithTitle_style_handler(
                    NSLocalizedString("ViewInSafariTitle"), UIAlertActionStyleDefault, [forced](UIAlertAction&) {
                        if (auto url = NSURL::URLWithString(forced)) UIApplication::sharedApplication()->openURL(url);
                    }));
                alert->addAction(
                    UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("Cancel"), UIAlertActionStyleCancel, nullptr));
                presentViewController_animated_completion(alert, true, nullptr);
            }
        }
    }
    Manager::removeObserver_withName(this, name);
}
