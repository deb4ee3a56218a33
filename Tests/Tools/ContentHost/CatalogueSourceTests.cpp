#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ContentHost/CatalogueSource.h"
#include "ContentHost/ContentHostOptions.h"
#include "Support/TemporaryDirectory.h"

namespace {

class CatalogueSourceTest : public TemporaryDirectoryTest {
protected:
    // A copy of the project's source data, for one file to be spoiled.
    std::string copyData() {
        const std::string data = pathFor("data");
        std::filesystem::copy(ContentHostOptions::defaultRoot() + "/data", data);
        return data;
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(CatalogueSourceTest, ReadsTheProjectsData) {
    std::string error;
    auto source = CatalogueSource::load(ContentHostOptions::defaultRoot() + "/data", &error);
    ASSERT_TRUE(source) << error;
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
    EXPECT_EQ(error, "cannot read " + data + "/towns.json");
}

}  // namespace
