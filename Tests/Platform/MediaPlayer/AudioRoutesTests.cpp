/*
 * Checks how MPAudioDeviceController and SystemAudioController report audio routes, with no sound
 * hardware needed. The first test points libpulse at a server that is not there; the next two feed
 * routes through a ScriptedRouteSource, whose setRoutes stands for devices coming and going. News
 * travels from the source to the controller and out through the default notification center, so
 * those tests run the main loop until a counter reaches the expected number before they look at
 * anything else. The system controller is a shared instance that keeps its state between tests, so
 * its posts are counted from a baseline.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSNotificationCenter.h"
#include "MediaPlayer/MPAudioDeviceController.h"
#include "MediaPlayer/MPPulseAudioRouteSource.h"
#include "MediaPlayer/SystemAudioController.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/ScriptedRouteSource.h"

namespace {

// Points libpulse at a server that does not exist, as on a machine (or CI) without sound.
class NoSoundServer {
public:
    // The environment belongs to the whole process, so the old value is kept and put back by the
    // destructor. A variable that was not set leaves saved_ empty, and is then unset again rather
    // than set to an empty string.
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
    // Declared first, so it is destroyed last: the variable keeps its false value until the
    // controller below is gone.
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
    // An identifier that is not among the routes is refused.
    EXPECT_FALSE(controller->pickRoute("headphones"));
}

// Devices coming and going and a new pick reach observers on the main thread; an unknown route is
// refused, and a controller that is gone posts nothing.
TEST(AudioRoutes, ChangesArePostedOnTheMainThreadWhileTheControllerLives) {
    auto source = std::make_shared<ScriptedRouteSource>();
    // Set before the controller and the observer exist, so this first list is not counted in
    // posts.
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

    // The main loop does not run between this change and the reset, so its news is still queued
    // when the controller goes. The empty list after it arrives with no controller left.
    source->setRoutes({{"analog", "Speakers", true, false}});
    controller.reset();
    source->setRoutes({});
    // The condition is never true, so the loop runs for the whole 0.2 seconds and gives a stray
    // post time to arrive.
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(posts, 2);  // the news queued before the controller went is dropped too
    // The address of a local stands for the observer and the handler captures locals by reference,
    // so the registration must end before the test returns.
    NSNotificationCenter::defaultCenter()->removeObserver(&observer);
}

// The system's sound says when the route sound takes changes (a new pick, or the picked device
// gone), not when a device merely comes or goes beside it.
TEST(AudioRoutes, TheSystemAudioControllerPostsOnlyChangesOfTheActiveRoute) {
    auto system = SystemAudioController::sharedInstance();
    auto source = std::make_shared<ScriptedRouteSource>();
    source->setRoutes({{"analog", "Speakers", true, false}});
    auto controller = MPAudioDeviceController::controller(source);
    int devicePosts = 0, activePosts = 0;
    int observer = 0;
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver_selector_name_object(
        &observer, [&](const NSNotification&) { ++devicePosts; }, MPAudioDeviceControllerRoutesDidChangeNotification, nullptr);
    // A post from the shared instance adds 1 and one from any other sender adds 100, which would
    // break the exact counts below.
    center->addObserver_selector_name_object(
        &observer, [&](const NSNotification& note) { activePosts += note.object() == system ? 1 : 100; },
        SystemAudioControllerActiveAudioRouteDidChangeNotification, system.get());

    source->setRoutes({{"analog", "Speakers", true, false}});  // whatever was active before, now analog
    ASSERT_TRUE(runMainLoopUntil([&] { return devicePosts == 1; }));
    // The shared instance may already have had this route active from an earlier test, so the
    // first list brings either no post or one. Later counts are relative to this number.
    const int afterFirst = activePosts;
    EXPECT_LE(afterFirst, 1);
    source->setRoutes({{"analog", "Speakers", true, false}, {"usb", "USB Headset", false, false}});
    ASSERT_TRUE(runMainLoopUntil([&] { return devicePosts == 2; }));
    EXPECT_EQ(activePosts, afterFirst);
    EXPECT_TRUE(controller->pickRoute("usb"));
    ASSERT_TRUE(runMainLoopUntil([&] { return devicePosts == 3; }));
    EXPECT_EQ(activePosts, afterFirst + 1);
    // The picked USB device disappears and the speakers are picked again, so the active route
    // changes a second time: afterFirst + 2.
    source->setRoutes({{"analog", "Speakers", true, false}});
    ASSERT_TRUE(runMainLoopUntil([&] { return devicePosts == 4; }));
    EXPECT_EQ(activePosts, afterFirst + 2);
    center->removeObserver(&observer);
}

// Attributes it knows take values of their kind; anything else is refused with a reason.
TEST(AudioRoutes, TheSystemAudioControllerRefusesUnknownAttributesAndWrongValues) {
    auto system = SystemAudioController::sharedInstance();
    struct Case {
        const char* key;
        Value value;
        bool accepted;
    };
    const Case cases[] = {
        {SystemAudioControllerTemporaryPlaybackAttribute, Value("org.example.player"), true},
        {SystemAudioControllerTemporaryPlaybackAttribute, Value(""), false},
        {SystemAudioControllerTemporaryPlaybackAttribute, Value(3), false},
        {"SomeOtherAttribute", Value("org.example.player"), false},
    };
    for (const auto& c : cases) {
        NSError error;
        EXPECT_EQ(system->setAttribute_forKey_error(c.value, c.key, &error), c.accepted) << c.key;
        // The error is filled in exactly when the value is refused: an accepted value leaves its
        // domain empty.
        EXPECT_EQ(error.domain.empty(), c.accepted) << c.key;
        if (!c.accepted) {
            EXPECT_NE(error.localizedDescription().find('"'), std::string::npos) << c.key;
        }
    }
    // The first case stored this value and the two after it were refused for the same key, so
    // reading it back shows that a refusal leaves the stored value alone.
    EXPECT_EQ(system->attributeForKey(SystemAudioControllerTemporaryPlaybackAttribute), Value("org.example.player"));
    EXPECT_TRUE(system->attributeForKey("SomeOtherAttribute").isNull());
}

}  // namespace
