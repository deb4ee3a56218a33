#include "Tour.h"

#include <filesystem>
#include <fstream>

#include "AppDelegate_Shared.h"
#include "Hosts/HeadlessHost.h"
#include "NoWifiViewController.h"
#include "Program/Program.h"
#include "Program/SegmentedContainerSample.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UIWindow.h"

namespace {

// The screen a tab shows at its root.
Tour::Stop tabStop(size_t index) {
    return {"", [index](AppDelegate_Shared& delegate, HeadlessHost&, std::string* error) -> std::string {
                auto root = delegate.rootController();
                if (!root || index >= root->viewControllers().size()) {
                    *error = "no tab " + std::to_string(index);
                    return {};
                }
                root->setSelectedIndex(index);
                auto tab = root->selectedViewController();
                if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(tab)) {
                    navigation->popToRootViewControllerAnimated(false);
                    tab = navigation->topViewController();
                }
                return tab ? tab->className() : std::string();
            },
            nullptr};
}

// The segmented container with the sample pages, pushed in the last tab, showing one segment.
Tour::Stop segmentedContainerStop(long segment, std::string state) {
    return {std::move(state),
            [segment](AppDelegate_Shared& delegate, HeadlessHost&, std::string* error) -> std::string {
                auto root = delegate.rootController();
                auto navigation = root && !root->viewControllers().empty()
                                      ? std::dynamic_pointer_cast<UINavigationController>(root->viewControllers().back())
                                      : nullptr;
                if (!navigation) {
                    *error = "no navigation controller in the last tab";
                    return {};
                }
                root->setSelectedIndex(root->viewControllers().size() - 1);
                auto sample = std::make_shared<SegmentedContainerSample>();
                sample->loadViewIfNeeded();
                navigation->pushViewController_animated(sample, false);
                sample->segmentedControl()->setSelectedSegmentIndex(segment);
                sample->refreshSelection();
                return "SegmentedControlContainerViewController";
            },
            [](AppDelegate_Shared& delegate) {
                auto root = delegate.rootController();
                if (auto navigation = root ? std::dynamic_pointer_cast<UINavigationController>(root->selectedViewController())
                                           : nullptr)
                    navigation->popToRootViewControllerAnimated(false);
            }};
}

}  // namespace

std::string Tour::deviceName(UIUserInterfaceIdiom idiom) { return idiom == UIUserInterfaceIdiomPad ? "tablet" : "phone"; }

std::vector<Tour::Stop> Tour::stops() {
    std::vector<Stop> stops;
    auto probe = AppDelegate_Shared::sharedDelegate();
    const size_t tabs = probe && probe->rootController() ? probe->rootController()->viewControllers().size() : 0;
    for (size_t i = 0; i < tabs; ++i) stops.push_back(tabStop(i));
    stops.push_back(segmentedContainerStop(0, ""));
    stops.push_back(segmentedContainerStop(1, "Ratings"));
    // The cover over everything while the device is offline.
    stops.push_back({"", [](AppDelegate_Shared& delegate, HeadlessHost&, std::string*) -> std::string {
                         delegate.setIsOnline(false);
                         return "NoWifiViewController";
                     },
                     [](AppDelegate_Shared& delegate) { delegate.setIsOnline(true); }});
    return stops;
}

int Tour::run(const std::string& directory, const std::vector<UIUserInterfaceIdiom>& devices, std::string* message) {
    std::error_code failed;
    std::filesystem::create_directories(directory, failed);
    if (failed) {
        *message = "cannot make " + directory + ": " + failed.message();
        return 1;
    }
    std::vector<std::string> pictures;
    for (UIUserInterfaceIdiom idiom : devices) {
        UIDeviceSettings::setIdiom(idiom);
        if (!Program::launch()) {
            *message = "the application could not be launched";
            return 1;
        }
        HeadlessHost host;
        std::string error;
        host.settle(&error);
        auto delegate = AppDelegate_Shared::sharedDelegate();
        for (const Stop& stop : stops()) {
            const std::string controller = stop.visit(*delegate, host, &error);
            if (controller.empty()) {
                UIApplicationMainFinish();
                *message = "tour: " + error;
                return 1;
            }
            host.settle(&error);
            std::string name = deviceName(idiom) + "-" + controller + (stop.state.empty() ? "" : "-" + stop.state) + ".png";
            if (!host.snapshot(directory + "/" + name, &error)) {
                UIApplicationMainFinish();
                *message = "tour: " + error;
                return 1;
            }
            pictures.push_back(name);
            if (stop.leave) stop.leave(*delegate);
        }
        UIApplicationMainFinish();
    }
    std::ofstream index(directory + "/index.html");
    index << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Movie Browser tour</title>\n"
             "<style>body{background:#222;color:#ddd;font-family:sans-serif}figure{display:inline-block;margin:12px;"
             "vertical-align:top}img{max-height:640px;border:1px solid #444}</style></head><body>\n"
             "<h1>Movie Browser tour</h1>\n";
    for (const auto& name : pictures)
        index << "<figure><img src=\"" << name << "\" alt=\"" << name << "\"><figcaption>" << name
              << "</figcaption></figure>\n";
    index << "</body></html>\n";
    if (!index) {
        *message = "cannot write " + directory + "/index.html";
        return 1;
    }
    return 0;
}
