/*
 * Exercises a cache that keeps keyed byte blobs and images in one SQLite file, and the manager
 * that shares open caches by path and trims cache files in a directory. The fixture fixes one file
 * path per test, so a second open() works on what the first left on disk once its last reference
 * was dropped. Some tests prepare or inspect that file with a database handle of their own while
 * no cache is open on it. Time is moved by hand: a replaced date clock sets the age of rows, and
 * advancing the monotonic clock makes the scan timer due on the main loop.
 */
#include "Cache/QVPersistentCache.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Cache/QVPersistentCacheManager.h"
#include "Database/QVDatabaseHandle.h"
#include "CoreGraphics/CGContext.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSUserDefaults.h"
#include "Support/FailingFileCalls.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"

namespace {

// With the default fill, bytesOf(3) has the same content as the literal x'070707' in the
// hand-written rows further down.
Value::Data bytesOf(size_t size, uint8_t fill = 7) { return Value::Data(size, fill); }

// Opaque red gives the image test a channel value it can check after conversion; a bytesPerRow of
// 0 leaves the row length to the context.
CGImageRef solidCGImage(size_t width, size_t height) {
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextSetRGBFillColor(context, 1, 0, 0, 1);
    CGContextFillRect(context, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    return CGBitmapContextCreateImage(context);
}

class QVPersistentCacheTest : public TemporaryDirectoryTest {
protected:
    std::string cachePath() const { return pathFor("items.cache"); }
    // The caller gets the reference that keeps the file open, so a bare open() statement opens and
    // closes the cache at once. Tests that look at the file afterwards depend on that.
    std::shared_ptr<QVPersistentCache> open(uint64_t maxSize = 0) {
        return QVPersistentCache::initWithPath_maxSize(cachePath(), maxSize);
    }
    // The timer test installs a lambda that refers to a local variable of its own. Dropping it
    // here, which also happens after a failed assertion, keeps later tests from calling it once
    // that variable is gone.
    void TearDown() override { NSDate::setClock(nullptr); }
};

TEST_F(QVPersistentCacheTest, StoresReadsAndCountsItemsAcrossReopening) {
    {
        auto cache = open();
        EXPECT_EQ(cache->version(), 2);
        EXPECT_FALSE(cache->hasItemForKey("a"));
        // A missing key reports the largest signed 32-bit value, not 0, so a caller must not add
        // up or allocate this size before knowing that the key exists.
        EXPECT_EQ(cache->resourceSizeForKey("a"), 2147483647u);
        ASSERT_TRUE(cache->insertData_forKey_mimeType(bytesOf(100), "a", "text/plain"));
        // A key seen absent becomes visible once inserted.
        EXPECT_TRUE(cache->hasItemForKey("a"));
        // The fill differs from that of "a", so a read that returned the wrong row would not
        // compare equal even if the sizes did.
        ASSERT_TRUE(cache->insertData_forKey_mimeType(bytesOf(50, 9), "b", "application/octet-stream"));
        EXPECT_EQ(cache->dataForKey("a"), Value(bytesOf(100)));
        EXPECT_EQ(cache->dataForKey_mimeType("b", "application/octet-stream"), Value(bytesOf(50, 9)));
        // A type the key does not have answers nothing but does not hide the key.
        EXPECT_EQ(cache->dataForKey_mimeType("a", "image/png"), std::nullopt);
        EXPECT_TRUE(cache->hasItemForKey("a"));
        EXPECT_EQ(cache->resourceSizeForKey("b"), 50u);
        EXPECT_EQ(cache->cacheSize(), 150u);
        const auto keys = cache->allKeys();
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->size(), 2u);
        EXPECT_EQ(cache->itemsForMimeType("text/plain").size(), 1u);
        const auto metadata = cache->metadataForKey("b");
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->get("resourceSize")->integerValue(), 50);
    }
    // The first cache was closed at the end of its block, so the 150 bytes (100 + 50) now come
    // from the file.
    auto cache = open();
    EXPECT_EQ(cache->cacheSize(), 150u);
    EXPECT_EQ(cache->dataForKey("b"), Value(bytesOf(50, 9)));
    cache->clear();
    EXPECT_EQ(cache->cacheSize(), 0u);
    // An empty cache answers with no list at all, not with an empty list; callers have to test the
    // optional before using it.
    EXPECT_EQ(cache->allKeys(), std::nullopt);
}

// Run by the test below in a process of its own: inserts into the cache at MB_ITEM_CACHE_CHILD_FILE
// and ends without closing it, as a program that is killed or exits at once does.
TEST(ItemCacheProcess, InserterWhenStartedByTheNeverClosedTest) {
    const char* path = std::getenv("MB_ITEM_CACHE_CHILD_FILE");
    if (!path) GTEST_SKIP() << "only runs as the child of ATotalLeftBehindByAProcessThatNeverClosedIsCountedAgain";
    auto cache = QVPersistentCache::initWithPath_maxSize(path, 0);
    cache->deleteItemForKey("a");  // stores the total: the inserts after it leave it behind
    const bool inserted = cache->insertData_forKey_mimeType(bytesOf(300), "b", "text/plain") &&
                          cache->insertData_forKey_mimeType(bytesOf(20), "c", "text/plain");
    // _Exit runs no destructors, which is what leaves the cache unclosed, but it does not flush
    // stdio either. Without this call, buffered test output would be lost.
    std::fflush(nullptr);
    // The exit status is how the parent learns whether both rows were stored.
    std::_Exit(inserted ? 0 : 1);
}

// The total is stored at close, not at every insert: a file whose last writer never closed it has
// its total counted again from the rows, and a closed one keeps its stored total.
TEST_F(QVPersistentCacheTest, ATotalLeftBehindByAProcessThatNeverClosedIsCountedAgain) {
    {
        auto cache = open();
        ASSERT_TRUE(cache->insertData_forKey_mimeType(bytesOf(100), "a", "text/plain"));
        ASSERT_TRUE(cache->insertData_forKey_mimeType(bytesOf(7), "d", "text/plain"));
    }
    // This open is closed again within the statement, so the child starts from a properly closed
    // file whose stored total is 107.
    EXPECT_EQ(open()->cacheSize(), 107u);
    TestChildProcess child("ItemCacheProcess.InserterWhenStartedByTheNeverClosedTest",
                           {"MB_ITEM_CACHE_CHILD_FILE=" + cachePath()});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.wait(), 0);
    {
        auto cache = open();
        // The child removed the 100 bytes of "a" and stored the total 7, then added 300 and 20.
        // Trusting the stored value would give 7; counting the rows gives 7 + 300 + 20 = 327.
        EXPECT_EQ(cache->cacheSize(), 327u);
        EXPECT_TRUE(cache->hasItemForKey("c"));
    }
    // The previous block closed the cache normally, so this open must arrive at the same total
    // without another crash in between.
    EXPECT_EQ(open()->cacheSize(), 327u);
}

// The total's admin row is written at the total's first change: a cache opened and closed unchanged
// leaves none, a cache that stored something keeps its total there.
TEST_F(QVPersistentCacheTest, TheTotalsRowAppearsAtTheFirstChange) {
    // Reads the admin table through a separate handle, and returns each matching row, so a total
    // written twice would show as two elements and fail the comparison.
    auto storedTotals = [&] {
        auto db = QVDatabaseHandle::initWithPath(cachePath());
        std::vector<int64_t> totals;
        for (const auto& row : db->arrayForQuery_arguments_rawRows("select intValue from admin where key = ?", {Value("cacheSize")}, true))
            totals.push_back(row.at(0).integerValue());
        return totals;
    };
    open();
    EXPECT_EQ(storedTotals(), std::vector<int64_t>{});
    ASSERT_TRUE(open()->insertData_forKey_mimeType(bytesOf(40), "a", "text/plain"));
    EXPECT_EQ(storedTotals(), std::vector<int64_t>{40});
}

// Two inserts under one key must both be accounted for when it is deleted: with 100 and 300 held
// for "dup" and 40 for "other", the total has to drop from 440 to 40, not by the size of a single
// row.
TEST_F(QVPersistentCacheTest, DeletingAKeySubtractsEveryRemovedRow) {
    auto cache = open();
    cache->insertData_forKey_mimeType(bytesOf(100), "dup", "x");
    cache->insertData_forKey_mimeType(bytesOf(300), "dup", "x");
    cache->insertData_forKey_mimeType(bytesOf(40), "other", "x");
    cache->deleteItemForKey("dup");
    EXPECT_EQ(cache->cacheSize(), 40u);
    EXPECT_FALSE(cache->hasItemForKey("dup"));
    // Replacing takes off the old 40 bytes and adds 10. It also changes the type from "x" to "y",
    // which the delete by type below relies on.
    cache->replaceDataForKey_withData_mimeType("other", bytesOf(10), "y");
    EXPECT_EQ(cache->cacheSize(), 10u);
    cache->deleteItemsForMimeType("y");
    EXPECT_EQ(cache->cacheSize(), 0u);
    // Deleting what is not there never wraps the total.
    cache->deleteItemForKey("other");
    // A bare % matches any key, here over a table that is already empty. The total is unsigned, so
    // subtracting too much would turn it into a huge number instead of a negative one.
    cache->deleteItemsWithKeyLike("%");
    EXPECT_EQ(cache->cacheSize(), 0u);
}

TEST_F(QVPersistentCacheTest, KeysWithLikeAndQuoteCharactersMatchOnlyThemselves) {
    auto cache = open();
    // The keys come in near pairs, so that a pattern character taken literally or not makes a
    // visible difference: an unescaped "a_" would also take "axb", and an unescaped "50%" would
    // also take "500".
    const std::vector<std::string> keys = {"50%", "50%off", "500", "a_b", "axb", "it's", "quote\"d", "back\\slash",
                                           "back\\\\slash", "x'); drop table items; --"};
    for (const auto& key : keys) ASSERT_TRUE(cache->insertData_forKey_mimeType(bytesOf(10), key, "x")) << key;
    for (const auto& key : keys) EXPECT_EQ(cache->dataForKey(key), Value(bytesOf(10))) << key;

    struct Case {
        std::string prefix;
        std::vector<std::string> removed;
    };
    const std::vector<Case> cases = {
        {"50%", {"50%", "50%off"}},
        {"a_", {"a_b"}},
        {"back\\", {"back\\slash", "back\\\\slash"}},
        {"x')", {"x'); drop table items; --"}},
    };
    // Ten keys of 10 bytes start at 100; the cases bring it to 80, 70, 50 and 40, which leaves the
    // four keys checked after the loop.
    uint64_t expected = 10 * keys.size();
    for (const auto& c : cases) {
        // Only the prefix is escaped. The % is appended afterwards so that it stays a wildcard;
        // escaping the joined string would make it match a literal percent sign.
        cache->deleteItemsWithKeyLike(QVPersistentCache::escapedLikeString(c.prefix) + "%");
        expected -= 10 * c.removed.size();
        EXPECT_EQ(cache->cacheSize(), expected) << c.prefix;
        for (const auto& key : c.removed) EXPECT_FALSE(cache->hasItemForKey(key)) << key;
    }
    for (const auto& key : {"500", "axb", "it's", "quote\"d"}) EXPECT_TRUE(cache->hasItemForKey(key)) << key;
    // The root key is matched literally: as a wildcard, % would have found one of the four
    // remaining keys. The next check shows that a root key may also match in the middle of a key.
    EXPECT_EQ(cache->largestImageKeyWithRootKey("%"), std::nullopt);
    EXPECT_EQ(cache->largestImageKeyWithRootKey("'s"), "it's");
}

TEST_F(QVPersistentCacheTest, ImagesRoundTripAsEncodedAndRawRows) {
    auto cache = open();
    const auto image = solidCGImage(10, 3);
    ASSERT_TRUE(cache->insertCGImage_forKey(image, "raw"));
    int64_t size = 0;
    float scale = -1;
    auto raw = cache->copyCGImageForKey_size_scale("raw", &size, &scale);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(CGImageGetWidth(raw), 10u);
    EXPECT_EQ(CGImageGetHeight(raw), 3u);
    // Ten pixels of two bytes need 20 bytes, and the row is padded to 32; three rows make the 96
    // bytes reported as the size. In the second byte of a pixel, the high one in little-endian
    // order, the mask 0x7C selects the five red bits.
    EXPECT_EQ(CGImageGetBytesPerRow(raw), 32u);
    EXPECT_EQ(size, 96);
    // Red survives the 5-bit channels.
    EXPECT_EQ(raw->bytes()[1] & 0x7C, 0x7C);

    // Each type doubles as the key of its image, which the root key lookup at the end of the test
    // uses. Passing nullptr for the size shows that this result is optional.
    for (const char* type : {kPNGType, kJPGType}) {
        ASSERT_TRUE(cache->insertCGImage_forKey_mimeType_scale_properties(image, type, type, 2.0f)) << type;
        auto decoded = cache->copyCGImageForKey_size_scale(type, nullptr, &scale);
        ASSERT_NE(decoded, nullptr) << type;
        EXPECT_EQ(CGImageGetWidth(decoded), 10u);
        EXPECT_EQ(scale, 2.0f);
        const auto metadata = cache->metadataForKey(type);
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->get("mimeType")->stringValue(), type);
        EXPECT_EQ(metadata->get("height")->integerValue(), 3);
    }
    // Without a scale an image is stored at 1.
    ASSERT_TRUE(cache->insertCGImage_forKey_mimeType_properties(
        image, "quality", kJPGType, Value::dictionary({{"kCGImageDestinationLossyCompressionQuality", 0.5}})));
    // The variable still holds 2 from the loop, so reading 1 proves that the call wrote it.
    ASSERT_NE(cache->copyCGImageForKey_size_scale("quality", nullptr, &scale), nullptr);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(cache->copyCGImageForKey("missing"), nullptr);
    EXPECT_EQ(cache->largestImageKeyWithRootKey("image/"), "image/png");
}

namespace {

// Lookups without the index would still return the right rows, only more slowly, so no read could
// reveal its absence. The schema table is therefore asked directly; count(*) yields one row even
// when nothing matches.
bool hasKeyIndex(const std::string& path) {
    auto db = QVDatabaseHandle::initWithPath(path);
    const auto rows = db->arrayForQuery_arguments_rawRows("select count(*) from sqlite_master where type = 'index' and name = 'items_key_index'", {}, true);
    return !rows.empty() && rows.front().at(0).integerValue() == 1;
}

// The first version's items table, without the scale column.
constexpr const char* kFirstVersionItems =
    "create table items (pk integer primary key, key text, accessDate date, width integer, height integer, bpc "
    "integer, bpp integer, bpr integer, mimeType text, resourceSize integer, resourceData blob)";

}  // namespace

// Files that must never be read as a cache, and a file whose structure the upgrade cannot take: each is
// moved aside and an empty, working cache made, with its key index, which keeps what it stores.
TEST_F(QVPersistentCacheTest, CorruptTruncatedAndForeignFilesAreSetAsideAndRecreated) {
    // A make function must leave a closed file at the given path, because the loop measures its
    // size right after the call and later compares it with the file set aside.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"garbage", [](const std::string& path) { std::ofstream(path) << std::string(10000, 'z'); }},
        {"empty header",
         [](const std::string& path) { std::ofstream(path) << std::string("SQLite format 3") + std::string(100, '\0'); }},
        {"truncated",
         [](const std::string& path) {
             {
                 // The inner block closes the cache before the file is cut. Twenty blobs of 40000
                 // bytes spread the data over many pages, so keeping a third leaves a valid
                 // beginning that refers to pages no longer there.
                 auto cache = QVPersistentCache::initWithPath_maxSize(path, 0);
                 for (int i = 0; i < 20; ++i) cache->insertData_forKey_mimeType(bytesOf(40000), std::to_string(i), "x");
             }
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 3);
             // A write-ahead log left beside the file could supply the pages that were just cut
             // off.
             std::filesystem::remove(path + "-wal");
         }},
        {"foreign tables",
         [](const std::string& path) {
             auto db = QVDatabaseHandle::initWithPath(path);
             db->runStatement_arguments("create table users (name text, password text)");
             db->runStatement_arguments("insert into users values ('root', 'secret')");
         }},
        {"foreign items table",
         [](const std::string& path) {
             // The table has the expected name but none of the columns the cache uses, so finding
             // a table called items is not enough to accept a file.
             auto db = QVDatabaseHandle::initWithPath(path);
             db->runStatement_arguments("create table items (id integer, payload text)");
         }},
        // No version kept, so taken for the first one, whose upgrade adds a column it has already.
        {"items with the scale column and no bookkeeping",
         [](const std::string& path) {
             auto db = QVDatabaseHandle::initWithPath(path);
             db->runStatement_arguments(
                 "create table items (pk integer primary key, key text, accessDate date, width integer, height integer, bpc "
                 "integer, bpp integer, bpr integer, mimeType text, resourceSize integer, resourceData blob, scale real)");
             // The old row makes a takeover visible: if the file were kept, its key would be
             // listed and the total would not be 0.
             db->runStatement_arguments("insert into items (key, mimeType, resourceSize, resourceData) values ('old', 'x', 3, x'070707')");
         }},
        // What an upgrade that wrote the version before its statements left when they failed.
        {"a current version over the first version's items",
         [](const std::string& path) {
             auto db = QVDatabaseHandle::initWithPath(path);
             db->runStatement_arguments(kFirstVersionItems);
             db->runStatement_arguments("insert into items (key, mimeType, resourceSize, resourceData) values ('old', 'x', 3, x'070707')");
             db->runStatement_arguments("create table admin (pk integer primary key, domain text, key text, stringValue text, intValue integer, blobValue blob)");
             db->runStatement_arguments("insert into admin (domain, key, intValue) values ('database', 'version', 2)");
         }},
        // A version below the first over items: taken at its word, the upgrade would leave items without
        // what this version writes, and the session's pictures would not be stored.
        {"version 0 over the first version's items",
         [](const std::string& path) {
             auto db = QVDatabaseHandle::initWithPath(path);
             db->runStatement_arguments(kFirstVersionItems);
             db->runStatement_arguments("create table admin (pk integer primary key, domain text, key text, stringValue text, intValue integer, blobValue blob)");
             db->runStatement_arguments("insert into admin (domain, key, intValue) values ('database', 'version', 0)");
         }},
        {"a newer program's version",
         [](const std::string& path) {
             { QVPersistentCache::initWithPath_maxSize(path, 0)->insertData_forKey_mimeType(bytesOf(3), "old", "x"); }
             // The file is first made by the cache itself, so the version number is the only thing
             // wrong with it.
             QVDatabaseHandle::initWithPath(path)->runStatement_arguments("update admin set intValue = 99 where domain = 'database' and key = 'version'");
         }},
        // What this cache never makes: a view in place of its table, a trigger that undoes its inserts.
        {"a view named items",
         [](const std::string& path) {
             // The view offers the same column names as the real table, so a check of names alone
             // would accept it.
             auto db = QVDatabaseHandle::initWithPath(path);
             db->runStatement_arguments("create view items as select 1 as pk, 'k' as key, 0 as accessDate, 0 as width, 0 as height, 0 as bpc, "
                                        "0 as bpp, 0 as bpr, 1.0 as scale, 'x' as mimeType, 0 as resourceSize, x'' as resourceData");
         }},
        {"a trigger on the items",
         [](const std::string& path) {
             { QVPersistentCache::initWithPath_maxSize(path, 0)->insertData_forKey_mimeType(bytesOf(3), "old", "x"); }
             // An insert into this table succeeds and its row is gone at once; only reading the
             // data back shows the loss.
             QVDatabaseHandle::initWithPath(path)->runStatement_arguments("create trigger undo after insert on items begin delete from items; end");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The set-aside file of the previous case must go too, or the existence check below would
        // pass on it. A leftover log would belong to a different database.
        for (const char* suffix : {"", "-wal", "-shm", ".corrupt"}) std::filesystem::remove(cachePath() + suffix);
        c.make(cachePath());
        const auto before = std::filesystem::file_size(cachePath());
        {
            auto cache = open();
            EXPECT_EQ(cache->version(), 2);
            EXPECT_EQ(cache->cacheSize(), 0u);
            EXPECT_EQ(cache->allKeys(), std::nullopt);
            EXPECT_TRUE(cache->insertData_forKey_mimeType(bytesOf(5), "k", "x"));
            EXPECT_EQ(cache->dataForKey("k"), Value(bytesOf(5)));
            // A picture is kept with its scale, which the items must have.
            EXPECT_TRUE(cache->insertCGImage_forKey(solidCGImage(4, 2), "picture"));
        }
        ASSERT_TRUE(std::filesystem::exists(cachePath() + ".corrupt"));
        // An equal size indicates that the old file was moved as it stood and not cut or emptied
        // first.
        EXPECT_EQ(std::filesystem::file_size(cachePath() + ".corrupt"), before);
        // Opening once more shows that the new file is accepted as a cache and not set aside in
        // its turn.
        EXPECT_EQ(open()->dataForKey("k"), Value(bytesOf(5)));
        EXPECT_TRUE(hasKeyIndex(cachePath()));
    }
}

// The upgrade of a first-version file, with each of its file-system calls failing in turn: a run that
// fails keeps the file as it was (its version written with the upgrade, never before it), and the next
// start upgrades it whole.
TEST_F(QVPersistentCacheTest, AVersionOneFileGainsTheScaleColumn) {
    // Run n lets the n-th file call on the cache's path fail. Once n exceeds the number of calls
    // made, nothing fails and the run counts as quiet; if opening took 40 calls, runs 1 to 40
    // would each fail one and runs 41 to 43 would end the loop. Three in a row are required, so a
    // single run with fewer calls does not end it early.
    for (int n = 0, quiet = 0; quiet < 3; ++n) {
        ASSERT_LT(n, 500) << "the upgrade makes more calls than it should";
        for (const char* suffix : {"", "-wal", "-shm", "-journal", ".corrupt"}) std::filesystem::remove(cachePath() + suffix);
        {
            // No admin table is created, so the file carries no version and is taken for the first
            // one. The block closes the handle before the cache opens the file.
            auto db = QVDatabaseHandle::initWithPath(cachePath());
            db->runStatement_arguments(kFirstVersionItems);
            db->runStatement_arguments("insert into items (key, mimeType, resourceSize, resourceData) values (?,?,?,?)",
                                       {Value("old"), Value("x"), Value(3), Value(bytesOf(3))});
        }
        SCOPED_TRACE("call " + std::to_string(n) + " failing");
        int seen = 0;
        {
            // Run 0 fails nothing.
            FailingFileCalls failing([&](FileCall, const std::string& path) {
                // The prefix also covers the companions such as -wal and -journal. Calls on other
                // paths succeed and are not counted, which keeps n tied to the cache's own work.
                if (!path.starts_with(cachePath())) return 0;
                return ++seen == n ? EIO : 0;
            });
            // The outcome is not checked, since this open may fail or succeed depending on n. What
            // counts is the next one, made after the failing calls have gone out of scope.
            open();
        }
        quiet = seen < n ? quiet + 1 : 0;
        auto cache = open();
        EXPECT_EQ(cache->version(), 2);
        const auto metadata = cache->metadataForKey("old");
        ASSERT_TRUE(metadata);
        // A row from before the column existed gets scale 2, unlike a new image stored without a
        // scale, which gets 1.
        EXPECT_EQ(metadata->get("scale")->doubleValue(), 2.0);
        EXPECT_FALSE(std::filesystem::exists(cachePath() + ".corrupt"));
        // Expectations do not stop a test by themselves, so without this the same failure could be
        // reported for hundreds of values of n.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(QVPersistentCacheTest, TheTimerExpiresRowsUnreadForADayUntilUnderTheMaximum) {
    const double now = 800000000;
    double clock = now - 2 * 86400;
    // The lambda reads the variable by reference, so each assignment to clock below moves the
    // cache's date without installing it again.
    NSDate::setClock([&clock] { return clock; });
    auto cache = open(1000);
    cache->insertData_forKey_mimeType(bytesOf(600), "old1", "x");
    cache->insertData_forKey_mimeType(bytesOf(600), "old2", "x");
    clock = now - 3600;
    cache->insertData_forKey_mimeType(bytesOf(600), "recent", "x");
    clock = now;
    ASSERT_EQ(cache->cacheSize(), 1800u);
    // Dates and timers use separate clocks: setting the date only makes rows old, and this call
    // makes the scan due. The scan then needs the main loop to run, hence the wait.
    MonotonicClock::advanceSeconds(QVPersistentCache::kFirstScanDelay);
    // Removing one old row leaves 1200, still above the maximum of 1000, so the second goes as
    // well: 1800 - 1200 = 600.
    ASSERT_TRUE(runMainLoopUntil([&] { return cache->cacheSize() == 600; }));
    EXPECT_FALSE(cache->hasItemForKey("old1"));
    EXPECT_FALSE(cache->hasItemForKey("old2"));
    EXPECT_TRUE(cache->hasItemForKey("recent"));

    // Nothing older than a day: nothing goes, however far above the maximum.
    cache->insertData_forKey_mimeType(bytesOf(2000), "big", "x");
    // Runs the scan directly, because waiting on the loop could not tell a scan that deletes
    // nothing from one that has not run.
    cache->_updateCaches();
    EXPECT_EQ(cache->cacheSize(), 2600u);

    // A read refreshes the access date at the next tick, which keeps the row.
    clock = now + 2 * 86400;
    EXPECT_TRUE(cache->dataForKey("big"));
    MonotonicClock::advanceSeconds(QVPersistentCache::kScanInterval);
    // Both rows are now more than a day old by insertion. Only "recent" goes, 2600 - 600 = 2000;
    // "big" stays although the total is still twice the maximum.
    ASSERT_TRUE(runMainLoopUntil([&] { return cache->cacheSize() == 2000; }));
    EXPECT_TRUE(cache->hasItemForKey("big"));
}

TEST_F(QVPersistentCacheTest, TheRemovalSwitchDeletesTheFileOnceAsItOpens) {
    open()->insertData_forKey_mimeType(bytesOf(5), "k", "x");
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The switch lives in the process-wide defaults, not in the fixture, so it reaches any cache
    // opened until it is cleared.
    defaults->setBool_forKey(true, kRemoveImageCacheFiles);
    EXPECT_EQ(open()->dataForKey("k"), std::nullopt);
    // Opening has to reset the switch itself; otherwise each later open would delete the file
    // again.
    EXPECT_FALSE(defaults->boolForKey(kRemoveImageCacheFiles));
}

TEST_F(QVPersistentCacheTest, TheManagerOpensAPathOnceAndClosesItWithTheLastRequest) {
    QVPersistentCacheManager manager;
    auto first = manager.cacheForPath_maxSize(cachePath(), 0);
    auto second = manager.cacheForPath_maxSize(cachePath(), 500);
    EXPECT_EQ(first, second);
    // The size limit of the first request holds; the 500 of the second is ignored because the
    // cache is already open.
    EXPECT_EQ(second->maxSize(), 0u);
    EXPECT_EQ(manager.requestCountForPath(cachePath()), 2u);
    std::weak_ptr<QVPersistentCache> weak = first;
    // The test's own references have to go first, or the weak pointer could not expire whatever
    // the manager did.
    first.reset();
    second.reset();
    manager.purgeFromCache(cachePath());
    // Two requests were counted, so one purge leaves the cache open and the second closes it.
    EXPECT_FALSE(weak.expired());
    manager.purgeFromCache(cachePath());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(manager.requestCountForPath(cachePath()), 0u);
}

TEST_F(QVPersistentCacheTest, CleanUpDeletesTheOldestUnopenedFilesAbove200MiB) {
    const std::string dir = pathFor("caches");
    std::filesystem::create_directories(dir + "/sub");
    QVPersistentCacheManager manager;
    // A larger age gives an earlier access and modification time, so 500 is older than 200. The
    // empty stream only creates the file; its block closes it before the size and times are set.
    auto makeFile = [&](const std::string& name, uint64_t mib, long age) {
        const std::string path = dir + "/" + name;
        { std::ofstream touch(path); }
        std::filesystem::resize_file(path, mib << 20); // sparse: the size without the disk space
        const struct timeval times[2] = {{1000000000 - age, 0}, {1000000000 - age, 0}};
        ::utimes(path.c_str(), times);
        return path;
    };
    const auto oldest = makeFile("a.cache", 60, 500);
    const auto excluded = makeFile("b.cache", 60, 400);
    // This local is a path and hides the fixture's open() for the rest of the test.
    const auto open = makeFile("sub/c.cache", 60, 300);
    const auto newer = makeFile("d.cache", 60, 200);
    // The biggest and oldest file here, but with another extension: it must be neither counted nor
    // deleted.
    const auto other = makeFile("e.data", 500, 600);
    manager.addCleanupExclusionPath(excluded);
    // The placeholder holds only zeros and is no database, so it is removed and the manager
    // creates a real cache at the path. That cache is then grown to 60 MiB so that it weighs as
    // much as the others.
    std::filesystem::remove(open);
    auto cache = manager.cacheForPath_maxSize(open, 0);
    cache->insertData_forKey_mimeType(bytesOf(10), "k", "x");
    std::filesystem::resize_file(open, 60 << 20);

    manager.cleanUpCacheFilesInPath_withExtension(dir, "cache");
    EXPECT_TRUE(std::filesystem::exists(excluded)); // excluded files count for nothing
    EXPECT_TRUE(std::filesystem::exists(open));
    EXPECT_TRUE(std::filesystem::exists(newer));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(oldest)); // 180 MiB counted: at most 200 MiB, nothing goes

    // A fourth counted file raises the sum to 240 MiB. Deleting the oldest brings it to 180,
    // within the limit, so the cleanup stops after one file.
    makeFile("f.cache", 60, 100);
    manager.cleanUpCacheFilesInPath_withExtension(dir, "cache");
    EXPECT_FALSE(std::filesystem::exists(oldest));
    EXPECT_TRUE(std::filesystem::exists(open));
    EXPECT_TRUE(std::filesystem::exists(newer));
    manager.purgeFromCache(open);
}

} // namespace
