#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TrailersViewSection.h"

class UINavigationController;
class UIViewController;

// Opens a movie page: makes the device's page for a movie and a section and pushes it, optionally
// after returning to the stack's root. Every path that opens a movie comes through here.
class NavigationUtil {
public:
    NavigationUtil() = delete;

    static void openTrailerWithUID_toSection_inNavController_popToRootViewController(
        const std::string& uid, TrailersViewSection section, const std::shared_ptr<UINavigationController>& navController,
        bool popToRoot);
    // The same, disclosing a theater on the showtimes section.
    static void openTrailerWithUID_toSection_inNavController_popToRootViewController_withTheaterId(
        const std::string& uid, TrailersViewSection section, const std::shared_ptr<UINavigationController>& navController,
        bool popToRoot, const std::string& theaterId);

    // Makes the movie page for a uid, a section and (when given) a theater to disclose: the installed
    // factory's page, else the device's own movie page (the phone page on a phone, the tablet page on
    // any other device). Tests install a factory of their own.
    using MoviePageFactory = std::function<std::shared_ptr<UIViewController>(
        const std::string& uid, TrailersViewSection section, const std::optional<std::string>& theaterId)>;
    static void setMoviePageFactory(MoviePageFactory factory);
    static std::shared_ptr<UIViewController> makeMoviePage(const std::string& uid, TrailersViewSection section,
                                                           const std::optional<std::string>& theaterId = std::nullopt);

private:
    static void open(const std::string& uid, TrailersViewSection section,
                     const std::shared_ptr<UINavigationController>& navController, bool popToRoot,
                     const std::optional<std::string>& theaterId);
};

// Adds and removes child view controllers with the containment calls in a fixed order.
class ViewContainmentUtil {
public:
    ViewContainmentUtil() = delete;
    // will-move, the child's frame becomes the parent's bounds, add, the view on top, did-move.
    static void addChildViewController_toParrent(const std::shared_ptr<UIViewController>& child,
                                                 const std::shared_ptr<UIViewController>& parent);
    // will-move to none, the view leaves its superview, removed from its parent. The parent is not consulted.
    static void removeChildViewController_fromParent(const std::shared_ptr<UIViewController>& child,
                                                     const std::shared_ptr<UIViewController>& parent);
};
