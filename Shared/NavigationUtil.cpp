/*
 * Turns a movie's uid and a section into a page on a navigation stack, and holds the containment
 * steps for child controllers. Both public open calls run through one private method, which asks
 * makeMoviePage() for the page and then pushes it. The page comes from a replaceable factory,
 * shared by the whole process and guarded by a mutex, or else from the device's own page class.
 */
#include "NavigationUtil.h"

#include <mutex>

#include "TrailersViewController_iPad.h"
#include "TrailersViewController_iPhone.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIView.h"

namespace {

std::mutex factoryMutex;
// Allocated once and never destroyed, so it stays usable during program exit. Callers must hold
// factoryMutex while they touch the reference.
NavigationUtil::MoviePageFactory& installedFactory() {
    static auto& factory = *new NavigationUtil::MoviePageFactory();
    return factory;
}

}  // namespace

// Replaces the previous factory; an empty function brings back the device's own page.
void NavigationUtil::setMoviePageFactory(MoviePageFactory factory) {
    std::lock_guard lock(factoryMutex);
    installedFactory() = std::move(factory);
}

std::shared_ptr<UIViewController> NavigationUtil::makeMoviePage(const std::string& uid, TrailersViewSection section,
                                                                const std::optional<std::string>& theaterId) {
    // The factory is copied under the lock and called after it is released, so a factory that
    // itself calls setMoviePageFactory() does not deadlock on the non-recursive mutex.
    MoviePageFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = installedFactory();
    }
    if (factory) return factory(uid, section, theaterId);
    // Tablets and TVs get the page with a screen per section.
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPhone)
        return TrailersViewController_iPhone::create(uid, section, theaterId);
    return TrailersViewController_iPad::create(uid, section, theaterId);
}

void NavigationUtil::open(const std::string& uid, TrailersViewSection section,
                          const std::shared_ptr<UINavigationController>& navController, bool popToRoot,
                          const std::optional<std::string>& theaterId) {
    // Checked before the page is made, so no page is built without a stack to put it on.
    if (!navController) return;
    auto page = makeMoviePage(uid, section, theaterId);
    // The pop is not animated, so the push is the one transition the user sees. A stack of three
    // becomes the root plus the new page; a stack holding just its root is left alone.
    if (popToRoot && navController->viewControllers().size() > 1) navController->popToRootViewControllerAnimated(false);
    navController->pushViewController_animated(page, true);
}

void NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(
    const std::string& uid, TrailersViewSection section, const std::shared_ptr<UINavigationController>& navController,
    bool popToRoot) {
    open(uid, section, navController, popToRoot, std::nullopt);
}

void NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController_withTheaterId(
    const std::string& uid, TrailersViewSection section, const std::shared_ptr<UINavigationController>& navController,
    bool popToRoot, const std::string& theaterId) {
    // The string becomes a filled optional, so even an empty id reaches the factory as a given
    // theater, unlike the nullopt of the call above.
    open(uid, section, navController, popToRoot, theaterId);
}

void ViewContainmentUtil::addChildViewController_toParrent(const std::shared_ptr<UIViewController>& child,
                                                           const std::shared_ptr<UIViewController>& parent) {
    child->willMoveToParentViewController(parent.get());
    // Uses the parent's bounds, not its frame, because a subview is placed in its parent's own
    // coordinates: a parent at y 64 still gets a child at y 0.
    child->view()->setFrame(parent->view()->bounds());
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
}

// Neither the child nor its view may be null here; the second argument is ignored, as the child
// knows its own parent.
void ViewContainmentUtil::removeChildViewController_fromParent(const std::shared_ptr<UIViewController>& child,
                                                               const std::shared_ptr<UIViewController>&) {
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
}
