#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVChapterReader.h"
#include "AVFoundation/AVGStreamerBackend.h"
#include "AVFoundation/AVMetadataItem.h"
#include "ContentHost/SampleMedia.h"
#include "Foundation/NSURL.h"
#include "Support/ContentHostFixture.h"

namespace {

class SampleMediaTest : public ContentHostTest {};

// The film is the queue's last item, and over HTTP the engine's asset reads it whole: a picture of
// its size, a sound track and a subtitle track per language for the audio and subtitles list to
// offer, and its chapters.
TEST_F(SampleMediaTest, TheFilmCarriesChaptersAndSubtitleTracksTheEngineLists) {
    const Value manifest = fetchJSON("/media/manifest.json");
    const auto* items = manifest["items"].asArray();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), static_cast<size_t>(SampleMedia::kAudioItems + 1));
    const Value& film = (*items)[items->size() - 1];
    EXPECT_EQ(film["url"], Value("/media/video/1.mp4"));
    EXPECT_EQ(film["video"], Value(true));

    const auto fetched = fetch("/media/video/1.mp4");
    ASSERT_EQ(fetched.status, 200) << fetched.body;
    EXPECT_EQ(fetched.contentType, "video/mp4");

    auto asset = AVURLAsset::URLAssetWithURL_options(NSURL::URLWithString(url("/media/video/1.mp4")), {},
                                                     std::make_shared<AVGStreamerBackend>());
    asset->loadValuesAndWait(60);
    ASSERT_EQ(asset->statusOfValueForKey_error("tracks", nullptr), AVKeyValueStatusLoaded);
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), SampleMedia::kVideoSeconds, 0.5);

    const auto video = asset->tracksWithMediaType(AVMediaTypeVideo);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0]->naturalSize().width, SampleMedia::kVideoWidth);

    // A sound track and a subtitle track per language; GStreamer may name them in two letters or in three.
    for (const char* characteristic : {AVMediaCharacteristicAudible, AVMediaCharacteristicLegible}) {
        SCOPED_TRACE(characteristic);
        const auto group = asset->mediaSelectionGroupForMediaCharacteristic(characteristic);
        ASSERT_TRUE(group);
        std::vector<std::string> languages;
        for (const auto& option : group->options) languages.push_back(AVChapterReader::localeForLanguageCode(option.languageCode));
        EXPECT_EQ(languages, (std::vector<std::string>{"en", "fr"}));
    }

    const auto chapters = asset->chapterMetadataGroupsWithTitleLocale_containingItemsWithCommonKeys("", {});
    ASSERT_EQ(chapters.size(), static_cast<size_t>(SampleMedia::kVideoChapters));
    EXPECT_EQ(chapters[1].items.front()->stringValue(), "The journey");
}

}  // namespace
