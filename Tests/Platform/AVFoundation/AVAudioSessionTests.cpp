/*
 * Drives the one shared audio session through its setters and its simulate calls, then checks what
 * it stores, what it records and what it posts. That session lives as long as the process, so the
 * fixture resets it around each test. The first test reads the state back after a mix of accepted
 * and refused calls. The second listens on the default notification center and turns each
 * notification into a line of text, so that order and contents are compared in one step.
 */
#include <gtest/gtest.h>

#include "AVFoundation/AVAudioSession.h"
#include "Foundation/NSNotificationCenter.h"

class AudioSessionTest : public ::testing::Test {
protected:
    // Resetting before the test as well as after it means the starting category and an empty call
    // record hold whatever ran earlier in the process.
    void SetUp() override { AVAudioSession::sharedInstance()->reset(); }
    void TearDown() override { AVAudioSession::sharedInstance()->reset(); }
};

TEST_F(AudioSessionTest, RecordsWhatItIsAskedAndRefusesUnknownNames) {
    auto session = AVAudioSession::sharedInstance();
    EXPECT_EQ(session->category(), AVAudioSessionCategorySoloAmbient);

    NSError error;
    EXPECT_TRUE(session->setCategory_error(AVAudioSessionCategoryPlayback, &error));
    EXPECT_TRUE(session->setMode_error(AVAudioSessionModeMoviePlayback, nullptr));
    EXPECT_TRUE(session->setActive_error(true, &error));
    // The refusal comes after a successful change on purpose: the category read below must still
    // be the playback one.
    EXPECT_FALSE(session->setCategory_error("NoSuchCategory", &error));
    EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");
    EXPECT_EQ(error.code, -50);
    EXPECT_FALSE(session->setMode_error("", nullptr));

    EXPECT_EQ(session->category(), AVAudioSessionCategoryPlayback);
    EXPECT_EQ(session->mode(), AVAudioSessionModeMoviePlayback);
    EXPECT_TRUE(session->isActive());
    // Exactly three entries, in call order: the two refused names leave no trace in the record.
    EXPECT_EQ(session->recordedCalls(),
              (std::vector<std::string>{"category AVAudioSessionCategoryPlayback",
                                        "mode AVAudioSessionModeMoviePlayback", "active YES"}));
}

TEST_F(AudioSessionTest, AnnouncesInterruptionsAndRouteChangesFromTheSharedSession) {
    auto session = AVAudioSession::sharedInstance();
    std::vector<std::string> seen;
    // Only the address of this variable matters, as the observer's identity for adding and
    // removing.
    int token = 0;
    auto center = NSNotificationCenter::defaultCenter();
    for (const char* name : {AVAudioSessionInterruptionNotification, AVAudioSessionRouteChangeNotification,
                             AVAudioSessionMediaServicesWereResetNotification}) {
        center->addObserver_selector_name_object(
            &token,
            [&](const NSNotification& n) {
                // An absent key reads as empty text, so the slashes show which fields were sent:
                // an ended interruption with the resume option gives "0/1/", a route change only
                // "//2".
                seen.push_back(n.name() + " " + n.userInfo()[AVAudioSessionInterruptionTypeKey].stringValue() + "/" +
                               n.userInfo()[AVAudioSessionInterruptionOptionKey].stringValue() + "/" +
                               n.userInfo()[AVAudioSessionRouteChangeReasonKey].stringValue());
            },
            name, session.get());
    }
    session->simulateInterruption(AVAudioSessionInterruptionTypeBegan);
    session->simulateInterruption(AVAudioSessionInterruptionTypeEnded, AVAudioSessionInterruptionOptionShouldResume);
    session->simulateRouteChange(AVAudioSessionRouteChangeReasonOldDeviceUnavailable);
    session->simulateMediaServicesReset();
    // The handler holds a reference to a local vector while the center outlives the test, so it
    // must be removed before returning.
    center->removeObserver(&token);
    EXPECT_EQ(seen, (std::vector<std::string>{"AVAudioSessionInterruptionNotification 1//",
                                              "AVAudioSessionInterruptionNotification 0/1/",
                                              "AVAudioSessionRouteChangeNotification //2",
                                              "AVAudioSessionMediaServicesWereResetNotification //"}));
}
