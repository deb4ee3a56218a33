/*
 * Loads the catalogue's source data from the default root and then from copies in which one file
 * is spoiled, and checks that each spoiled copy is refused with an error that names the file.
 * Every refusal follows the same path: clear the temporary "data" folder, copy the real data into
 * it, replace or remove one file, load, then examine the message. Since the other files stay as
 * copied, a refusal can be laid to the one that was changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ContentHost/CatalogueSource.h"
#include "ContentHost/ContentHostOptions.h"
#include "Support/HostileFiles.h"
#include "Support/TemporaryDirectory.h"

namespace {

class CatalogueSourceTest : public TemporaryDirectoryTest {
protected:
    // A copy of the project's source data, for one file to be spoiled.
    std::string copyData() {
        const std::string data = pathFor("data");
        // Without options the copy takes the files directly in the folder but no subfolders, and
        // it throws if a target file exists already. Callers that copy more than once therefore
        // remove "data" first.
        std::filesystem::copy(ContentHostOptions::defaultRoot() + "/data", data);
        return data;
    }
    // Opening the stream truncates the file, and the temporary stream is closed at the end of the
    // statement, so the new text is complete before load reads it.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(CatalogueSourceTest, ReadsTheProjectsData) {
    std::string error;
    auto source = CatalogueSource::load(ContentHostOptions::defaultRoot() + "/data", &error);
    ASSERT_TRUE(source) << error;
    // An exact count: adding a genre to the data means changing this number too.
    EXPECT_EQ(source->genres.size(), 9u);
    EXPECT_GE(source->towns.size(), 3u);
    for (const auto& town : source->towns) EXPECT_FALSE(town.postalCodes.empty()) << town.city;
}

TEST_F(CatalogueSourceTest, NamesTheFileAndWhatIsWrongWithIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"titles.json", "{\"adjectives\": [\"A\"]"},                    // not JSON
        {"titles.json", "{\"adjectives\": [], \"nouns\": [\"N\"]}"},    // an empty list
        {"people.json", "{\"first\": [\"A\", 3], \"last\": [\"B\"]}"},  // a number among names
        {"studios.json", "[{\"name\": \"No slug\"}]"},
        {"genres.json", "{\"genres\": []}"},
        {"towns.json",
         "[{\"city\": \"Nowhere\", \"state\": \"CA\", \"lat\": \"north\", \"long\": 1, "
         "\"postalCodes\": [\"1\"]}]"},
        {"phrases.json", "[]"},
    };
    for (const auto& [file, text] : cases) {
        SCOPED_TRACE(file + ": " + text);
        std::filesystem::remove_all(pathFor("data"));
        const std::string data = copyData();
        write(data + "/" + file, text);
        std::string error;
        EXPECT_FALSE(CatalogueSource::load(data, &error));
        EXPECT_NE(error.find(data + "/" + file), std::string::npos) << error;
    }
    std::filesystem::remove_all(pathFor("data"));
    const std::string data = copyData();
    std::filesystem::remove(data + "/towns.json");
    std::string error;
    EXPECT_FALSE(CatalogueSource::load(data, &error));
    // With position 0, rfind can match only at the start, so 0 means the message begins with this
    // text.
    EXPECT_EQ(error.rfind("cannot read " + data + "/towns.json: ", 0), 0u) << error;
}

// A source file that is no regular file, or far larger than any catalogue's, is refused at once by
// name and reason, without reading it.
TEST_F(CatalogueSourceTest, RefusesAFileThatIsNoRegularFileOrTooLarge) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;  // makes titles.json at the path
        std::string reason;
    };
    // The last case's size is 32 * 1,048,576 + 1 = 33,554,433 bytes, one past the limit.
    const std::vector<Case> cases = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "it isn\u2019t a regular file"},
        {"a link to an endless file", [](const std::string& path) { placeHostileFile(HostileFile::LinkToZero, path); },
         "it isn\u2019t a regular file"},
        // Sparse: past the limit without writing it.
        {"a file past 32 MB", [](const std::string& path) { std::ofstream(path) << "{"; std::filesystem::resize_file(path, (uint64_t{32} << 20) + 1); },
         "it is larger than 32 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(pathFor("data"));
        const std::string data = copyData();
        // The name must be free before make runs, since a folder or link can't be created over an
        // existing file.
        std::filesystem::remove(data + "/titles.json");
        c.make(data + "/titles.json");
        std::string error;
        EXPECT_FALSE(CatalogueSource::load(data, &error));
        EXPECT_EQ(error.rfind("cannot read " + data + "/titles.json: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
