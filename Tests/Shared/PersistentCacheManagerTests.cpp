/*
 * Exercises a disk cache that keeps one file per key in a URLCache folder, a last-used date for
 * each file, and archived arrays in an Archive folder beside it. The tests go through a
 * PersistentCacheManager, age files by moving a fake clock, and look into the folders directly to
 * see what is really there. Dates are held in memory until saveAndFinish writes them, and a new
 * manager on the same folder reads them back, which is how a relaunch is imitated.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CommonCrypto/CommonDigest.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSKeyedArchiver.h"
#include "PersistentCacheManager.h"
#include "Support/TemporaryDirectory.h"

namespace {

constexpr double kStart = 800000000;  // seconds since 2001: 2026-05-09

// The length comes from the view, so a literal passed here ends at its first zero byte. Contents
// with a zero in them are given as Value::Data instead.
Value::Data bytes(std::string_view text) { return Value::Data(text.begin(), text.end()); }

// Works out the expected file name apart from the cache, so that a wrong name in md5Hash cannot
// confirm itself.
std::string upperMD5(std::string_view text) {
    unsigned char digest[16];
    CC_MD5(text.data(), static_cast<CC_LONG>(text.size()), digest);
    std::string hex;
    // Room for two digits and the closing zero. The format pads, so a byte of 10 becomes 0A and a
    // name has 32 characters in all cases.
    char byte[3];
    for (unsigned char b : digest) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        hex += byte;
    }
    return hex;
}

// Writes behind the cache's back, so the cache has no date for the file. The stream closes on
// return, and the contents are then complete for the next reader.
void writeFile(const std::string& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// A cache in a temporary folder with a clock the test moves.
class PersistentCacheTest : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        now_ = kStart;
        // The closure holds this fixture, so the clock must be removed in TearDown before the
        // fixture is destroyed.
        NSDate::setClock([this] { return now_.load(); });
    }
    void TearDown() override {
        NSDate::setClock(nullptr);
        // Undoes the bundle folder that one of the tests sets, since that path is shared by the
        // whole process.
        NSBundle::setMainBundlePath("");
    }

    std::string caches() const { return pathFor("caches"); }
    // An existing folder is left as it is, so a second call opens the same files with a new
    // manager and stands for a relaunch.
    std::shared_ptr<PersistentCacheManager> makeManager() {
        std::filesystem::create_directories(caches());
        return std::make_shared<PersistentCacheManager>(caches());
    }
    std::string cacheFile(std::string_view key) const {
        // Dereferences the digest without a check, so the key has to be valid UTF-8.
        return caches() + "/URLCache/" + *PersistentCacheManager::md5Hash(key);
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    // The load and the store are two steps, so only one thread may move the clock at a time; other
    // threads may read it meanwhile.
    void advance(double seconds) { now_ = now_.load() + seconds; }

    // Free space as a quota over the cache folder: what the files in it leave of `quota` bytes.
    static PersistentCacheManager::FreeSpaceProvider quota(uint64_t bytes) {
        return [bytes](const std::string& dataPath) -> std::optional<uint64_t> {
            uint64_t used = 0;
            // The folder is measured again on every call, so each file the cache deletes raises
            // the free space it sees next.
            for (const auto& entry : std::filesystem::directory_iterator(dataPath)) used += entry.file_size();
            // The comparison keeps the unsigned subtraction from wrapping: with a quota of 1000,
            // 700 bytes used leave 300, and 1200 used leave 0.
            return used >= bytes ? 0 : bytes - used;
        };
    }

    std::atomic<double> now_{kStart};
};

TEST_F(PersistentCacheTest, AWrittenFeedIsFreshForFiveMinutes) {
    auto cache = makeManager();
    ASSERT_TRUE(cache->forceCacheOfData_forURLString(bytes("{\"id\":\"20001\"}"), "20001_movie.json"));
    EXPECT_TRUE(cache->hasUpToDateCachedFile("20001_movie.json"));
    EXPECT_EQ(cache->cachedStringForURLString("20001_movie.json"), "{\"id\":\"20001\"}");

    advance(299);
    EXPECT_TRUE(cache->hasUpToDateCachedFile("20001_movie.json"));
    // At exactly 300 seconds the file is no longer fresh. It is not deleted for that, and its text
    // can still be read.
    advance(1);
    EXPECT_FALSE(cache->hasUpToDateCachedFile("20001_movie.json"));
    EXPECT_EQ(cache->cachedStringForURLString("20001_movie.json"), "{\"id\":\"20001\"}");

    // A plain write keeps an existing file; a forced one replaces it and is fresh again.
    EXPECT_FALSE(cache->cacheData_forURLString(bytes("other"), "20001_movie.json"));
    EXPECT_TRUE(cache->forceCacheOfData_forURLString(bytes("newer"), "20001_movie.json"));
    EXPECT_TRUE(cache->hasUpToDateCachedFile("20001_movie.json"));
    EXPECT_EQ(cache->cachedStringForURLString("20001_movie.json"), "newer");

    // Absent data is an empty file; a key never written has nothing.
    EXPECT_TRUE(cache->cacheData_forURLString(std::nullopt, "empty"));
    // An empty file reads as an empty string and a missing one as nullopt, so callers can tell the
    // two apart.
    EXPECT_EQ(cache->cachedStringForURLString("empty"), "");
    EXPECT_FALSE(cache->hasUpToDateCachedFile("never"));
    EXPECT_EQ(cache->cachedStringForURLString("never"), std::nullopt);
    EXPECT_EQ(cache->cachedDataForURLString("never"), std::nullopt);
}

TEST_F(PersistentCacheTest, FilesAreNamedByTheUpperCaseDigestOfTheKey) {
    auto cache = makeManager();
    struct Case {
        std::string key;
        std::optional<std::string> name;
    };
    // The lengths given to std::string keep the zero bytes in the keys; a plain literal would be
    // cut before the cache ever saw them. The 0xE9 in the last key opens a multi-byte UTF-8
    // sequence that is never completed, so there is no digest at all.
    const Case cases[] = {
        {"20001_movie.json", upperMD5("20001_movie.json")},
        {"20001_MOVIE.json", upperMD5("20001_MOVIE.json")},
        {"http://h/trailers/a/b/gallery/data.json", upperMD5("http://h/trailers/a/b/gallery/data.json")},
        {std::string("abc\0def", 7), upperMD5("abc")},  // bytes after a zero never count
        {"", "D41D8CD98F00B204E9800998ECF8427E"},  // the digest of no bytes
        {std::string("\0abc", 4), "D41D8CD98F00B204E9800998ECF8427E"},
        {"caf\xe9", std::nullopt},  // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(PersistentCacheManager::md5Hash(c.key), c.name);
    }
    EXPECT_NE(*PersistentCacheManager::md5Hash("a"), *PersistentCacheManager::md5Hash("A"));

    // Keys that differ only in case get digests with different digits, so their files stay apart
    // even on a volume that ignores case.
    cache->forceCacheOfData_forURLString(bytes("lower"), "key");
    cache->forceCacheOfData_forURLString(bytes("upper"), "KEY");
    EXPECT_EQ(cache->cachedStringForURLString("key"), "lower");
    EXPECT_EQ(cache->cachedStringForURLString("KEY"), "upper");
    EXPECT_TRUE(exists(caches() + "/URLCache/" + upperMD5("KEY")));
    // The empty key is an ordinary key: it has a digest and so a file of its own.
    EXPECT_TRUE(cache->forceCacheOfData_forURLString(bytes("empty key"), ""));
    EXPECT_EQ(cache->cachedStringForURLString(""), "empty key");
    EXPECT_TRUE(exists(caches() + "/URLCache/D41D8CD98F00B204E9800998ECF8427E"));
}

TEST_F(PersistentCacheTest, OnlyBodiesWithASuccessStatusAreKept) {
    auto cache = makeManager();
    struct Case {
        const char* label;
        WebServicesResponse response;
        bool kept;
    };
    // A response needs both a success status and a text body. The 404 has a body but the wrong
    // status, and the last case has status 200 but no text; neither leaves a file.
    const Case cases[] = {
        {"ok", {"[1]", 200}, true},
        {"not found page", {"<html>not found</html>", 404}, false},
        {"server error", {"", 503}, false},
        {"no answer", {std::nullopt, 0}, false},
        {"not text", {std::nullopt, 200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cache->forceCacheOfResponse_forURLString(c.response, c.label), c.kept);
        EXPECT_EQ(exists(cacheFile(c.label)), c.kept);
    }
    // An error answer does not replace a good file either.
    ASSERT_TRUE(cache->forceCacheOfResponse_forURLString({"[\"good\"]", 200}, "feed"));
    EXPECT_FALSE(cache->forceCacheOfResponse_forURLString({"<html>oops</html>", 500}, "feed"));
    EXPECT_EQ(cache->cachedStringForURLString("feed"), "[\"good\"]");
}

TEST_F(PersistentCacheTest, WritesMakeRoomLeastRecentlyUsedFirst) {
    auto cache = makeManager();
    const std::string hundred(100, 'x');
    for (const char* key : {"first", "second", "third"}) {
        ASSERT_TRUE(cache->forceCacheOfData_forURLString(bytes(hundred), key));
        // Spaces the last-used dates 10 seconds apart, so the order of removal is settled and not
        // left to a tie.
        advance(10);
    }
    ASSERT_TRUE(cache->cachedDataForURLString("first"));  // now the most recently used
    // Saves the dates now so that their file exists and its size can be counted into the quota
    // below.
    ASSERT_TRUE(cache->saveAndFinish());
    const uint64_t datesFile = std::filesystem::file_size(cache->accessDatesPath());

    // 350 bytes free; a 10-byte write wants more than 500.
    cache->setFreeSpaceProvider(quota(300 + datesFile + 350));
    // The three files and the dates file leave 350 bytes free. Removing "second" gives 450, which
    // is still not enough; removing "third" gives 550, which is over 500, so the purge stops
    // before "first", saved by its recent read.
    EXPECT_TRUE(cache->forceCacheOfData_forURLString(bytes(std::string(10, 'n')), "new"));
    EXPECT_TRUE(exists(cacheFile("first")));
    EXPECT_FALSE(exists(cacheFile("second")));
    EXPECT_FALSE(exists(cacheFile("third")));
    EXPECT_TRUE(exists(cacheFile("new")));
    EXPECT_TRUE(exists(cache->accessDatesPath()));  // never purged
    // A purged file takes its date along; otherwise the dates would name files that no longer
    // exist.
    EXPECT_EQ(cache->dateAccessedDictionary().count(*PersistentCacheManager::md5Hash("second")), 0u);

    // A full disk: everything that can go goes, the write is refused, the old file of the key stays.
    cache->setFreeSpaceProvider([](const std::string&) { return std::optional<uint64_t>(0); });
    EXPECT_FALSE(cache->forceCacheOfData_forURLString(bytes("replacement"), "new"));
    EXPECT_FALSE(cache->cacheData_forURLString(bytes("x"), "other"));
    EXPECT_FALSE(exists(cacheFile("other")));
    EXPECT_TRUE(exists(cache->accessDatesPath()));
    // Free space that cannot be read refuses too.
    cache->setFreeSpaceProvider([](const std::string&) { return std::optional<uint64_t>(); });
    // The braces pick the overload that takes a number of bytes; the call further down hands over
    // the data itself.
    EXPECT_FALSE(cache->clearCacheForData(uint64_t{1}));

    // With room again (the real volume) writes go ahead.
    cache->setFreeSpaceProvider({});
    EXPECT_TRUE(cache->clearCacheForData(bytes("small")));
    EXPECT_TRUE(cache->forceCacheOfData_forURLString(bytes("replacement"), "new"));
}

TEST_F(PersistentCacheTest, ALaunchClearsWhatAnEarlierRunUsed) {
    {
        auto cache = makeManager();
        cache->forceCacheOfData_forURLString(bytes("a"), "a");
        cache->forceCacheOfData_forURLString(bytes("b"), "b");
        // Without this save the next manager would find no dates and would take both files as used
        // at its own launch.
        ASSERT_TRUE(cache->saveAndFinish());
    }
    // Files of this run that were never recorded survive: they get the launch's time.
    writeFile(caches() + "/URLCache/" + upperMD5("unrecorded"), "u");
    advance(60);

    auto relaunched = makeManager();
    EXPECT_FALSE(exists(relaunched->accessDatesPath()));  // read, then removed until the next save
    const auto dates = relaunched->dateAccessedDictionary();
    // Only the two saved dates are known at this point. The unrecorded file gets its date during
    // the clearing pass.
    EXPECT_EQ(dates.size(), 2u);
    // The dates of a and b lie 60 seconds back, so both files go. The unrecorded file is dated to
    // this launch and stays.
    relaunched->clearOutdatedFiles();
    EXPECT_FALSE(exists(cacheFile("a")));
    EXPECT_FALSE(exists(cacheFile("b")));
    EXPECT_TRUE(exists(caches() + "/URLCache/" + upperMD5("unrecorded")));
    EXPECT_TRUE(exists(relaunched->accessDatesPath()));  // saved again after removing

    // Without saved dates every file on disk counts as used at launch, and the launch passes keep it.
    std::filesystem::remove(relaunched->accessDatesPath());
    relaunched.reset();
    advance(60);
    auto fresh = makeManager();
    // One file is left on disk, and with no saved dates to read it is entered with the launch's
    // time.
    EXPECT_EQ(fresh->dateAccessedDictionary().size(), 1u);
    fresh->clearOutdatedFiles();
    fresh->clearOutdatedFiles();
    EXPECT_TRUE(exists(caches() + "/URLCache/" + upperMD5("unrecorded")));
    // Two seconds are enough for the launch date to count as old. The pass therefore suits the
    // moment of launch; later in a run it would also take files that have merely been idle for a
    // moment.
    advance(2);
    fresh->clearOutdatedFiles();
    EXPECT_FALSE(exists(caches() + "/URLCache/" + upperMD5("unrecorded")));
}

TEST_F(PersistentCacheTest, DatesFollowTheFilesOnDisk) {
    auto cache = makeManager();
    cache->forceCacheOfData_forURLString(bytes("a"), "a");
    cache->forceCacheOfData_forURLString(bytes("b"), "b");
    std::filesystem::remove(cacheFile("a"));
    writeFile(caches() + "/URLCache/" + upperMD5("c"), "c");
    writeFile(caches() + "/URLCache/stray.tmp", "not a cache file");
    advance(5);
    // Brings dates and folder into line: a loses its date because its file is gone, c gains one of
    // the present moment, and b keeps the date of its writing. The stray file is given none, which
    // leaves two.
    cache->syncDateAccessedDictionaryWithExistingFiles();
    const auto dates = cache->dateAccessedDictionary();
    EXPECT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates.at(upperMD5("b")), NSDate::dateWithTimeIntervalSinceReferenceDate(kStart));
    EXPECT_EQ(dates.at(upperMD5("c")), NSDate::date());

    // Removal goes by file name, takes the date along, and never reaches outside the folder.
    EXPECT_TRUE(cache->removeCachedDataForHashedString(upperMD5("b")));
    EXPECT_EQ(cache->dateAccessedDictionary().count(upperMD5("b")), 0u);
    // The second removal reports false because there is no longer a file to remove.
    EXPECT_FALSE(cache->removeCachedDataForHashedString(upperMD5("b")));
    EXPECT_FALSE(cache->removeCachedDataForHashedString("../Archive"));
    // Saving first makes sure that the dates file exists, so the refusal below has something to
    // protect.
    cache->saveAndFinish();
    EXPECT_FALSE(
        cache->removeCachedDataForHashedString(*PersistentCacheManager::md5Hash("ImageDateAccessedDictionary")));
    EXPECT_TRUE(exists(cache->accessDatesPath()));
}

TEST_F(PersistentCacheTest, DamagedFilesReadAsNothing) {
    {
        auto cache = makeManager();
        cache->forceCacheOfData_forURLString(bytes("kept"), "kept");
        cache->saveAndFinish();
        writeFile(cache->accessDatesPath(), "this is no property list");
    }
    advance(60);
    // Unreadable dates are dropped; the files on disk then count as just used and stay.
    auto cache = makeManager();
    // The unreadable file is removed at launch just as a good one would be, so the damage is not
    // met again next time.
    EXPECT_FALSE(exists(cache->accessDatesPath()));
    cache->clearOutdatedFiles();
    EXPECT_EQ(cache->cachedStringForURLString("kept"), "kept");

    // A cache file that is not UTF-8 has no text, but its bytes still read.
    cache->forceCacheOfData_forURLString(Value::Data{0xff, 0xfe, 0x00}, "binary");
    // Text, bytes and image are separate readings of one file: the bytes come back unchanged while
    // the other two report nothing.
    EXPECT_EQ(cache->cachedStringForURLString("binary"), std::nullopt);
    EXPECT_EQ(cache->cachedDataForURLString("binary"), (Value::Data{0xff, 0xfe, 0x00}));
    EXPECT_EQ(cache->cachedImageForURLString("binary"), nullptr);

    struct Case {
        const char* label;
        std::string contents;
    };
    const Case cases[] = {
        {"garbage", "not an archive at all"},
        {"truncated",
         [] {
             // Half of a real archive starts out correctly and then breaks off, which gets further
             // into the reader than plain garbage does.
             Value::Data archive = NSKeyedArchiver::archivedDataWithRootObject(Value::array({"a", "b"}));
             return std::string(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2));
         }()},
        {"not an array",
         [] {
             // This archive is intact but its root is a string, so the reader has to check the
             // type of what it unpacked.
             Value::Data archive = NSKeyedArchiver::archivedDataWithRootObject(Value("just a string"));
             return std::string(archive.begin(), archive.end());
         }()},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(cache->archivePath() + "/" + c.label, c.contents);
        // Existence only tells that there is a file. A caller still has to expect a null value
        // from the read that follows.
        EXPECT_TRUE(cache->archivedArrayExistsInFile(c.label));
        EXPECT_TRUE(cache->archivedArrayForFilename(c.label).isNull());
    }
}

TEST_F(PersistentCacheTest, ArchivesHoldTheLastArrayWritten) {
    auto cache = makeManager();
    EXPECT_FALSE(cache->archivedArrayExistsInFile("Thumbnail.archive"));
    EXPECT_TRUE(cache->archivedArrayForFilename("Thumbnail.archive").isNull());
    ASSERT_TRUE(cache->archiveArray_intoFile(Value::array({"one", 2, true}), "Thumbnail.archive"));
    // The second list replaces the first as a whole; nothing is appended.
    ASSERT_TRUE(cache->archiveArray_intoFile(Value::array({"second"}), "Thumbnail.archive"));
    EXPECT_TRUE(cache->archivedArrayExistsInFile("Thumbnail.archive"));
    EXPECT_EQ(cache->archivedArrayForFilename("Thumbnail.archive"), Value::array({"second"}));
    EXPECT_EQ(std::filesystem::path(cache->archivePath()).filename(), "Archive");

    // A list that cannot be archived leaves no stale list behind; names stay inside the folder.
    struct NotCodable : NSObject {};
    EXPECT_FALSE(
        cache->archiveArray_intoFile(Value::array({Value(std::make_shared<NotCodable>())}), "Thumbnail.archive"));
    EXPECT_FALSE(cache->archivedArrayExistsInFile("Thumbnail.archive"));
    // A name that climbs out of the folder is refused, and the check below confirms that nothing
    // was written beside it.
    EXPECT_FALSE(cache->archiveArray_intoFile(Value::array({"x"}), "../escape.archive"));
    EXPECT_FALSE(exists(caches() + "/escape.archive"));
}

TEST_F(PersistentCacheTest, AnUnchangedListLeavesItsArchiveAlone) {
    auto cache = makeManager();
    const std::string path = cache->archivePath() + "/Thumbnail.archive";
    // A replaced file is a new one (written beside it and renamed over it): its inode tells.
    const auto inode = [&path] {
        struct stat status {};
        // A missing file counts as inode 0, which the assertion on the first write rules out, so
        // two missing files cannot pass for an unchanged one.
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const Value list = Value::array({"one", 2, true});
    ASSERT_TRUE(cache->archiveArray_intoFile(list, "Thumbnail.archive"));
    const auto written = inode();
    ASSERT_NE(written, 0u);
    // The list is built anew with the same contents, so leaving the file alone must rest on
    // comparing contents and not on meeting the same object.
    ASSERT_TRUE(cache->archiveArray_intoFile(Value::array({"one", 2, true}), "Thumbnail.archive"));
    EXPECT_EQ(inode(), written) << "the same list, made again, rewrote its archive";

    ASSERT_TRUE(cache->archiveArray_intoFile(Value::array({"one", 3, true}), "Thumbnail.archive"));
    // The old file still holds its inode while the new one is written, so the new file cannot be
    // given the same number.
    EXPECT_NE(inode(), written);
    EXPECT_EQ(cache->archivedArrayForFilename("Thumbnail.archive"), Value::array({"one", 3, true}));

    // A file changed since it was written is replaced, even for the list it held.
    const auto archived = NSKeyedArchiver::archivedDataWithRootObject(list);
    ASSERT_FALSE(archived.empty());
    std::string oneByteOff(archived.begin(), archived.end());
    // Flips a single bit and keeps the length, so comparing sizes alone would miss it. The other
    // two variants are one byte shorter and one byte longer.
    oneByteOff[oneByteOff.size() / 2] ^= 0x20;
    const std::string cutShort(archived.begin(), archived.end() - 1);
    std::string longer(archived.begin(), archived.end());
    longer += '\n';
    // The as_const calls make all three pointers the same type, which the braced list needs in
    // order to compile.
    for (const std::string* changed : {&std::as_const(oneByteOff), &cutShort, &std::as_const(longer)}) {
        // The temporary stream is closed at the end of this statement, so the damaged contents are
        // on disk before the cache looks at them.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *changed;
        ASSERT_TRUE(cache->archiveArray_intoFile(list, "Thumbnail.archive"));
        EXPECT_EQ(cache->archivedArrayForFilename("Thumbnail.archive"), list) << changed->size();
    }
    // With the file gone the list must be written again, even though it is the very list the cache
    // wrote last.
    std::filesystem::remove(path);
    ASSERT_TRUE(cache->archiveArray_intoFile(list, "Thumbnail.archive"));
    EXPECT_EQ(cache->archivedArrayForFilename("Thumbnail.archive"), list);
}

TEST_F(PersistentCacheTest, ABundledResourceStandsInForTheCachedCopy) {
    const std::string resources = pathFor("resources");
    std::filesystem::create_directories(resources);
    writeFile(resources + "/genres-lite.json", "[\"bundled\"]");
    writeFile(resources + "/three.part.name", "bundled");
    NSBundle::setMainBundlePath(resources);

    auto cache = makeManager();
    const std::string key = "http://127.0.0.1:8642/iosdata/v2/trailers/genres-lite.json";
    cache->forceCacheOfData_forURLString(bytes("[\"downloaded\"]"), key);
    // The bundle is asked by the last component of the key, so the full address and the bare name
    // below both lead to the bundled file, ahead of the downloaded copy.
    EXPECT_EQ(cache->cachedDataForURLString(key), bytes("[\"bundled\"]"));
    EXPECT_EQ(cache->cachedDataForURLString("genres-lite.json"), bytes("[\"bundled\"]"));
    EXPECT_EQ(cache->cachedStringForURLString(key), "[\"downloaded\"]");  // the text reader never asks the bundle

    // Only a last component of exactly two parts asks the bundle.
    cache->forceCacheOfData_forURLString(bytes("downloaded"), "three.part.name");
    // Three parts skip the bundle although a file of that very name lies in it, so the downloaded
    // bytes come back.
    EXPECT_EQ(cache->cachedDataForURLString("three.part.name"), bytes("downloaded"));

    // Reading the cached copy counts as using it.
    advance(30);
    cache->forceCacheOfData_forURLString(bytes("x"), "plain");
    advance(30);
    ASSERT_TRUE(cache->cachedDataForURLString("plain"));
    // The file was written at 30 seconds and read at 60, and its date is now that of the read. The
    // key has no extension, so the cached copy was what answered.
    EXPECT_EQ(cache->dateAccessedDictionary().at(upperMD5("plain")), NSDate::date());
}

TEST_F(PersistentCacheTest, ConcurrentUseKeepsFilesAndDatesTogether) {
    auto cache = makeManager();
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    // Six threads take 40 steps each over 12 shared keys. The factor 7 staggers where they begin:
    // at step 0, thread 1 plainly writes key7 while thread 2 reads key2, so different operations
    // meet on the same keys.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const std::string key = "key" + std::to_string((t * 7 + i) % 12);
                switch ((t + i) % 5) {
                    case 0:
                        cache->forceCacheOfData_forURLString(bytes(key), key);
                        break;
                    case 1:
                        cache->cacheData_forURLString(bytes(key), key);
                        break;
                    case 2: {
                        auto read = cache->cachedDataForURLString(key);
                        // The contents written for a key are the key's own text, so a complete
                        // read must equal it whichever thread wrote last. Finding nothing is fine,
                        // since the key may not have been written yet.
                        if (read && *read != bytes(key)) failed = true;  // never a mixture of two writes
                        break;
                    }
                    case 3:
                        cache->syncDateAccessedDictionaryWithExistingFiles();
                        break;
                    default:
                        cache->saveAndFinish();
                        break;
                }
            }
        });
    }
    // All threads have to finish before the flag and the folder are judged; they also use locals
    // of this test by reference.
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(failed.load());
    // One last pass with no other thread at work lines the dates up with the folder, after which
    // each dated name must have its file.
    cache->syncDateAccessedDictionaryWithExistingFiles();
    for (const auto& [name, date] : cache->dateAccessedDictionary()) {
        EXPECT_TRUE(exists(caches() + "/URLCache/" + name)) << name;
    }
}

TEST_F(PersistentCacheTest, TheSharedCacheLivesInTheApplicationsCachesDirectory) {
    auto shared = PersistentCacheManager::sharedInstance();
    EXPECT_EQ(shared, PersistentCacheManager::sharedInstance());
    // URLCache and Archive lie side by side, so archived lists are not found among the cached
    // files.
    EXPECT_EQ(shared->dataPath(), pathFor("cache/moviebrowser/URLCache"));
    EXPECT_EQ(shared->archivePath(), pathFor("cache/moviebrowser/Archive"));
    EXPECT_TRUE(shared->forceCacheOfData_forURLString(bytes("x"), "k"));
    EXPECT_EQ(shared->cachedStringForURLString("k"), "x");
}

}  // namespace
