#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AppDelegate_Shared.h"
#include "CoreGraphics/CGContext.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSUserDefaults.h"
#include "HDSDPicker.h"
#include "HDSDPickerActionSheet.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIImageView.h"
#include "HDSDPickerTableViewController.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "MediaPlayer/MPVideoPlaybackOverlayView.h"
#include "MediaPlayer/MPVideoView.h"
#include "Movie.h"
#include "MovieViewControllerLandscape.h"
#include "PJImageStore.h"
#include "PJPlaybackContext.h"
#include "PJPlayerController_iOS.h"
#include "RootTabBarViewController.h"
#include "Support/TemporaryDirectory.h"
#include "Trailer.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIApplicationMain.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"
#include "Videos.h"

// A delegate whose root is the application's tab bar controller, for the shared trailer player to
// present from; it launches nothing else.
class TrailerRootDelegate : public AppDelegate_Shared {
public:
    bool application_didFinishLaunchingWithOptions(UIApplication&, const Value&) override { return true; }
    void applicationDidBecomeActive(UIApplication&) override {}
    std::shared_ptr<UIViewController> createRootViewController() override {
        return std::make_shared<RootTabBarViewController>();
    }
};
OBJC_REGISTER_CLASS(TrailerRootDelegate, AppDelegate_Shared);

namespace {

// The trailer player presented over a plain root controller in a window of the device's screen,
// against the content host's clips, silent.
class TrailerPlayerTest : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        if (HasFatalFailure()) return;  // no host to point at
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(HDSDPicker::kSelectedValueKey);
        MPMoviePlayerController::setUsesFakeAudioSink(true);
        MPMoviePlayerController::setPlaysUnsynchronised(true);
        // The host makes each clip on its first request (once per build tree): not while a player waits.
        for (const char* variant : {"720p", "480p", "320p"}) {
            const std::string path = "/videos/" + host().catalogue().movies().front().uid + "/1/" + variant + ".m4v";
            ASSERT_EQ(host().answer(path, path, {}, "").status, 200) << variant;
        }
    }
    void TearDown() override {
        player_.reset();
        root_.reset();
        fixture_.reset();
        runMainLoopUntil([] { return false; }, 0.05);
        // Players let go stop their pipelines on threads of their own: none of those may hang.
        EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60)) << MPPlaybackPipeline::stopsInProgress() << " still stopping";
        MPMoviePlayerController::setPlaysUnsynchronised(false);
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(HDSDPicker::kSelectedValueKey);
        UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationPortrait);
        UIDeviceSettings::reloadFromEnvironment();
        ContentHostTest::TearDown();
    }

    std::shared_ptr<NSURL> clip(const std::string& variant, int trailer = 1) {
        return NSURL::URLWithString(
            url("/videos/" + host().catalogue().movies().front().uid + "/" + std::to_string(trailer) + "/" + variant + ".m4v"));
    }
    std::shared_ptr<Videos> videos(bool withHD = true) {
        return Videos::initWithWifiUrl_otaURL_hdURL(clip("iphone_wifi"), clip("iphone_ota"),
                                                    withHD ? clip("iphone_hd") : nullptr);
    }
    void device(UIUserInterfaceIdiom idiom, CGFloat scale = 2) {
        UIDeviceSettings::setIdiom(idiom);
        const CGSize size = idiom == UIUserInterfaceIdiomPad ? CGSizeMake(768, 1024) : CGSizeMake(320, 568);
        UIDeviceSettings::setScreenSize(size);
        UIDeviceSettings::setScreenScale(scale);
        fixture_ = std::make_unique<ViewFixture>(size, scale);
        root_ = std::make_shared<UIViewController>();
        fixture_->window->setRootViewController(root_);
        fixture_->window->layoutIfNeeded();
    }
    // Presents the player for the videos and lets the presentation finish.
    std::shared_ptr<MovieViewControllerLandscape> present(const std::shared_ptr<Videos>& v) {
        player_ = MovieViewControllerLandscape::initWithVideos(v);
        presentMoviePlayerViewControllerAnimated(*root_, player_);
        CAMediaClock::step(1);
        return player_;
    }
    bool presented() const { return root_->presentedViewController() != nullptr; }

    std::unique_ptr<ViewFixture> fixture_;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<MovieViewControllerLandscape> player_;
};

TEST_F(TrailerPlayerTest, ThePickerSitsRightOfTheMiddleOfTheControlsWhereTheDeviceCanShowHD) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        CGFloat scale;
        bool hd;
        bool picker;
        CGRect frame;
    };
    const Case cases[] = {
        {UIUserInterfaceIdiomPhone, 2, true, true, CGRectMake(434, 270, 50, 50)},
        {UIUserInterfaceIdiomPad, 2, true, true, CGRectMake(662, 718, 50, 50)},
        {UIUserInterfaceIdiomPad, 1, true, true, CGRectMake(662, 718, 50, 50)},
        {UIUserInterfaceIdiomPhone, 1, true, false, {}},  // a phone without a retina screen
        {UIUserInterfaceIdiomPhone, 2, false, false, {}},  // no HD file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "idiom " << c.idiom << " scale " << c.scale << " hd " << c.hd);
        device(c.idiom, c.scale);
        auto player = MovieViewControllerLandscape::initWithVideos(videos(c.hd));
        ASSERT_EQ(player->hdSdPicker() != nullptr, c.picker);
        if (c.picker) {
            EXPECT_EQ(player->hdSdPicker()->frame(), c.frame);
            ASSERT_TRUE(player->hdSdPicker()->superview());
            EXPECT_EQ(player->hdSdPicker()->superview()->className(), "MPVideoPlaybackOverlayView");
        }
        EXPECT_EQ(player->supportedInterfaceOrientations(), UIInterfaceOrientationMaskLandscape);
    }
}

// Before OS 8 the screen's bounds stay upright whichever way it is held, so the picker's place does
// not turn with the status bar there; from OS 8 the rule reads the bounds as turned.
TEST_F(TrailerPlayerTest, ThePickersPlaceFollowsTheStatusBarOnlyFromOS8) {
    const struct {
        const char* os;
        UIInterfaceOrientation orientation;
        CGRect frame;
    } cases[] = {
        {"7.1", UIInterfaceOrientationLandscapeRight, CGRectMake(434, 270, 50, 50)},
        {"7.1", UIInterfaceOrientationPortrait, CGRectMake(434, 270, 50, 50)},
        {"8.0", UIInterfaceOrientationLandscapeRight, CGRectMake(310, 518, 50, 50)},
        {"10.0", UIInterfaceOrientationPortrait, CGRectMake(434, 270, 50, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "OS " << c.os << " orientation " << c.orientation);
        device(UIUserInterfaceIdiomPhone);
        UIDeviceSettings::setSystemVersion(c.os);
        UIApplication::sharedApplication()->setStatusBarOrientation(c.orientation);
        auto player = MovieViewControllerLandscape::initWithVideos(videos());
        ASSERT_NE(player->hdSdPicker(), nullptr);
        EXPECT_EQ(player->hdSdPicker()->frame(), c.frame);
        UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationPortrait);
    }
}

TEST_F(TrailerPlayerTest, TheStoredChoiceDecidesTheFirstFile) {
    device(UIUserInterfaceIdiomPhone);
    auto v = videos();
    EXPECT_TRUE(MovieViewControllerLandscape::initWithVideos(v)->moviePlayer()->contentURL()->isEqualToURL(
        *v->videoURLForCurrentConnectionType()));
    HDSDPicker::setSelectedValue(1);
    EXPECT_TRUE(MovieViewControllerLandscape::initWithVideos(v)->moviePlayer()->contentURL()->isEqualToURL(*v->hdURL()));
}

TEST_F(TrailerPlayerTest, PlaysInLandscapeAndLeavesAtTheEnd) {
    device(UIUserInterfaceIdiomPhone);
    auto player = present(videos());
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
    EXPECT_TRUE(UIApplication::sharedApplication()->isIdleTimerDisabled());
    // Another player's end is not this one's.
    auto other = MPMoviePlayerController::initWithContentURL(nullptr);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(MPMoviePlayerPlaybackDidFinishNotification, other);
    CAMediaClock::step(1);
    EXPECT_TRUE(presented());

    // The whole clip plays first: under the sanitizers on a loaded machine that alone can take a minute.
    ASSERT_TRUE(runMainLoopUntil([&] {
        CAMediaClock::step(0.1);
        return !presented();
    }, 240));
    EXPECT_GT(player->moviePlayer()->framesShown(), 10u);
    EXPECT_FALSE(UIApplication::sharedApplication()->isIdleTimerDisabled());
}

TEST_F(TrailerPlayerTest, AFileThatCannotBePlayedEndsThePlayer) {
    device(UIUserInterfaceIdiomPad);
    present(Videos::initWithWifiUrl_otaURL_hdURL(clip("iphone_wifi", 99), clip("iphone_ota", 99), nullptr));
    ASSERT_TRUE(runMainLoopUntil([&] {
        CAMediaClock::step(0.1);
        return !presented();
    }, 60));
}

// A stream can fail before the player has finished sliding in (a loaded machine), when no
// dismissal is accepted yet: the player still leaves, once it has appeared.
TEST_F(TrailerPlayerTest, AFileThatFailsWhileThePlayerSlidesInEndsItOnceShown) {
    device(UIUserInterfaceIdiomPad);
    player_ = MovieViewControllerLandscape::initWithVideos(
        Videos::initWithWifiUrl_otaURL_hdURL(clip("iphone_wifi", 99), clip("iphone_ota", 99), nullptr));
    bool failed = false;
    const int token = 0;
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver_selector_name_object(
        &token,
        [&](const NSNotification& n) {
            failed = n.userInfo()[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].integerValue() ==
                     MPMovieFinishReasonPlaybackError;
        },
        MPMoviePlayerPlaybackDidFinishNotification, player_->moviePlayer().get());
    presentMoviePlayerViewControllerAnimated(*root_, player_);
    // The media clock stands still, so the presentation is still under way when the failure comes.
    const bool heard = runMainLoopUntil([&] { return failed; }, 60);
    center->removeObserver(&token);
    ASSERT_TRUE(heard);
    EXPECT_TRUE(player_->isBeingPresented());
    ASSERT_TRUE(runMainLoopUntil([&] {
        CAMediaClock::step(0.1);
        return !presented();
    }, 10));
}

TEST_F(TrailerPlayerTest, ASwitchGoesOnAtTheSameTimeInTheOtherQuality) {
    device(UIUserInterfaceIdiomPhone);
    // At the clock's pace, so the time at the switch means something.
    MPMoviePlayerController::setPlaysUnsynchronised(false);
    auto player = present(videos());
    const auto& movie = player->moviePlayer();
    ASSERT_TRUE(runMainLoopUntil([&] { return movie->playbackState() == MPMoviePlaybackStatePlaying; }, 120));
    movie->pause();
    movie->setCurrentPlaybackTime(3);
    ASSERT_TRUE(runMainLoopUntil([&] { return std::fabs(movie->currentPlaybackTime() - 3) < 0.1; }, 30));

    // The file playing again: nothing happens.
    player->hdSdPicker_valueSelected(player->hdSdPicker().get(), 0);
    EXPECT_EQ(player->videoView()->alpha(), 1);

    player->hdSdPicker()->choose(1, true);
    EXPECT_EQ(HDSDPicker::selectedValue(), 1);
    CAMediaClock::step(0.3);  // the video fades out, then the other file loads
    EXPECT_EQ(player->videoView()->alpha(), 0);
    EXPECT_TRUE(movie->contentURL()->isEqualToURL(*player->videos()->hdURL()));
    ASSERT_TRUE(runMainLoopUntil([&] {
        return movie->naturalSize().width == 1280 && movie->playbackState() == MPMoviePlaybackStatePlaying;
    }, 120));
    EXPECT_EQ(movie->naturalSize(), CGSizeMake(1280, 720));
    EXPECT_GE(movie->currentPlaybackTime(), 2.9);
    EXPECT_LT(movie->currentPlaybackTime(), 5);
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStatePlaying);
    CAMediaClock::step(1);  // and fades back in
    EXPECT_EQ(player->videoView()->alpha(), 1);
}

// Records what the picker reports.
class RecordingPickerDelegate : public UIViewController, public HDSDPickerDelegate {
public:
    std::vector<int> values;
    void hdSdPicker_valueSelected(HDSDPicker*, int value) override { values.push_back(value); }
};

TEST_F(TrailerPlayerTest, ThePickersGlyphAndChoicesOnATablet) {
    device(UIUserInterfaceIdiomPad);
    auto delegate = std::make_shared<RecordingPickerDelegate>();
    auto holder = std::make_shared<UIView>(CGRectMake(0, 0, 768, 1024));
    fixture_->window->addSubview(holder);
    auto picker = HDSDPicker::initWithDelegate(delegate);
    holder->addSubview(picker);
    EXPECT_EQ(picker->bounds(), CGRectMake(0, 0, 50, 50));
    ASSERT_TRUE(UIImage::imageNamed("SDBoxGlyph.png"));
    EXPECT_EQ(picker->currentImage(), UIImage::imageNamed("SDBoxGlyph.png"));
    EXPECT_EQ(picker->accessibilityLabel(), "Standard Definition");

    picker->hdButtonClicked();
    picker->hdButtonClicked();  // observes its superview once, however often it is tapped
    auto table = picker->tableTableViewController();
    EXPECT_TRUE(picker->popoverController()->isPopoverVisible());
    auto tableView = table->tableView();
    EXPECT_EQ(table->tableView_cellForRowAtIndexPath(tableView.get(), NSIndexPath::indexPathForRow_inSection(0, 0))->accessoryType(),
              UITableViewCellAccessoryCheckmark);
    EXPECT_EQ(table->preferredContentSize().height, 88);

    table->tableView_didSelectRowAtIndexPath(tableView.get(), NSIndexPath::indexPathForRow_inSection(0, 0));
    EXPECT_TRUE(delegate->values.empty()) << "the row already chosen sends nothing";
    table->tableView_didSelectRowAtIndexPath(tableView.get(), NSIndexPath::indexPathForRow_inSection(1, 0));
    EXPECT_EQ(delegate->values, std::vector<int>{1});
    ASSERT_TRUE(UIImage::imageNamed("HDBoxGlyph.png"));
    EXPECT_EQ(picker->currentImage(), UIImage::imageNamed("HDBoxGlyph.png"));
    EXPECT_EQ(picker->accessibilityLabel(), "High Definition");
    CAMediaClock::step(1);
    EXPECT_FALSE(picker->popoverController()->isPopoverVisible());

    picker->removeFromSuperview();

    // A value the application never writes: no glyph.
    HDSDPicker::setSelectedValue(7);
    picker->setHDButtonImage();
    EXPECT_EQ(picker->currentImage(), nullptr);
}

TEST_F(TrailerPlayerTest, ThePopoverClosesWhenThePlayersControlsFade) {
    device(UIUserInterfaceIdiomPad);
    MPMoviePlayerController::setPlaysUnsynchronised(false);
    auto player = present(videos());
    auto picker = player->hdSdPicker();
    ASSERT_TRUE(picker);
    picker->hdButtonClicked();
    CAMediaClock::step(1);
    ASSERT_TRUE(picker->popoverController()->isPopoverVisible());
    player->moviePlayer()->overlayView()->hide();
    CAMediaClock::step(1);
    EXPECT_FALSE(picker->popoverController()->isPopoverVisible());
}

TEST_F(TrailerPlayerTest, ThePhoneSheetReportsEveryChoice) {
    device(UIUserInterfaceIdiomPhone);
    auto delegate = std::make_shared<RecordingPickerDelegate>();
    fixture_->window->setRootViewController(delegate);
    auto picker = HDSDPicker::initWithDelegate(delegate);
    delegate->view()->addSubview(picker);
    picker->hdButtonClicked();
    auto sheet = picker->alertController();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(delegate->presentedViewController(), sheet);
    ASSERT_EQ(sheet->actions().size(), 3u);
    EXPECT_TRUE(sheet->actions()[0]->_isChecked());
    EXPECT_FALSE(sheet->actions()[1]->_isChecked());
    EXPECT_EQ(sheet->actions()[2]->style(), UIAlertActionStyleCancel);
    sheet->actions()[0]->handler()(*sheet->actions()[0]);
    sheet->actions()[1]->handler()(*sheet->actions()[1]);
    EXPECT_EQ(delegate->values, (std::vector<int>{0, 1}));
    EXPECT_EQ(HDSDPicker::selectedValue(), 1);
    fixture_->window->setRootViewController(nullptr);
}

// Below system version 8 there is no alert controller: the phone shows the older sheet, with a check
// mark on the chosen quality, and it reports only changes.
TEST_F(TrailerPlayerTest, BeforeVersion8ThePhoneShowsTheOlderSheet) {
    device(UIUserInterfaceIdiomPhone);
    UIDeviceSettings::setSystemVersion("7.1");
    EXPECT_EQ(NSClassFromString("UIAlertController"), nullptr);
    auto delegate = std::make_shared<RecordingPickerDelegate>();
    fixture_->window->setRootViewController(delegate);
    auto picker = HDSDPicker::initWithDelegate(delegate);
    delegate->view()->addSubview(picker);
    picker->hdButtonClicked();
    EXPECT_EQ(picker->alertController(), nullptr);
    auto sheet = picker->actionSheet();
    ASSERT_TRUE(sheet->isVisible());
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Standard Definition");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "High Definition");
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->actionSheetStyle(), UIActionSheetStyleBlackOpaque);
    ASSERT_TRUE(sheet->checkImgView()->image()) << "the check mark's artwork";
    EXPECT_EQ(sheet->checkImgView()->superview(), sheet->viewForButtonAtIndex(0));

    sheet->tapButtonAtIndex(0);  // the quality already chosen
    EXPECT_TRUE(delegate->values.empty());
    picker->hdButtonClicked();
    sheet->tapButtonAtIndex(2);  // Cancel
    EXPECT_TRUE(delegate->values.empty());
    picker->hdButtonClicked();
    sheet->tapButtonAtIndex(1);
    EXPECT_EQ(delegate->values, std::vector<int>{1});
    EXPECT_EQ(picker->currentImage(), UIImage::imageNamed("HDBoxGlyph.png"));

    picker->hdButtonClicked();
    EXPECT_EQ(sheet->checkImgView()->superview(), sheet->viewForButtonAtIndex(1));
    picker->closePicker();
    EXPECT_FALSE(sheet->isVisible());

    UIDeviceSettings::setSystemVersion("8.0");
    EXPECT_NE(NSClassFromString("UIAlertController"), nullptr);
    fixture_->window->setRootViewController(nullptr);
}

// The shared trailer player as the application has it: presenting from the delegate's root, in
// the fixture's window, with the image store in a folder of the test's own.
class TrailerTapTest : public TrailerPlayerTest {
protected:
    void SetUp() override {
        TrailerPlayerTest::SetUp();
        if (HasFatalFailure()) return;
        device(UIUserInterfaceIdiomPhone);
        ASSERT_TRUE(UIApplicationMainSetUp(0, nullptr, "UIApplication", "TrailerRootDelegate", Value()));
        root_ = std::dynamic_pointer_cast<UIViewController>(AppDelegate_Shared::sharedDelegate()->rootController());
        ASSERT_NE(root_, nullptr);
        fixture_->window->setRootViewController(root_);
        PJPlayerController_iOS::setPrerollsTrailers(true);
        players_ = std::make_shared<PJPlayerController_iOS>();
        auto trailer = std::make_shared<Trailer>();
        trailer->setVideos(videos(false));
        trailer->setImageLink(NSURL::URLWithString("http://127.0.0.1:1/still.jpg"));
        movie_ = std::make_shared<Movie>();
        movie_->setUid("tap");
        movie_->setTrailers({trailer});
    }
    void TearDown() override {
        if (root_ && root_->presentedViewController()) root_->dismissViewControllerAnimated_completion(false, nullptr);
        players_.reset();
        PJPlayerController_iOS::setPrerollsTrailers(false);
        UIApplicationMainFinish();
        TrailerPlayerTest::TearDown();
    }
    std::shared_ptr<MovieViewControllerLandscape> presentedPlayer() const {
        return std::dynamic_pointer_cast<MovieViewControllerLandscape>(root_->presentedViewController());
    }
    // The spinner in the presented player's view.
    static UIActivityIndicatorView* spinnerIn(MovieViewControllerLandscape& player) {
        return dynamic_cast<UIActivityIndicatorView*>(
            MovieViewControllerLandscape::findFirstDescendentOfUIView_withClassName(player.view().get(), "UIActivityIndicatorView"));
    }

    TemporaryDirectory folder_;
    std::shared_ptr<PJPlayerController_iOS> players_;
    std::shared_ptr<Movie> movie_;
};

// Before its first frame the tapped trailer shows that it is coming: its still (when stored) and a
// spinner, at once; both give way to the first decoded frame.
TEST_F(TrailerTapTest, ATapShowsTheSpinnerAndTheStillAtOnceUntilTheFirstFrame) {
    auto context = CGBitmapContextCreate(nullptr, 64, 36, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextSetRGBFillColor(context, 0.8, 0.1, 0.1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, 64, 36));
    auto still = UIImage::imageWithCGImage(CGBitmapContextCreateImage(context));
    PJImageStore::defaultStore()->addImage_forKey(still, "http://127.0.0.1:1/still.jpg");
    ASSERT_TRUE(players_->playLatestTrailerForMovie(movie_));
    auto player = presentedPlayer();
    ASSERT_NE(player, nullptr);
    player_ = player;
    const auto& movie = player->moviePlayer();
    UIActivityIndicatorView* spinner = spinnerIn(*player);
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(movie->videoView()->frameImage(), still->CGImage());

    ASSERT_TRUE(runMainLoopUntil([&] { return movie->framesShown() > 0; }, 120));
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isHidden());
    ASSERT_TRUE(movie->videoView()->frameImage());
    EXPECT_NE(movie->videoView()->frameImage(), still->CGImage());
}

// A trailer made ready while its page shows is presented as it is, its first frame already on show,
// and plays at once; a tap on another trailer still plays that one.
TEST_F(TrailerTapTest, ATrailerMadeReadyWhileItsPageShowsIsPresentedWithItsFirstFrame) {
    players_->prerollLatestTrailerForMovie(movie_);
    auto ready = players_->prerolledPlayer();
    ASSERT_NE(ready, nullptr);
    // The preroll's frame reaches the view before the pipeline's word that loading is over: the
    // player is ready once both have come.
    ASSERT_TRUE(runMainLoopUntil([&] {
        return ready->moviePlayer()->framesShown() > 0 &&
               ready->moviePlayer()->playbackState() == MPMoviePlaybackStatePaused;
    }, 120));
    EXPECT_FALSE(presented());
    // The page showing again keeps the player it has.
    players_->prerollLatestTrailerForMovie(movie_);
    EXPECT_EQ(players_->prerolledPlayer(), ready);

    ASSERT_TRUE(players_->playLatestTrailerForMovie(movie_));
    player_ = presentedPlayer();
    EXPECT_EQ(player_, ready);
    EXPECT_EQ(players_->prerolledPlayer(), nullptr);
    EXPECT_GT(ready->moviePlayer()->framesShown(), 0u);
    ASSERT_TRUE(runMainLoopUntil([&] { return ready->moviePlayer()->playbackState() == MPMoviePlaybackStatePlaying; }, 30));
    root_->dismissViewControllerAnimated_completion(false, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] {
        CAMediaClock::step(0.1);
        return !presented();
    }, 10));

    // Another trailer than the one made ready gets a player of its own.
    players_->prerollLatestTrailerForMovie(movie_);
    auto other = std::make_shared<Trailer>();
    other->setVideos(Videos::initWithWifiUrl_otaURL_hdURL(clip("iphone_hd"), clip("iphone_hd"), nullptr));
    auto otherMovie = std::make_shared<Movie>();
    otherMovie->setTrailers({other});
    ASSERT_TRUE(players_->playLatestTrailerForMovie(otherMovie));
    player_ = presentedPlayer();
    ASSERT_NE(player_, nullptr);
    EXPECT_NE(player_, ready);
    EXPECT_TRUE(player_->moviePlayer()->contentURL()->isEqualToURL(*clip("iphone_hd")));
}

// A page going away lets go of the trailer it made ready (its paused pipeline holds decoded frames),
// and only of its own.
TEST_F(TrailerTapTest, APageGoingAwayLetsGoOfItsReadyTrailer) {
    players_->prerollLatestTrailerForMovie(movie_);
    std::weak_ptr<MovieViewControllerLandscape> ready = players_->prerolledPlayer();
    ASSERT_FALSE(ready.expired());
    auto other = std::make_shared<Movie>();
    auto trailer = std::make_shared<Trailer>();
    trailer->setVideos(Videos::initWithWifiUrl_otaURL_hdURL(clip("iphone_hd"), clip("iphone_hd"), nullptr));
    other->setTrailers({trailer});
    players_->cancelPrerollForMovie(other);
    EXPECT_EQ(players_->prerolledPlayer(), ready.lock());
    players_->cancelPrerollForMovie(movie_);
    EXPECT_EQ(players_->prerolledPlayer(), nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return ready.expired(); }, 10));
}

}  // namespace
