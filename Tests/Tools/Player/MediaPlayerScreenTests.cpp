#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "Accessibility/QVAccessibilityInitialize.h"
#include "Foundation/NSData.h"
#include "Foundation/NSJSONSerialization.h"
#include "Hosts/HeadlessHost.h"
#include "Player/MediaPlayerScreen.h"
#include "Source/AV/PlayerEngineFixture.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIWindow.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

// The developer player's screen on the scripted engine: a video with English sound and French
// subtitles, in a tablet's window, the overlay showing.
class MediaPlayerScreenTest : public PlayerEngineTest {
protected:
    void SetUp() override {
        PlayerEngineTest::SetUp();
        QVDeviceSettings::setIdiom(QVDeviceIdiom::Tablet);
        QVAccessibilityInitialize();
        AVScriptedMedia media;
        media.description.tracks = {{1, AVMediaTypeVideo, "", {640, 360}}, {2, AVMediaTypeAudio, "eng", {}},
                                    {3, AVMediaTypeSubtitle, "fra", {}}};
        media.presentationSize = CGSizeMake(640, 360);
        media.frameSize = CGSizeMake(64, 36);
        engine->setManifest(ListManifest::make({item("http://media.test/film.mp4", 600, media)}));
        engine->play();
        settle();
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
        screen = std::make_shared<MediaPlayerScreen>(engine);
        window->setRootViewController(screen);
        screen->view()->setFrame(window->bounds());
        window->makeKeyAndVisible();
        screen->videoController()->setControlsOverlayVisible(true);
        settle();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        screen.reset();
        window.reset();
        QVDeviceSettings::reset();
        PlayerEngineTest::TearDown();
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<MediaPlayerScreen> screen;
    TemporaryDirectory directory;
};

}  // namespace

// What the screen reader reads over the overlay, through the headless host's inspector: every control
// it can press or adjust has a name, the framework's categories among them.
TEST_F(MediaPlayerScreenTest, TheInspectorNamesEveryOverlayControl) {
    // Held as if a finger rested on the controls, so that the host's main loop settles before it
    // reads (the controls would hide after 5 s on the media clock).
    auto video = screen->videoController();
    video->overlay_didBeginUserEvent(*video->videoOverlayView(), QVVideoOverlayUserEventControl);
    settle();
    HeadlessHost host{HeadlessHost::Options{.settleHorizon = 0.005, .settleTimeout = 2}};
    const std::string path = directory.pathFor("overlay.json");
    HostScriptError error;
    ASSERT_TRUE(host.runScript("ax dump \"" + path + "\"", &error)) << error.description();
    auto data = NSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(data);
    auto json = NSJSONSerialization::JSONObjectWithData_options_error(std::string(data->begin(), data->end()));
    ASSERT_TRUE(json);
    const Value& elements = (*json)["elements"];
    std::set<std::string> labels;
    for (size_t i = 0; i < elements.count(); ++i) {
        const Value& e = elements.at(i);
        bool control = false;
        for (size_t t = 0; t < e["traits"].count(); ++t)
            control = control || e["traits"].at(t).stringValue() == "button" || e["traits"].at(t).stringValue() == "adjustable";
        if (!control) continue;
        EXPECT_FALSE(e["label"].stringValue().empty()) << "an unnamed control at " << e["frame"]["x"].doubleValue() << ","
                                                       << e["frame"]["y"].doubleValue();
        labels.insert(e["label"].stringValue());
    }
    for (const char* expected : {"Done", "Track Position", "Scale", "Rewind", "Pause", "Fast Forward", "Volume",
                                 "Audio & Subtitles", "Picture in Picture", "Skip back 15 seconds", "Speed", "Sleep Timer",
                                 "Sound Output"})
        EXPECT_TRUE(labels.count(expected)) << expected << " among " << ::testing::PrintToString(labels);
}

// The texts under the picture are drawn whole on a phone and a tablet, upright and turned: a one-line
// label's text is no wider than its frame, and the keys' help breaks between its groups, each of its
// lines fitting the width, its lines fitting the frame's height, all of it inside the screen.
TEST_F(MediaPlayerScreenTest, TheTextsUnderThePictureFitOnEveryDevice) {
    for (CGSize size : {CGSizeMake(320, 568), CGSizeMake(568, 320), CGSizeMake(768, 1024), CGSizeMake(1024, 768)}) {
        SCOPED_TRACE(::testing::PrintToString(std::pair{size.width, size.height}));
        window->setFrame(CGRectMake(0, 0, size.width, size.height));
        screen->view()->setFrame(window->bounds());
        window->layoutIfNeeded();
        auto view = screen->playerView();
        size_t lines = 0;
        for (UILabel* label : view->textLabels()) {
            if (label->text().empty()) continue;
            SCOPED_TRACE(label->text());
            const CGRect frame = label->frame();
            EXPECT_LE(CGRectGetMaxY(frame), view->bounds().size.height);
            EXPECT_LE(CGRectGetMaxX(frame), view->bounds().size.width);
            NSAttributes attributes;
            attributes.set(NSFontAttributeName, Value(label->font()));
            std::istringstream text(label->text());
            for (std::string line; std::getline(text, line); ++lines)
                EXPECT_LE(NSStringDrawing::sizeWithAttributes(line, attributes).width, frame.size.width + 0.5) << line;
            EXPECT_LE(label->sizeThatFits({frame.size.width, CGFLOAT_MAX}).height, frame.size.height + 0.5);
        }
        // Title, status and at least one line of keys (the chapter line is empty without chapters or album).
        EXPECT_GE(lines, 3u);
    }
}
