#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/NowPlaying/Models/QVPlayerManifest.h"
#include "AVFoundation/AVScriptedBackend.h"
#include "Foundation/NSNotificationCenter.h"

// A manifest over a fixed list of items.
class ListManifest : public QVPlayerManifest {
public:
    explicit ListManifest(std::vector<std::shared_ptr<QVPlayerItem>> items, size_t start = 0) : items_(std::move(items)), start_(start) {}
    static std::shared_ptr<ListManifest> make(std::vector<std::shared_ptr<QVPlayerItem>> items, size_t start = 0);
    void _load() override {
        ++loads;
        setCurrentIndex(start_);
    }
    size_t count() const override { return items_.size(); }
    std::shared_ptr<QVPlayerItem> objectAtIndex(size_t index) const override {
        return index < items_.size() ? items_[index] : nullptr;
    }
    std::string activityTypeSuffix() const override { return suffix; }
    int loads = 0;
    std::string suffix;

private:
    std::vector<std::shared_ptr<QVPlayerItem>> items_;
    size_t start_;
};

// The engine on the scripted backend: each URL plays as its script says, on a clock the test moves.
class PlayerEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lets the player queue and the main queue run until both are idle.
    void settle();
    // An item of `url` (scripted: `seconds` long, ready at once) with the given time chapters.
    std::shared_ptr<QVPlayerItem> item(const std::string& url, double seconds = 120, AVScriptedMedia media = {});
    // The playing item reached `seconds` of media time.
    void playTo(double seconds);
    // Names of the engine's notifications since the last call.
    std::vector<std::string> takeNotes();
    std::shared_ptr<AVScriptedBackend::Session> session(const std::string& url) { return backend->sessionFor(url); }

    std::shared_ptr<AVScriptedBackend> backend;
    std::shared_ptr<QVAVPlayer> engine;
    std::vector<std::string> notes;
    std::vector<NSNotification> noteObjects;
};

// Title groups for a scripted file's chapters: (start, length, title[, link]).
struct ScriptedChapter {
    ScriptedChapter(double s, double l, std::string t, std::string href = {}) : start(s), length(l), title(std::move(t)), link(std::move(href)) {}
    double start, length;
    std::string title;
    std::string link;
};
AVMediaDescription scriptedChapterFile(double duration, const std::vector<ScriptedChapter>& chapters);
