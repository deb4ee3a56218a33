/*
 * Checks how plugins are found by file extension, URL scheme and asset type, how a failure to
 * supply a view controller travels out of a group of plugins, and where cache folders are made.
 * Fake plugins report fixed types, extensions and schemes, so each test decides what can match.
 * Plugins that share an extension are answered as one aggregation, whose helper reports its result
 * through a completion. The cache tests create real folders and look for them on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Annotations/AEAggregationPlugin.h"
#include "Annotations/AEAssetEngine.h"
#include "Annotations/AEPluginRegistry.h"
#include "Foundation/NSPathUtilities.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"

namespace {

struct FakeHelper : AEHelper {
    std::optional<NSError> error;
    std::shared_ptr<UIImage> helperCoverImage() override { return nullptr; }
    // The completion runs before this returns and never gets a view controller, only the error, if
    // one was set.
    void helperViewControllerWithCompletion(ViewControllerCompletion completion) override { completion(nullptr, error); }
    Value helperMetadataForKey(const std::string&) override { return Value(); }
    void helperDeletePersistentCache() override {}
};

struct FakePlugin : AEPlugin {
    FakePlugin(std::string type, std::vector<std::string> extensions, std::vector<std::string> schemes = {})
        : type(std::move(type)), extensions(std::move(extensions)), schemes(std::move(schemes)) {}
    std::string type;
    std::vector<std::string> extensions, schemes;
    std::optional<NSError> error;
    std::optional<std::string> associatedAssetType() override { return type; }
    std::vector<std::string> supportedFileExtensions() override { return extensions; }
    std::vector<std::string> supportedUrlSchemes() override { return schemes; }
    std::shared_ptr<AEHelper> helperForURL_withOptions(const std::string&, const Value&) override {
        auto h = std::make_shared<FakeHelper>();
        // The error is copied when the helper is made, so a test has to set it on the plugin
        // before asking for a helper.
        h->error = error;
        return h;
    }
    std::shared_ptr<AEHelper> proofingHelperForMetadata(const Value&) override { return nullptr; }
};

TEST(AEPluginRegistryTest, FindsPluginsByExtensionSchemeAndType) {
    AEPluginRegistry registry;
    // The two spellings differ only in case and the lookup uses a third, "Epub", so both plugins
    // are found only if case is ignored on registering and on asking.
    auto upper = std::make_shared<FakePlugin>("book", std::vector<std::string>{"EPUB"});
    auto lower = std::make_shared<FakePlugin>("textbook", std::vector<std::string>{"epub"}, std::vector<std::string>{"course"});
    registry.registerAssetEnginePlugin(upper);
    registry.registerAssetEnginePlugin(lower);
    auto found = std::dynamic_pointer_cast<AEAggregationPlugin>(registry.pluginForExtension("Epub"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->plugins(), (std::vector<std::shared_ptr<AEPlugin>>{upper, lower}));
    EXPECT_EQ(found->supportedFileExtensions(), std::vector<std::string>{"epub"});
    // The scheme alone decides here, since no plugin knows the extension "unknown".
    EXPECT_EQ(registry.pluginForURL("course://lesson/1.unknown"), lower);
    // No plugin registered the scheme "file", so the extension decides. Pointers are compared, so
    // the registry must answer the same aggregation as before and not a new one for each lookup.
    EXPECT_EQ(registry.pluginForURL("file:///books/a.EPUB"), found);
    EXPECT_FALSE(registry.pluginForURL("other://x"));
    EXPECT_FALSE(registry.pluginForExtension(""));
    EXPECT_EQ(registry.pluginForAssetType("book"), upper);
}

TEST(AEPluginRegistryTest, ViewControllerErrorsPassToTheNextPluginThenOut) {
    auto aggregation = AEAggregationPlugin::initWithFileExtension("epub");
    auto declines = std::make_shared<FakePlugin>("a", std::vector<std::string>{"epub"});
    // This is the only plugin in the aggregation, so there is no next one to try and its own error
    // has to reach the caller.
    declines->error = NSError::errorWithDomain(AssetEngineErrorDomain, AssetEngineErrorNoViewController);
    aggregation->addPlugin(declines);
    std::optional<NSError> received;
    bool called = false;
    aggregation->helperForURL_withOptions("file:///a.epub", Value())->helperViewControllerWithCompletion(
        [&](std::shared_ptr<UIViewController>, std::optional<NSError> error) {
            called = true;
            received = error;
        });
    // The completion may come later from the main loop, so the test runs the loop until the flag
    // is set. The lambda writes to locals by reference, which is why the wait has to happen before
    // they go out of scope.
    ASSERT_TRUE(runMainLoopUntil([&] { return called; }));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->code, AssetEngineErrorNoViewController);

    // Without this reset the next wait would end at once and the check would read the error of the
    // first call.
    called = false;
    AEAggregationPlugin::initWithUrlScheme("x")->helperForURL_withOptions("x://a", Value())->helperViewControllerWithCompletion(
        [&](std::shared_ptr<UIViewController>, std::optional<NSError> error) {
            called = true;
            received = error;
        });
    ASSERT_TRUE(runMainLoopUntil([&] { return called; }));
    // An aggregation without plugins still calls back, with an error of its own.
    EXPECT_EQ(received->code, AssetEngineErrorNoPlugin);
}

TEST(AEAssetEngineTest, CacheFoldersStayInsideTheCache) {
    TemporaryDirectory directory;
    auto path = AEAssetEngine::cachePathForAssetType_withAssetID("book", "abc");
    ASSERT_TRUE(path);
    // The path is type, then the first two characters of the ID, then the whole ID: "book", "ab",
    // "abc".
    EXPECT_EQ(*path, NSApplicationDirectories::caches() + "/AssetInfo/book/ab/abc");
    EXPECT_TRUE(std::filesystem::is_directory(*path));
    // The first "AE" fills in for the type that was not given, the second for the prefix that a
    // one-character ID cannot supply.
    EXPECT_EQ(*AEAssetEngine::cachePathForAssetID("x"), NSApplicationDirectories::caches() + "/AssetInfo/AE/AE/x");
    // A slash would add a folder level and ".." would climb out of one, so either is refused in
    // the type as well as in the ID.
    for (auto [type, id] : {std::pair{"book", "../../etc"}, {"book", "a/b"}, {"..", "abc"}, {"book", ".."}, {"a/b", "c"}}) {
        // A new error for each pair, so that a code other than 0 can only come from this call.
        NSError error;
        EXPECT_FALSE(AEAssetEngine::cachePathForAssetType_withAssetID(type, id, &error)) << type << " " << id;
        EXPECT_NE(error.code, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(NSApplicationDirectories::caches() + "/etc"));
    // A cache folder that cannot be made is an error, not an exception.
    std::filesystem::create_directories(NSApplicationDirectories::caches() + "/AssetInfo");
    { std::ofstream(NSApplicationDirectories::caches() + "/AssetInfo/blocked") << "a file"; }
    NSError error;
    // A plain file named "blocked" stands where the folder of that type would go, so creating the
    // folders must fail.
    EXPECT_FALSE(AEAssetEngine::cachePathForAssetType_withAssetID("blocked", "abc", &error));
    EXPECT_NE(error.localizedDescription().find("Could not create cache"), std::string::npos);
}

// The folder between type and ID is the ID's first two characters, never a cut through one: every
// folder name stays valid UTF-8.
TEST(AEAssetEngineTest, CacheFolderPrefixIsTwoCharacters) {
    TemporaryDirectory directory;
    // Characters are counted, not bytes or UTF-16 units. Two bytes of the first ID would give only
    // its first letter, and two bytes of the third would split its three-byte character. The emoji
    // take four bytes and two UTF-16 units each, so counting units would stop after the first one.
    // An ID of a single character gets "AE", however many bytes it has.
    const std::pair<const char*, const char*> cases[] = {
        {"\u00c4\u00d6x", "\u00c4\u00d6"},       // two letters of two bytes each
        {"\u00e9", "AE"},                     // one character (two bytes)
        {"\u20acx", "\u20acx"},                // three bytes and one
        {"\U0001F600\U0001F600z", "\U0001F600\U0001F600"},  // outside the basic plane
        {"ab", "ab"},
        {"a", "AE"},
    };
    for (const auto& [id, prefix] : cases) {
        const auto path = AEAssetEngine::cachePathForAssetType_withAssetID("book", id);
        ASSERT_TRUE(path) << id;
        EXPECT_EQ(*path, NSApplicationDirectories::caches() + "/AssetInfo/book/" + prefix + "/" + id);
        EXPECT_TRUE(std::filesystem::is_directory(*path)) << id;
    }
}

}  // namespace
