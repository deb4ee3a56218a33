/*
 * Exercises a cache that copies files from a ubiquity container into a local folder, naming each
 * copy by a UUID, and hands back URLs outside the container unchanged. The fixture sets the
 * container root to a temporary folder, so a file's path decides which of the two applies. One
 * test follows copying and refusals, the other follows protection and emptying, with folder
 * listings showing what is left.
 */
#include <gtest/gtest.h>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUbiquitySettings.h"
#include "Storage/QVUbiquitousFileCache.h"
#include "Support/TemporaryDirectory.h"

namespace {

class UbiquitousFileCache : public TemporaryDirectoryTest {
protected:
    void SetUp() override { ASSERT_TRUE(NSUbiquitySettings::setUbiquityContainerRoot(pathFor("containers"))); }
    void TearDown() override { NSUbiquitySettings::reloadFromEnvironment(); }
    // Creates missing parent folders first, and replaces a file that is already there, which is
    // how "version 2" comes about later.
    std::shared_ptr<NSURL> file(const std::string& relative, const std::string& text) {
        const std::string path = pathFor(relative);
        NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
            path.substr(0, path.rfind('/')), true, Value());
        EXPECT_TRUE(NSFileManager::defaultManager()->createFileAtPath_contents_attributes(path, Value::Data(text.begin(), text.end())));
        return NSURL::fileURLWithPath(path);
    }
    static std::string read(const std::shared_ptr<NSURL>& url) {
        const auto data = NSFileManager::defaultManager()->contentsAtPath(url->path());
        // The marker keeps a missing file apart from an empty one, which reads as "".
        return data ? std::string(data->begin(), data->end()) : std::string("<missing>");
    }
    static std::vector<std::string> entries(const std::string& folder) {
        // A folder that cannot be listed gives an empty list, so an empty result also fits a cache
        // folder that does not exist yet.
        return NSFileManager::defaultManager()->contentsOfDirectoryAtPath_error(folder).value_or(std::vector<std::string>{});
    }
};

}  // namespace

TEST_F(UbiquitousFileCache, CloudFilesAreCopiedOnceAndOthersUsedWhereTheyAre) {
    auto cache = QVUbiquitousFileCache::cacheWithName("Movies");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->cachePath(), NSApplicationDirectories::caches() + "/UbiquityCache/Movies");

    auto local = file("local.mov", "local");
    // Comparing the pointers shows that the very URL object passed in comes back, not an equal
    // one.
    EXPECT_EQ(cache->cacheUbiquitousURL_withUUID_error(local, "U1", nullptr), local);
    EXPECT_TRUE(entries(cache->cachePath()).empty());

    auto cloud = file("containers/com~kestrum~app/Documents/trailer.mov", "version 1");
    NSError error;
    auto copy = cache->cacheUbiquitousURL_withUUID_error(cloud, "U1", &error);
    ASSERT_TRUE(copy);
    // The name joins the UUID and the source's extension: trailer.mov under "U1" becomes U1.mov.
    EXPECT_EQ(copy->path(), cache->cachePath() + "/U1.mov");
    EXPECT_EQ(read(copy), "version 1");
    file("containers/com~kestrum~app/Documents/trailer.mov", "version 2");
    EXPECT_EQ(read(cache->cacheUbiquitousURL_withUUID_error(cloud, "U1", nullptr)), "version 1");  // not refreshed

    EXPECT_EQ(cache->cacheUbiquitousURL_withUUID_error(cloud, "", nullptr), nullptr);
    // As file names these would point outside the cache folder or into a subfolder, so each is
    // refused with an error and no URL.
    for (const char* hostile : {"../escape", "a/b", "..", "."}) {
        NSError refused;
        EXPECT_EQ(cache->cacheUbiquitousURL_withUUID_error(cloud, hostile, &refused), nullptr) << hostile;
        EXPECT_NE(refused.code, 0) << hostile;
    }
    EXPECT_EQ(QVUbiquitousFileCache::cacheWithName("../Elsewhere"), nullptr);
    NSError missing;
    EXPECT_EQ(cache->cacheUbiquitousURL_withUUID_error(NSURL::fileURLWithPath(pathFor("containers/gone.mov")), "U2", &missing), nullptr);
    EXPECT_NE(missing.code, 0);
}

TEST_F(UbiquitousFileCache, EmptyingKeepsOnlyProtectedCopies) {
    auto cache = QVUbiquitousFileCache::cache();
    ASSERT_TRUE(cache);
    for (const char* name : {"A", "B", "C"}) cache->cacheUbiquitousURL_withUUID_error(file(std::string("containers/x/") + name + ".m4v", name), name, nullptr);
    // Put there by hand, without the cache, to show that emptying also clears files it did not
    // copy.
    file("cache/moviebrowser/UbiquityCache/D.m4v.alt", "left over");
    EXPECT_FALSE(cache->isProtectedUUID(std::nullopt));
    EXPECT_FALSE(cache->isProtectedUUID(""));

    cache->protectCacheForUUID("A");
    // A stays because it is protected and B because it is named here; C and the leftover D go.
    cache->emptyCacheExceptForUUID("B");
    EXPECT_TRUE(cache->isProtectedUUID("A"));
    EXPECT_EQ(entries(cache->cachePath()), (std::vector<std::string>{"A.m4v", "B.m4v"}));

    // With no UUID to spare, emptying also lifts the protection of A, so both remaining copies are
    // removed.
    cache->emptyCacheExceptForUUID("");
    EXPECT_FALSE(cache->isProtectedUUID("A"));
    EXPECT_TRUE(entries(cache->cachePath()).empty());
}
