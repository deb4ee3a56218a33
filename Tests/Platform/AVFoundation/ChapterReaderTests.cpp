#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "AVFoundation/AVChapterReader.h"
#include "ContentHost/AVChapterWriter.h"
#include "Support/TemporaryDirectory.h"

namespace {

std::string chapterTitle(const AVTimedMetadataGroup& group) {
    for (auto& item : group.items)
        if (item->commonKey == AVMetadataCommonKeyTitle) return item->stringValue();
    return {};
}

TEST(AVChapterReader, ReadsTheChapterTrackWithLinksPicturesAndLanguage) {
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    const std::vector<AVChapterWriter::Chapter> chapters = {
        {0, 10, "Opening", "", jpeg}, {10, 15, "Our site", "https://example.test/show", jpeg}, {25, 35, "Wrap-up", "", jpeg}};
    auto file = AVChapterWriter::addChapters(AVChapterWriter::emptyAudioMovie(60), chapters, "fra");
    ASSERT_TRUE(file);
    const auto result = AVChapterReader::readData(file->data(), file->size());
    ASSERT_EQ(result.groups.size(), 3u);
    EXPECT_EQ(result.locales, std::vector<std::string>{"fr"});
    EXPECT_EQ(chapterTitle(result.groups[1]), "Our site");
    EXPECT_EQ(CMTimeGetSeconds(result.groups[1].timeRange.start), 10);
    EXPECT_EQ(CMTimeGetSeconds(result.groups[1].timeRange.duration), 15);
    EXPECT_EQ(result.groups[1].items[0]->extraAttributes.at(AVMetadataExtraAttributeHREFKey), "https://example.test/show");
    EXPECT_TRUE(result.groups[0].items[0]->extraAttributes.empty());
    // Each chapter carries its picture.
    for (auto& group : result.groups) {
        ASSERT_EQ(group.items.size(), 2u);
        EXPECT_EQ(group.items[1]->commonKey, AVMetadataCommonKeyArtwork);
        ASSERT_TRUE(group.items[1]->dataValue());
        EXPECT_EQ(*group.items[1]->dataValue(), jpeg);
    }

    // The same from a file on disk, and from a film of 20 GB that begins with these boxes (sparse
    // past them): only the boxes the chapters need are read, whatever the file's size.
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/show.m4a";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    EXPECT_EQ(AVChapterReader::readURL("file://" + path).groups.size(), 3u);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(uint64_t{20} << 30)), 0);
    EXPECT_EQ(AVChapterReader::readURL("file://" + path).groups.size(), 3u);
}

// The file read is the one that was checked: a pipe put at the name while the reader looks at it is
// never opened to wait for a writer (which held the reader for ever). The name is given the pipe
// and the file in turn while the reader reads it again and again; each read finds the chapters or
// nothing, at once.
TEST(AVChapterReader, APipePutAtTheNameMeanwhileIsNeverWaitedOn) {
    auto file = AVChapterWriter::addChapters(AVChapterWriter::emptyAudioMovie(60), {{0, 30, "A", "", {}}, {30, 30, "B", "", {}}});
    ASSERT_TRUE(file);
    TemporaryDirectory dir;
    const std::string path = dir.pathFor("show.m4a"), show = dir.pathFor("show"), pipe = dir.pathFor("pipe"), next = dir.pathFor("next");
    std::ofstream(show, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::link(show.c_str(), path.c_str()), 0);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (bool toPipe = true; !done; toPipe = !toPipe) {
            ::unlink(next.c_str());
            if (::link(toPipe ? pipe.c_str() : show.c_str(), next.c_str()) == 0) ::rename(next.c_str(), path.c_str());
        }
    });
    auto reads = std::async(std::launch::async, [&] {
        size_t found = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < until; ++i) {
            const size_t chapters = AVChapterReader::readURL("file://" + path).groups.size();
            if (chapters != 0 && chapters != 2) return std::string("read ") + std::to_string(chapters) + " chapters";
            found += chapters != 0;
        }
        return std::string("found them ") + (found ? "sometimes" : "never");
    });
    const bool answered = reads.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    done = true;
    swapper.join();
    // A reader held in open() by the pipe is let go by a writer that comes and goes.
    while (reads.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(answered) << "a read waited for the pipe";
    EXPECT_EQ(reads.get(), "found them sometimes");
}

// Subtitle tracks are read apart from the chapters: each language's lines with their times, the
// gaps between them left out.
TEST(AVChapterReader, ReadsSubtitleTracksBesideTheChapters) {
    auto file = AVChapterWriter::addChapters(AVChapterWriter::emptyAudioMovie(60), {{0, 30, "A", "", {}}, {30, 30, "B", "", {}}});
    ASSERT_TRUE(file);
    file = AVChapterWriter::addSubtitles(*file, {{1, 2, "Bonjour", "", {}}, {5, 2.5, "Au revoir", "", {}}}, "fra");
    ASSERT_TRUE(file);
    file = AVChapterWriter::addSubtitles(*file, {{2, 3, "Hello", "", {}}}, "eng");
    ASSERT_TRUE(file);
    const auto result = AVChapterReader::readData(file->data(), file->size());
    EXPECT_EQ(result.groups.size(), 2u);
    ASSERT_EQ(result.subtitles.size(), 2u);
    EXPECT_EQ(result.subtitles[0].locale, "fr");
    EXPECT_EQ(result.subtitles[1].locale, "en");
    EXPECT_NE(result.subtitles[0].trackID, result.subtitles[1].trackID);
    const auto& french = result.subtitles[0].cues;
    ASSERT_EQ(french.size(), 2u);
    EXPECT_EQ(chapterTitle(french[1]), "Au revoir");
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(french[1].timeRange.start), 5);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(french[1].timeRange.duration), 2.5);
    ASSERT_EQ(result.subtitles[1].cues.size(), 1u);
    EXPECT_EQ(chapterTitle(result.subtitles[1].cues[0]), "Hello");
}

// Titles in two languages, each in a chapter track of its own; the pictures begin with the second
// chapter, the picture track starting late through an empty edit.
TEST(AVChapterReader, ReadsEveryLanguageAndPlacesPicturesByTheirEditList) {
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    auto file = AVChapterWriter::addChapters(AVChapterWriter::emptyAudioMovie(90),
                                             {{0, 30, "Opening", "", {}}, {30, 30, "Middle", "", jpeg}, {60, 30, "End", "", jpeg}}, "eng");
    ASSERT_TRUE(file);
    file = AVChapterWriter::addChapters(*file, {{0, 30, "Ouverture", "", {}}, {30, 30, "Milieu", "", {}}, {60, 30, "Fin", "", {}}}, "fra");
    ASSERT_TRUE(file);
    const auto result = AVChapterReader::readData(file->data(), file->size());
    EXPECT_EQ(result.locales, (std::vector<std::string>{"en", "fr"}));
    ASSERT_EQ(result.groups.size(), 6u);
    struct Expected {
        size_t group;
        const char* title;
        const char* locale;
        double start;
        bool picture;
    };
    const Expected table[] = {{0, "Opening", "en", 0, false}, {1, "Middle", "en", 30, true}, {2, "End", "en", 60, true},
                              {3, "Ouverture", "fr", 0, false}, {4, "Milieu", "fr", 30, true}, {5, "Fin", "fr", 60, true}};
    for (const auto& e : table) {
        SCOPED_TRACE(e.title);
        const auto& group = result.groups[e.group];
        EXPECT_EQ(chapterTitle(group), e.title);
        EXPECT_EQ(group.items[0]->locale, e.locale);
        EXPECT_DOUBLE_EQ(CMTimeGetSeconds(group.timeRange.start), e.start);
        ASSERT_EQ(group.items.size(), e.picture ? 2u : 1u);
        if (e.picture) {
            EXPECT_DOUBLE_EQ(CMTimeGetSeconds(group.items[1]->time), e.start);
        }
    }
}

TEST(AVChapterReader, FallsBackToTheChapterListAndEndsTheLastAtTheMovie) {
    auto file = AVChapterWriter::addChapterList(AVChapterWriter::emptyAudioMovie(90), {{0, "One"}, {30.5, "Two"}});
    ASSERT_TRUE(file);
    const auto result = AVChapterReader::readData(file->data(), file->size());
    ASSERT_EQ(result.groups.size(), 2u);
    EXPECT_EQ(chapterTitle(result.groups[1]), "Two");
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(result.groups[1].timeRange.start), 30.5);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeRangeGetEnd(result.groups[1].timeRange)), 90);
}

TEST(AVChapterReader, HostileFilesGiveNothingOrWhatIsThere) {
    auto file = *AVChapterWriter::addChapters(AVChapterWriter::emptyAudioMovie(60), {{0, 30, "A", "", {}}, {30, 30, "B", "", {}}});
    // Every truncation reads without fault; nothing past the end is invented.
    for (size_t cut = 0; cut < file.size(); cut += 7) {
        const auto result = AVChapterReader::readData(file.data(), cut);
        EXPECT_LE(result.groups.size(), 2u);
    }
    // A box claiming more than the file, and a sample table claiming millions of entries.
    std::vector<uint8_t> lying = {0, 0, 0, 16, 'm', 'o', 'o', 'v', 0xff, 0xff, 0xff, 0xff, 't', 'r', 'a', 'k'};
    EXPECT_TRUE(AVChapterReader::readData(lying.data(), lying.size()).groups.empty());
    auto huge = file;
    for (size_t i = 0; i + 12 < huge.size(); ++i)
        if (std::equal(huge.begin() + static_cast<long>(i), huge.begin() + static_cast<long>(i) + 4, "stsz")) {
            huge[i + 12] = 0x7f;  // the sample count
        }
    const auto bounded = AVChapterReader::readData(huge.data(), huge.size());
    EXPECT_LE(bounded.groups.size(), AVChapterReader::kMaxChapters);
}

}  // namespace
