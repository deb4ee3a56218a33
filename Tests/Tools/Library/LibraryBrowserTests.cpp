#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>

#include "Library/LibraryScanner.h"
#include "Library/LibraryStore.h"
#include "Library/SampleBooks.h"
#include "Support/TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

class LibraryBrowserTest : public TemporaryDirectoryTest {
protected:
    std::vector<std::string> titles(const LibraryStore& store) {
        std::vector<std::string> t;
        for (const auto& b : store.books()) t.push_back(b->valueForKey("title").stringValue());
        return t;
    }
};

TEST_F(LibraryBrowserTest, SampleBooksAreScannedWithIdentifiersTitlesAndAuthors) {
    std::string error;
    ASSERT_EQ(SampleBooks::write(pathFor("books"), &error), 12) << error;
    // A hostile book beside them: its package path leaves the book; and a file that is no book.
    fs::create_directories(pathFor("books/escape.epub/META-INF"));
    std::ofstream(pathFor("books/escape.epub/META-INF/container.xml"))
        << R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
           R"(<rootfile full-path="../../secret.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)";
    std::ofstream(pathFor("books/broken.epub")) << "not a zip";
    std::ofstream(pathFor("books/notes.txt")) << "ignored";

    std::vector<std::string> skipped;
    const auto found = LibraryScanner::scan(pathFor("books"), pathFor("expanded"), &skipped);
    ASSERT_EQ(found.size(), 12u);
    EXPECT_EQ(skipped, (std::vector<std::string>{"broken.epub", "escape.epub"}));
    std::map<std::string, LibraryStore::Entry> byFile;
    for (const auto& e : found) byFile[e.file] = e;
    EXPECT_EQ(byFile["lantern-keeper.epub"].identifier, "urn:uuid:library-browser-sample-0") << "made by our authoring tool";
    EXPECT_EQ(byFile["northbound.epub"].identifier.size(), 32u) << "others by their package's digest";
    EXPECT_EQ(byFile["northbound.epub"].title, "Northbound");
    EXPECT_EQ(byFile["northbound.epub"].author, "Lena Brandt");
    EXPECT_EQ(byFile["small-hours.pdf"].title, "Small Hours");
    EXPECT_EQ(byFile["small-hours.pdf"].author, "June Ashby");
    EXPECT_FALSE(fs::exists(pathFor("secret.opf")));
}

TEST_F(LibraryBrowserTest, DeletingKeepsTheFileAndLaterScansLeaveTheBookOut) {
    std::string error;
    ASSERT_GT(SampleBooks::write(pathFor("books"), &error), 0);
    auto store = LibraryStore::open(pathFor("books"), pathFor("stores"), &error);
    ASSERT_TRUE(store) << error;
    const auto found = LibraryScanner::scan(store->folder(), pathFor("expanded"));
    EXPECT_EQ(store->merge(found), 12u);
    EXPECT_EQ(store->merge(found), 0u) << "a second scan adds nothing";

    auto books = store->books();
    const std::string file = books[1]->valueForKey("file").stringValue();
    const std::string title = books[1]->valueForKey("title").stringValue();
    store->remove({books[1]});
    EXPECT_TRUE(fs::exists(pathFor("books/" + file))) << "the file stays";
    store->merge(LibraryScanner::scan(store->folder(), pathFor("expanded")));
    EXPECT_EQ(store->books().size(), 11u);
    const auto left = titles(*store);
    EXPECT_EQ(std::count(left.begin(), left.end(), title), 0);

    // Moves keep every book and put the moved one where it was dropped.
    const auto before = titles(*store);
    store->move(0, 3);
    const auto after = titles(*store);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[3], before[0]);
    EXPECT_EQ(after[0], before[1]);
    store->move(0, 99);
    EXPECT_EQ(titles(*store), after) << "a place beyond the shelf is refused";

    // Another open of the same folder sees the same store.
    auto again = LibraryStore::open(pathFor("books"), pathFor("stores"), &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(titles(*again), after);
    EXPECT_FALSE(LibraryStore::open(pathFor("nowhere"), pathFor("stores"), &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos);
}

}  // namespace
