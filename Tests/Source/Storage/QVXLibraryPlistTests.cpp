/*
 * Covers reading a library property list together with a sidecar that lists deleted names. A
 * filtered read drops the entries the sidecar names, then cuts the sidecar down to the names that
 * matched, while the library file stays as written. Most tests write one or both files into a
 * temporary directory, put a QVXLibraryPlist over it and compare its filtered contents with the
 * unfiltered ones. Two tests make an open fail, to show that an unreadable file raises instead of
 * passing for an empty one. The last test feeds single entries to the static functions that
 * normalize their values.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Storage/QVXLibraryPlist.h"
#include "Support/FailingOpens.h"
#include "Support/TemporaryDirectory.h"

namespace {

class LibraryPlist : public TemporaryDirectoryTest {
protected:
    // "Other" stands for a key the filter has no business with, so a test can see it survive. The
    // assertion needs a void helper, and a failure in it leaves this helper, not the test that
    // called it.
    void writeLibrary(std::initializer_list<const char*> paths) {
        Value::Array books;
        for (const char* path : paths) books.push_back(Value::dictionary({{"Path", path}, {"Name", std::string("title of ") + path}}));
        ASSERT_TRUE(NSPropertyListSerialization::writePropertyList_toFile_format_error(
            Value::dictionary({{"Books", Value(books)}, {"Other", "kept"}}), pathFor("Books.plist")));
    }
    // "Extra" plays the same part in the sidecar: trimming the deletes must carry it over.
    void writeSidecar(std::initializer_list<const char*> names) {
        Value::Array deletes;
        for (const char* name : names) deletes.emplace_back(name);
        ASSERT_TRUE(NSPropertyListSerialization::writePropertyList_toFile_format_error(
            Value::dictionary({{"Deletes", Value(deletes)}, {"Extra", 7}}), pathFor("Deletes.plist")));
    }
    // Without a key the elements themselves are read as strings; with one, each element is taken
    // as a dictionary and its value under that key is read.
    static std::vector<std::string> strings(const Value& array, const char* key = nullptr) {
        std::vector<std::string> result;
        for (size_t i = 0; i < array.count(); ++i) result.push_back((key ? array.at(i)[key] : array.at(i)).stringValue());
        return result;
    }
    bool sidecarExists() { return NSFileManager::defaultManager()->fileExistsAtPath(pathFor("Deletes.plist")); }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(LibraryPlist, DeletedItemsAreFilteredAndTheSidecarTrimmed) {
    // Kept books come out sorted, but the sidecar keeps its own order. In the second row a and c
    // match, so b and d remain, and zz leaves the sidecar because no book has that path. In the
    // third row the sidecar stays b, a.
    const struct {
        std::initializer_list<const char*> books, deletes;
        Strings kept, sidecarAfter;  // an empty sidecarAfter: the sidecar is gone
    } cases[] = {
        {{"c", "a", "b"}, {"x", "y"}, {"a", "b", "c"}, {}},                // nothing matches: removed, all kept, sorted
        {{"c", "a", "b", "d"}, {"a", "c", "zz"}, {"b", "d"}, {"a", "c"}},  // two of three match: only those stay
        {{"a", "b"}, {"b", "a"}, {}, {"b", "a"}},                          // all match: left as it was
        {{"a", "a", "b"}, {"a", "q"}, {"b"}, {"a"}},                       // one path twice: both dropped, the name once
        {{}, {"a"}, {}, {}},                                               // no entries: the sidecar goes
    };
    for (const auto& c : cases) {
        writeLibrary(c.books);
        writeSidecar(c.deletes);
        QVXLibraryPlist plist(temporaryPath(), "Books.plist");
        // This read also trims or removes the sidecar, so it has to come before the checks on the
        // file below.
        const Value contents = plist.contents();
        EXPECT_EQ(strings(contents["Books"], "Path"), c.kept);
        EXPECT_EQ(contents["Other"], Value("kept"));
        EXPECT_EQ(sidecarExists(), !c.sidecarAfter.empty());
        if (!c.sidecarAfter.empty()) {
            EXPECT_EQ(strings(plist.unfilteredSidecarContents()["Deletes"]), c.sidecarAfter);
            EXPECT_EQ(plist.unfilteredSidecarContents()["Extra"], Value(7));
        }
        // In the row with a twice, the filtered list has one book while the file still holds
        // three.
        EXPECT_EQ(plist.unfilteredContents()["Books"].count(), c.books.size());  // the library is never rewritten
    }
}

TEST_F(LibraryPlist, DeletionsAreRecordedOnceAndWithdrawnAndMoveTheChecksum) {
    writeLibrary({"a.epub", "b.epub"});
    QVXLibraryPlist plist(temporaryPath(), "Books.plist");
    // A fixed old date keeps the starting state apart from anything written while the test runs.
    ASSERT_TRUE(NSFileManager::defaultManager()->setAttributes_ofItemAtPath_error(
        Value::dictionary({{NSFileModificationDate, NSDate(1000)}}), plist.path()));
    const auto before = plist.calculateChecksum();
    ASSERT_TRUE(before);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(before->rfind("~~~~~", 0), 0u);

    // Two directories, one file name: the last path component is what gets recorded, so both paths
    // make a single entry.
    plist.addDeletedPaths({"/books/one/a.epub", "/elsewhere/a.epub"});
    EXPECT_EQ(strings(plist.unfilteredSidecarContents()["Deletes"]), Strings{"a.epub"});
    EXPECT_NE(plist.calculateChecksum(), before);
    EXPECT_EQ(strings(plist.contents()["Books"], "Path"), Strings{"b.epub"});

    // The directory here matches neither of those recorded above; withdrawing goes by file name
    // too.
    plist.removeDeletedPaths({"/x/a.epub"});
    // Checked before the next filtered read, which would itself drop names that match nothing.
    EXPECT_EQ(plist.unfilteredSidecarContents()["Deletes"].count(), 0u);
    EXPECT_EQ(plist.contents()["Books"].count(), 2u);

    // Direct children count as inside the directory; a file one level further down does not.
    EXPECT_TRUE(plist.isPathInDirectory(temporaryPath() + "/a.epub"));
    EXPECT_FALSE(plist.isPathInDirectory(temporaryPath() + "/sub/a.epub"));
    // A directory that does not exist is an ordinary empty answer, unlike the refused opens below,
    // which raise.
    QVXLibraryPlist missing(pathFor("nowhere"), "Books.plist");
    EXPECT_TRUE(missing.contents().isNull());
    EXPECT_FALSE(missing.calculateChecksum());
    EXPECT_FALSE(missing.bumpModificationDate());
}

// A library its user may not read: the open is refused as open() refuses it (EACCES), through the file
// reader's hook, since permissions do not bind the super-user CI runs as.
TEST_F(LibraryPlist, AnUnreadableLibraryRaises) {
    writeLibrary({"a"});
    QVXLibraryPlist plist(temporaryPath(), "Books.plist");
    FailingOpens denied(pathFor("Books.plist"), EACCES);
    try {
        plist.contents();
        ADD_FAILURE() << "expected a raise";
    } catch (const NSException& exception) {
        EXPECT_EQ(exception.name(), "NSFileReadNoPermissionError");
        EXPECT_EQ(exception.reason(), "Permission denied: " + plist.path());
    }
    // A single refused open means the first failure is final and is not tried again.
    EXPECT_EQ(denied.failed(), 1);
}

// No descriptor left or a failing disk says nothing of what a file holds: neither the library nor the
// sidecar is taken for empty, so the deletions the sidecar records are never removed or written over.
TEST_F(LibraryPlist, AFileThatCouldNotBeOpenedRaisesAndTheDeletionsAreKept) {
    // The last two cases are writers. They raise as well, so they open the sidecar before they
    // write, and a failed read stops them from replacing the recorded names.
    const struct {
        const char* failing;
        std::function<void(QVXLibraryPlist&)> use;
    } cases[] = {
        {"Books.plist", [](QVXLibraryPlist& plist) { plist.contents(); }},
        {"Deletes.plist", [](QVXLibraryPlist& plist) { plist.contents(); }},
        {"Deletes.plist", [](QVXLibraryPlist& plist) { plist.addDeletedPaths({"/books/c"}); }},
        {"Deletes.plist", [](QVXLibraryPlist& plist) { plist.rewriteSidecarWithDeletes({"a"}); }},
    };
    // Both errors come out under the same general name, while EACCES above has a name of its own.
    for (const int error : {EMFILE, EIO}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.failing) + ", errno " + std::to_string(error));
            writeLibrary({"a", "b", "c"});
            writeSidecar({"a", "b"});
            QVXLibraryPlist plist(temporaryPath(), "Books.plist");
            {
                // The inner block ends the failure, so the checks after it read the real files.
                FailingOpens failing(pathFor(c.failing), error);
                try {
                    c.use(plist);
                    ADD_FAILURE() << "expected a raise";
                } catch (const NSException& exception) {
                    EXPECT_EQ(exception.name(), "NSFileReadUnknownError");
                    EXPECT_NE(exception.reason().find(c.failing), std::string::npos) << exception.reason();
                }
                EXPECT_EQ(failing.failed(), 1);
            }
            // Both names match a book, so a successful read would trim nothing; a missing name
            // could come only from the failed call.
            EXPECT_EQ(strings(plist.unfilteredSidecarContents()["Deletes"]), (Strings{"a", "b"}));
            EXPECT_EQ(strings(plist.contents()["Books"], "Path"), Strings{"c"});
        }
    }
}

TEST_F(LibraryPlist, EntryValuesAreNormalized) {
    using P = QVXLibraryPlist;
    // "Item ID" is read as hexadecimal, 15 * 16 + 15 = 255, and wins over "s". One that does not
    // parse, as in the next line, gives no id.
    EXPECT_EQ(P::storeIdFromPlistEntry(Value::dictionary({{"Item ID", "ff"}, {"s", 1234}})), "255");
    EXPECT_EQ(P::storeIdFromPlistEntry(Value::dictionary({{"Item ID", "zz"}})), std::nullopt);
    // The number 7 is refused and 123456 accepted, yet the string "98" passes, so a short value is
    // judged differently as a number and as text.
    EXPECT_EQ(P::storeIdFromPlistEntry(Value::dictionary({{"s", 7}})), std::nullopt);
    EXPECT_EQ(P::storeIdFromPlistEntry(Value::dictionary({{"s", 123456}})), "123456");
    EXPECT_EQ(P::storeIdFromPlistEntry(Value::dictionary({{"s", "98"}})), "98");
    // A "Package Hash" that is present but refused does not fall back to the other key.
    EXPECT_EQ(P::uniqueIdFromPlistEntry(Value::dictionary({{"Package Hash", "x"}, {"Folia-UniqueId", "long enough"}})), std::nullopt);
    EXPECT_EQ(P::uniqueIdFromPlistEntry(Value::dictionary({{"Folia-UniqueId", "long enough"}})), "long enough");
    // An empty list falls through to the language's English name, which is mapped to a code; a
    // filled list gives its first element.
    EXPECT_EQ(P::languageFromPlistEntry(Value::dictionary({{"languages", Value::Array{}}, {"primaryLanguage", "Polish"}})), "pl");
    EXPECT_EQ(P::languageFromPlistEntry(Value::dictionary({{"languages", Value::array({"fr", "en"})}})), "fr");
    EXPECT_EQ(P::languageFromPlistEntry(Value::dictionary({{"primaryLanguage", "Klingon"}})), std::nullopt);
    EXPECT_EQ(P::extensionFromPlistEntry(Value::dictionary({{"Path", "book.epub"}})), "epub");
    EXPECT_EQ(P::extensionFromPlistEntry(Value::dictionary({{"Path", "folder"}})), std::nullopt);
    // An explicit extension wins over the one in the path.
    EXPECT_EQ(P::extensionFromPlistEntry(Value::dictionary({{"Extension", "pdf"}, {"Path", "book.epub"}})), "pdf");
    EXPECT_EQ(P::publicationVersionFromPlistEntry(Value::dictionary({{"Publication Version", 3}})), "3");
    EXPECT_EQ(P::publicationVersionFromPlistEntry(Value::dictionary({{"Publication Version", Value::array({1})}})), std::nullopt);
    EXPECT_TRUE(P::isThinnedAssetFromPlistEntry(Value::dictionary({{"Flavor", "lrpub"}})));
    EXPECT_FALSE(P::isThinnedAssetFromPlistEntry(Value::dictionary({{"Flavor", "full"}})));
    EXPECT_EQ(P::titleFromPlistEntry(Value::dictionary({{P::keyNameForTitle(), "T"}})), Value("T"));
}
