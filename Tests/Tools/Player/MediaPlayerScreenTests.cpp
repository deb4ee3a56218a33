#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "Accessibility/QVAccessibilityInitialize.h"
#include "Foundation/NSData.h"
#include "Foundation/NSJSONSerialization.h"
#include "CoreGraphics/CGContext.h"
#include "Hosts/HeadlessHost.h"
#include "ImageIO/CGImageSource.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "MediaPlayer/MPVolumeSlider.h"
#include "Player/MediaPlayerArtwork.h"
#include "Player/MediaPlayerCommandLine.h"
#include "Player/MediaPlayerScreen.h"
#include "Support/ChildSanitizerOptions.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/ShellCommand.h"
#include "Support/SocketFile.h"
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
        showScreen(CGSizeMake(1024, 768));
    }
    // The player's screen in a window of this size, the overlay showing.
    void showScreen(CGSize size) {
        screen.reset();
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, size.width, size.height));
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

// The overlay's controls are each drawn apart, inside the screen, on a phone and a tablet, upright
// and turned: the player's own buttons (15 s back, speed, sleep timer, sound output) join the bar's
// trailing group, which on a phone held sideways shares its row with the transport buttons and ran
// over fast-forward there.
TEST_F(MediaPlayerScreenTest, TheOverlaysControlsDoNotOverlapOnEveryDevice) {
    struct Case {
        QVDeviceIdiom idiom;
        CGSize size;
    };
    const Case cases[] = {{QVDeviceIdiom::Phone, {320, 568}},
                          {QVDeviceIdiom::Phone, {568, 320}},
                          {QVDeviceIdiom::Tablet, {768, 1024}},
                          {QVDeviceIdiom::Tablet, {1024, 768}}};
    const auto describe = [](const CGRect& r) {
        return ::testing::PrintToString(std::vector<CGFloat>{r.origin.x, r.origin.y, r.size.width, r.size.height});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::pair{c.size.width, c.size.height}));
        QVDeviceSettings::setIdiom(c.idiom);
        showScreen(c.size);
        auto overlay = screen->videoController()->videoOverlayView();
        ASSERT_TRUE(overlay->rightButton());
        std::vector<std::pair<std::string, std::shared_ptr<UIView>>> controls = {
            {"Done", overlay->doneButton()},          {"Track Position", overlay->scrubber()},
            {"Rewind", overlay->leftButton()},        {"Play", overlay->playPauseButton()},
            {"Fast Forward", overlay->rightButton()}, {"Volume", overlay->volumeSlider()}};
        for (const auto& items : {overlay->topItems(), overlay->bottomItems()})
            for (const auto& item : items) controls.emplace_back(item->accessibilityLabel(), item);
        // The player's buttons are among them.
        EXPECT_NE(std::find(overlay->bottomItems().begin(), overlay->bottomItems().end(), screen->speedButton()),
                  overlay->bottomItems().end());
        std::vector<std::pair<std::string, CGRect>> frames;
        for (const auto& [name, view] : controls) {
            if (!view || view->isHidden() || !view->window()) continue;
            const CGRect frame = view->convertRect_toView(view->bounds(), window.get());
            EXPECT_GT(frame.size.width, 0) << name;
            EXPECT_TRUE(CGRectContainsRect(window->bounds(), frame)) << name << " at " << describe(frame);
            frames.emplace_back(name, frame);
        }
        for (size_t i = 0; i < frames.size(); ++i)
            for (size_t j = i + 1; j < frames.size(); ++j)
                EXPECT_FALSE(CGRectIntersectsRect(frames[i].second, frames[j].second))
                    << frames[i].first << " " << describe(frames[i].second) << " and " << frames[j].first << " "
                    << describe(frames[j].second);
        EXPECT_TRUE(window->brokenConstraints().empty());
    }
}

namespace {

// A queue on the player's screen whose items the test gives (unscripted URLs cannot be opened).
class MediaPlayerQueueTest : public PlayerEngineTest {
protected:
    void show(std::vector<std::shared_ptr<QVPlayerItem>> items) {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 768, 1024));
        screen = std::make_shared<MediaPlayerScreen>(engine);
        window->setRootViewController(screen);
        screen->view()->setFrame(window->bounds());
        window->makeKeyAndVisible();
        engine->setManifest(ListManifest::make(std::move(items)));
        engine->play();
        settle();
    }
    void TearDown() override {
        screen.reset();
        window.reset();
        PlayerEngineTest::TearDown();
    }
    std::shared_ptr<QVPlayerItem> missing(const std::string& url) {
        auto broken = QVPlayerItem::initWithUrl(NSURL::URLWithString(url));
        broken->setTitle(NSURL::URLWithString(url)->lastPathComponent());
        return broken;
    }
    std::string chapterLine() { return screen->playerView()->textLabels()[1]->text(); }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<MediaPlayerScreen> screen;
};

}  // namespace

// A broken first item says why in the window and the next one plays; a broken last one stays,
// paused, with its reason.
TEST_F(MediaPlayerQueueTest, ABrokenItemSaysWhyAndTheNextOnePlays) {
    auto good = item("http://media.test/good.m4a", 60);
    show({missing("http://media.test/missing.mp4"), good});
    ASSERT_TRUE(runMainLoopUntil([&] {
        settle();
        return engine->currentItem() == good && engine->isPlaybackRequested();
    }));
    auto view = screen->playerView();
    EXPECT_NE(view->failure().find("missing.mp4: "), std::string::npos) << view->failure();
    EXPECT_EQ(chapterLine().rfind("Skipped missing.mp4: ", 0), 0u) << chapterLine();
    playTo(3);
    EXPECT_GT(engine->currentTime(), 2);

    // The last item broken: nothing to skip to.
    engine->setManifest(nullptr);
    settle();
    show({missing("http://media.test/gone.mp4")});
    ASSERT_TRUE(runMainLoopUntil([&] {
        settle();
        return screen->playerView()->failure().rfind("gone.mp4: ", 0) == 0;
    }));
    settle();
    EXPECT_FALSE(engine->isPlaybackRequested());
    EXPECT_EQ(chapterLine().rfind("Cannot play gone.mp4: ", 0), 0u) << chapterLine();
}

// Why an item cannot be played shows whole on a phone, upright and turned, and on a tablet: the
// chapter line wraps the reason onto the lines it needs (it was cut after a few words on a phone),
// inside the screen and above the status line, the picture giving up the height.
TEST_F(MediaPlayerQueueTest, TheReasonAnItemCannotBePlayedShowsWholeOnEveryDevice) {
    const std::string reason = "The file \u201ca film with a long name.mp4\u201d couldn\u2019t be opened because it isn\u2019t a regular file.";
    AVScriptedMedia media;
    media.failure = NSError::errorWithDescription("Media", 1, reason);
    auto broken = item("http://media.test/film.mp4", 60, media);
    broken->setTitle("a film with a long name.mp4");
    show({broken});
    ASSERT_TRUE(runMainLoopUntil([&] {
        settle();
        return !screen->playerView()->failure().empty();
    }));
    auto view = screen->playerView();
    for (CGSize size : {CGSizeMake(320, 568), CGSizeMake(568, 320), CGSizeMake(768, 1024), CGSizeMake(1024, 768)}) {
        SCOPED_TRACE(::testing::PrintToString(std::pair{size.width, size.height}));
        window->setFrame(CGRectMake(0, 0, size.width, size.height));
        screen->view()->setFrame(window->bounds());
        window->layoutIfNeeded();
        const UILabel& line = *view->textLabels()[1];
        EXPECT_EQ(line.text(), "Cannot play a film with a long name.mp4: " + reason);
        const CGRect frame = line.frame();
        // All the lines the text needs at the label's width, against what the label draws.
        const CGRect whole = line.textRectForBounds_limitedToNumberOfLines(CGRectMake(0, 0, frame.size.width, CGFLOAT_MAX / 4), 0);
        const CGRect drawn = line.textRectForBounds_limitedToNumberOfLines(line.bounds(), line.numberOfLines());
        EXPECT_GE(drawn.size.height + 0.5, whole.size.height);
        EXPECT_LE(CGRectGetMaxX(frame), view->bounds().size.width);
        EXPECT_LE(CGRectGetMaxY(frame), view->textLabels()[2]->frame().origin.y);
        EXPECT_LE(CGRectGetMaxY(view->textLabels()[3]->frame()), view->bounds().size.height);
        EXPECT_LE(CGRectGetMaxY(view->pictureView()->frame()), view->titleLabel()->frame().origin.y);
    }
}

// Sound without artwork of its own shows the generic picture; "q" quits.
TEST_F(MediaPlayerQueueTest, SoundWithoutArtworkShowsTheGenericPictureAndQQuits) {
    show({item("http://media.test/plain.m4a", 60)});
    auto view = screen->playerView();
    view->refresh();
    ASSERT_TRUE(view->artworkView()->image());
    EXPECT_EQ(view->artworkView()->image(), MediaPlayerArtwork::generic());
    EXPECT_FALSE(view->artworkView()->isHidden());
    int quits = 0;
    view->onQuit = [&] { ++quits; };
    EXPECT_TRUE(view->handleKey('q'));
    EXPECT_EQ(quits, 1);
}

// The help tells every option, what "window options" are and the keys; a mistake names every option.
TEST(MediaPlayerCommandLine, HelpListsTheKeysAndAMistakeNamesEveryOption) {
    const std::string help = MediaPlayerCommandLine::helpText();
    for (const char* text : {"--sample", "--snapshot FILE.png", "Window options", "--device phone|tablet", "--scale N", "--no-vsync",
                             "space", "Ctrl+R", "q, Escape, Ctrl+Q, Ctrl+W"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
    struct Case {
        std::vector<std::string> arguments;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {{"--bogus", "a.mp4"}, "unknown option --bogus (expected --sample, --snapshot FILE.png, --help, or the window options"},
        {{"a.mp4", "--snapshot"}, "--snapshot needs a name"},
        {{"--device", "tablet", "--no-vsync", "a.mp4"}, nullptr},
        {{"--scale", "9", "a.mp4"}, "--scale must be"},
        {{"--snapshot", "x.png", ""}, "an empty item names no file or URL"},
        {{"a.mp4", "", "b.mp4"}, "an empty item names no file or URL"},
        {{"--snapshot", "", "a.mp4"}, "--snapshot needs a name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::vector<std::string> storage{"media-player"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (auto& a : storage) argv.push_back(a.data());
        MediaPlayerCommandLine line;
        std::string error;
        const bool ok = MediaPlayerCommandLine::parse(static_cast<int>(argv.size()), argv.data(), &line, &error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    QVDeviceSettings::reset();
}

#ifdef MEDIA_PLAYER_PROGRAM
// An empty item or snapshot name is a bad command line (status 2, the reason), refused before any
// window or player is made.
TEST(MediaPlayerProgram, AnEmptyItemOrSnapshotNameIsABadCommandLine) {
    TemporaryDirectory directory;
    const std::string shot = directory.pathFor("shot.png");
    const std::pair<std::string, std::string> cases[] = {
        {"--snapshot '" + shot + "' ''", "media-player: an empty item names no file or URL"},
        {"--snapshot '' a.mp4", "media-player: --snapshot needs a name"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        const auto ran = runShellCommand("env " + childLeakSuppressions() + " PULSE_SERVER=/nonexistent timeout 40 '" MEDIA_PLAYER_PROGRAM
                                         "' " + arguments + " 2>&1");
        EXPECT_EQ(ran.status, 2) << ran.output;
        EXPECT_NE(ran.output.find(message), std::string::npos) << ran.output;
        EXPECT_FALSE(std::filesystem::exists(shot));
    }
}

// A snapshot of a file that cannot be played fails at once, with the reason said once, instead of
// waiting and then reporting success. The log's lines (the chapters that could not be read) go to standard error
// with the reason: standard output carries only chapter listings. A pipe (which held the program
// for ever) and a link to a socket are refused before anything opens them.
TEST(MediaPlayerProgram, ASnapshotOfAFileThatCannotBePlayedFailsWithTheReason) {
    TemporaryDirectory directory;
    const std::string text = directory.pathFor("notes.mp4"), pipe = directory.pathFor("pipe.mp4");
    std::ofstream(text) << "This is not a film.\n";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(placeSocketFile(directory.pathFor("socket")));
    std::filesystem::create_symlink(directory.pathFor("socket"), directory.pathFor("socket.mp4"));
    const std::pair<std::string, std::string> cases[] = {
        {directory.pathFor("missing.mp4"), "no such file"},
        {text, ""},
        {pipe, "isn\u2019t a regular file"},
        {directory.pathFor("socket.mp4"), "isn\u2019t a regular file"},
    };
    for (const auto& [file, why] : cases) {
        SCOPED_TRACE(file);
        const std::string errors = directory.pathFor("stderr"), output = directory.pathFor("stdout");
        // Bounded only so that a player waiting on the pipe fails the test (killed, exit 124) instead of
        // hanging it.
        const std::string command = "env " + childLeakSuppressions() + " PULSE_SERVER=/nonexistent timeout 120 '" MEDIA_PLAYER_PROGRAM
                                    "' --snapshot '" + directory.pathFor("shot.png") + "' '" + file + "' 2>'" + errors + "' >'" + output + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(errors);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(WIFEXITED(status)) << said;
        EXPECT_EQ(WEXITSTATUS(status), 1) << said;
        // Said once, by the file's name.
        const std::string reason = "media-player: Cannot play " + std::filesystem::path(file).filename().string() + ": ";
        const size_t first = said.find(reason);
        EXPECT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.find(reason, first + 1), std::string::npos) << said;
        EXPECT_NE(said.find(why, first), std::string::npos) << said;
        EXPECT_EQ(said.find("cannot play"), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(directory.pathFor("shot.png")));
        std::ifstream printed(output);
        const std::string out((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
        // A logger line reads "<time stamp> media-player[<pid>:<thread>] [<file>:<line>] <message>".
        // Whether one is logged at all depends on how far the file got before it failed; where it
        // goes does not.
        EXPECT_EQ(out.find("media-player["), std::string::npos) << out;
    }
}

// The share of a picture's pixels that are white (the controls' light grey is not).
double whiteShareOfPicture(const std::string& png) {
    const auto bytes = NSData::dataWithContentsOfFile(png);
    if (!bytes) return -1;
    const auto image = ImageIODecode(bytes->data(), bytes->size());
    if (!image) return -1;
    const size_t width = image->width(), height = image->height();
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, width * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextDrawImage(context, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)), image);
    size_t white = 0;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<uint8_t*>(CGBitmapContextGetData(context)) + y * context->bytesPerRow();
        for (size_t x = 0; x < width; ++x)
            if (row[4 * x] > 245 && row[4 * x + 1] > 245 && row[4 * x + 2] > 245) ++white;
    }
    return static_cast<double>(white) / static_cast<double>(width * height);
}

// The snapshot shows the first item after a moment of playing, or a clip shorter than that moment
// at its last picture (it waited for a moment that never came, then said nothing played; a clip of
// half a second or less showed its first pictures); a film of 20 GB (sparse past the clip it begins
// with) is a film like another. Each clip is black but for its last picture, which is white.
TEST(MediaPlayerProgram, ASnapshotIsTakenOfAShortClipAtItsLastPictureAndOfA20GBFilm) {
    TemporaryDirectory directory;
    struct Case {
        const char* name;
        int frames;  // at 12 a second
        uint64_t length;  // the file's, sparse past the clip; 0: the clip's own
    };
    const Case cases[] = {
        {"a quarter second.mkv", 3, 0},
        {"half a second.mkv", 6, 0},
        {"three quarters of a second.mkv", 9, 0},
        {"a second and a half.mkv", 18, 0},
        {"film.mkv", 36, uint64_t{20} << 30},
    };
    const std::string format = " ! video/x-raw,format=I420,width=64,height=48,framerate=12/1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = directory.pathFor(c.name), shot = directory.pathFor("shot.png"), errors = directory.pathFor("stderr");
        std::string error;
        ASSERT_TRUE(MPPlaybackPipeline::encode("concat name=pictures" + format + " ! matroskamux ! encodingfilesink name=sink" +
                                                   " videotestsrc pattern=black num-buffers=" + std::to_string(c.frames - 1) + format +
                                                   " ! pictures. videotestsrc pattern=white num-buffers=1" + format + " ! pictures.",
                                               clip, 60, &error))
            << error;
        if (c.length) {
            ASSERT_EQ(::truncate(clip.c_str(), static_cast<off_t>(c.length)), 0);
        }
        std::filesystem::remove(shot);
        // A clip shorter than the moment once waited 60 s for it, then said nothing played (exit 1,
        // no picture). The bound only stops a hang.
        const auto ran = runShellCommand("env " + childLeakSuppressions() + " PULSE_SERVER=/nonexistent timeout 180 '" MEDIA_PLAYER_PROGRAM
                                         "' --snapshot '" + shot + "' '" + clip + "' 2>'" + errors + "'");
        std::ifstream in(errors);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(ran.status, 0) << said;
        ASSERT_TRUE(std::filesystem::is_regular_file(shot)) << said;
        // The white picture fills the width of the screen, two fifths of it; a black one leaves only
        // the sliders' knobs white.
        const double white = whiteShareOfPicture(shot);
        if (c.length) {
            EXPECT_LT(white, 0.1);  // two seconds in: a black picture
        } else {
            EXPECT_GT(white, 0.3) << "not the clip's last picture";
        }
    }
}

// A file of one picture and a sound track shows its picture, as a film shows its frames: GStreamer
// passes over a video track much shorter than the movie (it takes it for a preview), and the file
// played as sound alone, showing the sound's generic picture. The picture is white.
TEST(MediaPlayerProgram, ASnapshotOfOnePictureWithSoundShowsThePicture) {
    TemporaryDirectory directory;
    const std::string clip = directory.pathFor("one picture.mp4"), shot = directory.pathFor("shot.png"),
                      errors = directory.pathFor("stderr");
    std::string error;
    ASSERT_TRUE(MPPlaybackPipeline::encode(
        "videotestsrc pattern=white num-buffers=1 ! video/x-raw,format=I420,width=640,height=480,framerate=24/1"
        " ! openh264enc bitrate=500000 ! h264parse ! queue ! mp4mux name=mux ! encodingfilesink name=sink"
        " audiotestsrc num-buffers=30 samplesperbuffer=4410 volume=0.1 ! audio/x-raw,rate=44100,channels=2"
        " ! audioconvert ! avenc_aac bitrate=64000 ! queue ! mux.",
        clip, 60, &error))
        << error;
    const auto ran = runShellCommand("env " + childLeakSuppressions() + " PULSE_SERVER=/nonexistent timeout 180 '" MEDIA_PLAYER_PROGRAM
                                     "' --snapshot '" + shot + "' '" + clip + "' 2>'" + errors + "'");
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ran.status, 0) << said;
    ASSERT_TRUE(std::filesystem::is_regular_file(shot)) << said;
    EXPECT_GT(whiteShareOfPicture(shot), 0.1) << "not the file's picture";
}
#endif
