// The engine's picture on a second screen, its scale and the closed-caption setting, on the scripted
// backend with a video view in a window.
#include <gtest/gtest.h>

#include "AV/Views/QVAVVideoView.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "PlayerEngineFixture.h"
#include "UIKit/Accessibility/UIAccessibilityClosedCaptioning.h"
#include "UIKit/UIExternalScreen.h"
#include "UIKit/UIWindow.h"

namespace {

// Disconnects the screen when the test ends, whatever happened.
struct ConnectedScreen {
    std::shared_ptr<UIExternalScreen> screen = UIExternalScreen::connect(CGRectMake(0, 0, 1920, 1080), 1);
    ~ConnectedScreen() { UIExternalScreen::disconnect(screen); }
};

class VideoOutputTest : public PlayerEngineTest {
protected:
    void SetUp() override {
        PlayerEngineTest::SetUp();
        engine->setProvidesVideoView(true);
        view = engine->videoView();
        window->addSubview(view);
        settle();
    }
    void TearDown() override {
        view->removeFromSuperview();
        PlayerEngineTest::TearDown();
    }
    std::shared_ptr<QVPlayerItem> film(const std::string& url) {
        AVScriptedMedia media;
        media.description.tracks = {{1, AVMediaTypeVideo, "", {640, 360}}, {2, AVMediaTypeAudio, "eng", {}}};
        media.presentationSize = CGSizeMake(640, 360);
        media.frameSize = CGSizeMake(64, 36);
        auto clip = item(url, 60, media);
        clip->setIsVideo(true);
        return clip;
    }
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<QVAVVideoView> view;
};

TEST_F(VideoOutputTest, APlayingVideoMovesToASecondScreenAndComesBackWhenItGoes) {
    engine->setCurrentItem(film("http://media.test/film.mp4"));
    engine->play();
    settle();
    EXPECT_FALSE(engine->externalDisplay());
    ASSERT_TRUE(view->videoLayer());
    EXPECT_FALSE(view->videoLayer()->isHidden());

    auto connected = std::make_unique<ConnectedScreen>();
    auto screen = connected->screen;
    settle();
    EXPECT_TRUE(engine->externalDisplay());
    auto external = engine->externalVideoWindow();
    ASSERT_TRUE(external);
    EXPECT_EQ(screen->window(), external);
    EXPECT_FALSE(external->isHidden());
    EXPECT_EQ(external->bounds().size, CGSizeMake(1920, 1080));
    EXPECT_EQ(screen->overscanCompensation(), UIScreenOverscanCompensationNone);
    ASSERT_TRUE(engine->externalVideoView());
    EXPECT_EQ(engine->externalVideoView()->superview(), external.get());
    ASSERT_TRUE(engine->externalVideoView()->videoLayer());
    EXPECT_EQ(engine->externalVideoView()->videoLayer()->player(), engine->player());
    // The local picture hides behind the panel that says where it plays.
    EXPECT_TRUE(view->externalDisplay());
    EXPECT_TRUE(view->videoLayer()->isHidden());
    EXPECT_TRUE(engine->player()->isExternalPlaybackActive());
    EXPECT_EQ(engine->player()->externalPlaybackType(), 2);
    EXPECT_FALSE(engine->airplayVideoActive());

    // A scale applies to both pictures; an unknown one is kept and changes neither.
    engine->setVideoScale(QVAVPlayerVideoScaleAspectFill);
    settle();
    EXPECT_EQ(view->videoLayer()->videoGravity(), AVLayerVideoGravityResizeAspectFill);
    EXPECT_EQ(engine->externalVideoView()->videoLayer()->videoGravity(), AVLayerVideoGravityResizeAspectFill);
    engine->setVideoScale(3);
    settle();
    EXPECT_EQ(static_cast<unsigned>(engine->videoScale()), 3u);
    EXPECT_EQ(view->videoLayer()->videoGravity(), AVLayerVideoGravityResizeAspectFill);
    EXPECT_EQ(engine->externalVideoView()->videoLayer()->videoGravity(), AVLayerVideoGravityResizeAspectFill);
    engine->setVideoScale(QVAVPlayerVideoScaleAspectFit);

    // Pausing leaves the picture where it is.
    engine->pause();
    settle();
    EXPECT_TRUE(engine->externalDisplay());

    // The screen going takes the window with it and the picture comes back.
    connected.reset();
    settle();
    EXPECT_FALSE(engine->externalDisplay());
    EXPECT_FALSE(engine->externalVideoWindow());
    EXPECT_TRUE(external->isHidden());
    EXPECT_FALSE(view->externalDisplay());
    EXPECT_FALSE(view->videoLayer()->isHidden());
    EXPECT_FALSE(engine->player()->isExternalPlaybackActive());
}

TEST_F(VideoOutputTest, SoundStaysOffTheSecondScreen) {
    ConnectedScreen connected;
    engine->setCurrentItem(film("http://media.test/film.mp4"));
    engine->play();
    settle();
    ASSERT_TRUE(engine->externalDisplay());
    // The next item is an episode: the second screen's window goes.
    engine->setCurrentItem(item("http://media.test/episode.m4a", 60));
    engine->play();
    settle();
    engine->updateVideoView();
    settle();
    EXPECT_FALSE(engine->externalDisplay());
    EXPECT_FALSE(connected.screen->window());
}

// What a player on the other output shows of the item: its title and author, each only when set.
TEST_F(VideoOutputTest, ExternalMetadataNamesTheItem) {
    auto clip = film("http://media.test/film.mp4");
    clip->setTitle("The journey");
    clip->setAuthor("");
    auto metadata = clip->externalMetadata();
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata[0]->identifier, AVMetadataCommonIdentifierTitle);
    EXPECT_EQ(metadata[0]->stringValue(), "The journey");
    EXPECT_EQ(metadata[0]->extendedLanguageTag, "und");
    clip->setAuthor("The content host");
    metadata = clip->externalMetadata();
    ASSERT_EQ(metadata.size(), 2u);
    EXPECT_EQ(metadata[1]->stringValue(), "The content host");
}

TEST_F(VideoOutputTest, ClosedCaptionsFollowTheUsersSetting) {
    engine->setCurrentItem(film("http://media.test/film.mp4"));
    settle();
    for (bool on : {true, false}) {
        UIAccessibilitySetClosedCaptioningEnabled(on);
        settle();
        EXPECT_EQ(engine->player()->isClosedCaptionDisplayEnabled(), on);
    }
}

}  // namespace
