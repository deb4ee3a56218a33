#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSNotificationCenter.h"
#include "MediaPlayer/MPAudioDeviceController.h"
#include "MediaPlayer/MPPulseAudioRouteSource.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/ScriptedRouteSource.h"

namespace {

// Points libpulse at a server that does not exist, as on a machine (or CI) without sound.
class NoSoundServer {
public:
    NoSoundServer() {
        if (const char* v = std::getenv("PULSE_SERVER")) saved_ = v;
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    }
    ~NoSoundServer() {
        if (saved_) ::setenv("PULSE_SERVER", saved_->c_str(), 1);
        else ::unsetenv("PULSE_SERVER");
    }

private:
    std::optional<std::string> saved_;
};

TEST(AudioRoutes, WithoutASoundServerTheOnlyRouteIsThePickedSpeaker) {
    NoSoundServer noServer;
    EXPECT_EQ(MPPulseAudioRouteSource::connect(1), nullptr);
    auto controller = MPAudioDeviceController::controller();
    const auto routes = controller->routes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].name, "Speaker");
    EXPECT_TRUE(routes[0].picked);
    ASSERT_TRUE(controller->pickedRoute());
    EXPECT_EQ(controller->pickedRoute()->identifier, routes[0].identifier);
    EXPECT_FALSE(controller->wirelessRouteIsPicked());
    EXPECT_TRUE(controller->pickRoute(routes[0].identifier));
    EXPECT_FALSE(controller->pickRoute("headphones"));
}

// Devices coming and going and a new pick reach observers on the main thread; an unknown route is
// refused, and a controller that is gone posts nothing.
TEST(AudioRoutes, ChangesArePostedOnTheMainThreadWhileTheControllerLives) {
    auto source = std::make_shared<ScriptedRouteSource>();
    source->setRoutes({{"analog", "Speakers", true, false}});
    auto controller = MPAudioDeviceController::controller(source);
    int posts = 0;
    int observer = 0;
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &observer, [&](const NSNotification&) { ++posts; }, MPAudioDeviceControllerRoutesDidChangeNotification, nullptr);

    source->setRoutes({{"analog", "Speakers", true, false}, {"usb", "USB Headset", false, false}});
    ASSERT_TRUE(runMainLoopUntil([&] { return posts == 1; }));
    EXPECT_EQ(controller->routes().size(), 2u);

    EXPECT_TRUE(controller->pickRoute("usb"));
    ASSERT_TRUE(runMainLoopUntil([&] { return posts == 2; }));
    EXPECT_EQ(controller->pickedRoute()->name, "USB Headset");
    EXPECT_FALSE(controller->pickRoute("bluetooth"));

    source->setRoutes({{"analog", "Speakers", true, false}});
    controller.reset();
    source->setRoutes({});
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(posts, 2);  // the news queued before the controller went is dropped too
    NSNotificationCenter::defaultCenter()->removeObserver(&observer);
}

}  // namespace
