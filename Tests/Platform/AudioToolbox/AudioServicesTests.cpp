/*
 * Checks the system-sound calls through their return codes and the log they keep of played sounds.
 * A sound ID is made from a file URL, given a completion callback and played; the callback is then
 * delivered while the main run loop is pumped. The log outlives a single test, so the fixture
 * clears it before and after each one.
 */
#include <gtest/gtest.h>

#include "AudioToolbox/AudioServices.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSURL.h"
#include "Support/RunLoopTestSupport.h"

class AudioServicesTest : public ::testing::Test {
protected:
    void SetUp() override { AudioServicesClearRecordedSounds(); }
    void TearDown() override { AudioServicesClearRecordedSounds(); }
};

TEST_F(AudioServicesTest, PlayingRecordsTheSoundAndCompletesOnTheRunLoopLater) {
    auto url = NSURL::fileURLWithPath("/resources/Tink.aiff");
    SystemSoundID sound = 0;
    ASSERT_EQ(AudioServicesCreateSystemSoundID(url, &sound), kAudioServicesNoError);
    EXPECT_NE(sound, 0u);

    // The way a one-shot sound cleans up after itself: dispose in its own completion.
    std::vector<SystemSoundID> completed;
    // Only the address matters: the callback compares pointers, so the value 7 is never read.
    int clientData = 7;
    ASSERT_EQ(AudioServicesAddSystemSoundCompletion(
                  sound, nullptr, "kCFRunLoopDefaultMode",
                  [&](SystemSoundID finished, void* data) {
                      EXPECT_EQ(data, &clientData);
                      completed.push_back(finished);
                      // Both calls run while this sound's completion is still being delivered, so
                      // the implementation must tolerate losing the callback and the sound from
                      // inside it.
                      AudioServicesRemoveSystemSoundCompletion(finished);
                      AudioServicesDisposeSystemSoundID(finished);
                  },
                  &clientData),
              kAudioServicesNoError);
    AudioServicesPlaySystemSound(sound);
    EXPECT_TRUE(completed.empty());  // never inside the play call
    ASSERT_TRUE(runMainLoopUntil([&] { return !completed.empty(); }));
    EXPECT_EQ(completed, std::vector<SystemSoundID>{sound});

    const auto played = AudioServicesRecordedSounds();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].sound, sound);
    // The sound is already disposed of by now, so the log entry has to carry the URL itself
    // instead of looking it up by ID.
    EXPECT_EQ(played[0].url, url->absoluteString());
    EXPECT_FALSE(played[0].alert);
    // Disposed: a second disposal fails, playing is recorded without a file and completes nothing.
    EXPECT_NE(AudioServicesDisposeSystemSoundID(sound), kAudioServicesNoError);
    AudioServicesPlayAlertSound(sound);
    EXPECT_EQ(AudioServicesRecordedSounds().back().url, "");
    EXPECT_TRUE(AudioServicesRecordedSounds().back().alert);
}

TEST_F(AudioServicesTest, CreatingNeedsAFileURLAndAPlaceForTheID) {
    SystemSoundID sound = 0;
    EXPECT_NE(AudioServicesCreateSystemSoundID(nullptr, &sound), kAudioServicesNoError);
    EXPECT_NE(AudioServicesCreateSystemSoundID(NSURL::URLWithString("https://example.com/a.aiff"), &sound),
              kAudioServicesNoError);
    EXPECT_NE(AudioServicesCreateSystemSoundID(NSURL::fileURLWithPath("/a.aiff"), nullptr), kAudioServicesNoError);
    // No sound was created with this ID, so there is nothing to attach a completion to.
    EXPECT_NE(AudioServicesAddSystemSoundCompletion(123456, nullptr, "", [](SystemSoundID, void*) {}, nullptr),
              kAudioServicesNoError);

    SystemSoundID first = 0, second = 0;
    ASSERT_EQ(AudioServicesCreateSystemSoundID(NSURL::fileURLWithPath("/a.aiff"), &first), kAudioServicesNoError);
    ASSERT_EQ(AudioServicesCreateSystemSoundID(NSURL::fileURLWithPath("/a.aiff"), &second), kAudioServicesNoError);
    // IDs belong to creations, not to files: the same path twice gives two sounds, each disposed
    // of separately.
    EXPECT_NE(first, second);
    AudioServicesDisposeSystemSoundID(first);
    AudioServicesDisposeSystemSoundID(second);
}
