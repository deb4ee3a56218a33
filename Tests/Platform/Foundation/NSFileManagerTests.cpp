/*
 * Exercises the file manager against real files in a temporary directory: creating, reading,
 * listing, copying, moving and removing them, and the error each failure reports. The fixture
 * supplies the paths and a helper for writing, and most tests build a small tree, act on it and
 * look at the result through the manager again. One test drives the application's directories
 * through environment variables, which it puts back afterwards. The last two install a failure
 * hook beneath the file calls to bring about states that an ordinary run cannot produce at will.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Support/TemporaryDirectory.h"
#include "System/FileCalls.h"

namespace {

Value::Data fileBytes(std::string_view text) { return Value::Data(text.begin(), text.end()); }

// Relative names go through pathFor, so that the tests work under the fixture's temporary
// directory.
class NSFileManagerTest : public TemporaryDirectoryTest {
protected:
    std::shared_ptr<NSFileManager> files = NSFileManager::defaultManager();
    void write(const std::string& relative, std::string_view text) {
        // A failing ASSERT returns from this helper only; the test that called it is marked as
        // failed but goes on.
        ASSERT_TRUE(files->createFileAtPath_contents_attributes(pathFor(relative), fileBytes(text)));
    }
};

}  // namespace

// Follows one tree from creation to removal. The steps build on each other: the listings near the
// end expect exactly the entries made above them.
TEST_F(NSFileManagerTest, CreatesReadsListsAndRemovesFilesAndDirectories) {
    NSError error;
    // The true asks for missing parents as well, so a, a/b and a/b/c are made in one call.
    ASSERT_TRUE(files->createDirectoryAtPath_withIntermediateDirectories_attributes_error(pathFor("a/b/c"), true, {}, &error));
    write("a/b/c/one.txt", "one");
    write("a/b/two.txt", "two");
    write("a/b/two.txt", "second");  // replaces

    bool isDirectory = false;
    EXPECT_TRUE(files->fileExistsAtPath_isDirectory(pathFor("a/b"), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_TRUE(files->fileExistsAtPath_isDirectory(pathFor("a/b/two.txt"), &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_FALSE(files->fileExistsAtPath(pathFor("a/none")));
    EXPECT_FALSE(files->fileExistsAtPath(""));
    EXPECT_EQ(files->contentsAtPath(pathFor("a/b/two.txt")), fileBytes("second"));
    // A directory has no contents to read and gives the same empty optional as a missing path.
    EXPECT_EQ(files->contentsAtPath(pathFor("a/b")), std::nullopt);
    EXPECT_EQ(files->contentsAtPath(pathFor("missing")), std::nullopt);

    // Passing no contents still creates the file. Reading it back gives empty data, which differs
    // from the empty optional returned for a path that cannot be read.
    ASSERT_TRUE(files->createFileAtPath_contents_attributes(pathFor("a/empty"), std::nullopt));
    EXPECT_EQ(files->contentsAtPath(pathFor("a/empty")), Value::Data());

    // Lists direct children only, so c appears but not the file inside it. The comparison is
    // exact, so the order of the names matters too.
    EXPECT_EQ(files->contentsOfDirectoryAtPath_error(pathFor("a/b")), (std::vector<std::string>{"c", "two.txt"}));
    // Goes down the whole tree, with names relative to the directory asked about and each
    // directory listed ahead of its contents.
    EXPECT_EQ(files->subpathsOfDirectoryAtPath_error(pathFor("a")),
              (std::vector<std::string>{"b", "b/c", "b/c/one.txt", "b/two.txt", "empty"}));

    // Removing a directory takes everything below it along, while its sibling "empty" has to
    // survive.
    EXPECT_TRUE(files->removeItemAtPath_error(pathFor("a/b"), &error));
    EXPECT_FALSE(files->fileExistsAtPath(pathFor("a/b/c/one.txt")));
    EXPECT_EQ(files->contentsOfDirectoryAtPath_error(pathFor("a")), (std::vector<std::string>{"empty"}));
}

// Every failure has to carry two codes: one in the Cocoa domain that tells what kind of operation
// failed, and the system's errno beneath it.
TEST_F(NSFileManagerTest, FailuresReportThePlatformsErrorCodes) {
    write("file", "x");
    struct Case {
        const char* what;
        // Returns true on success. Queries that return an optional are turned into a bool with
        // has_value, so that one loop can run all the rows.
        std::function<bool(NSError*)> operation;
        int64_t code;
        int posix;
    };
    // The same ENOENT maps to two codes: NSFileReadNoSuchFileError when reading attributes or a
    // listing, and NSFileNoSuchFileError when removing, moving or creating. Asking for
    // intermediate directories does not help when a plain file already has the name. The rows for
    // an existing destination use one path as both source and target.
    const Case cases[] = {
        {"remove missing", [&](NSError* e) { return files->removeItemAtPath_error(pathFor("missing"), e); },
         NSFileNoSuchFileError, ENOENT},
        {"attributes of missing", [&](NSError* e) { return files->attributesOfItemAtPath_error(pathFor("missing"), e).has_value(); },
         NSFileReadNoSuchFileError, ENOENT},
        {"list missing", [&](NSError* e) { return files->contentsOfDirectoryAtPath_error(pathFor("missing"), e).has_value(); },
         NSFileReadNoSuchFileError, ENOENT},
        {"mkdir existing", [&](NSError* e) {
             return files->createDirectoryAtPath_withIntermediateDirectories_attributes_error(pathFor("file"), false, {}, e);
         }, NSFileWriteFileExistsError, EEXIST},
        {"mkdir -p over a file", [&](NSError* e) {
             return files->createDirectoryAtPath_withIntermediateDirectories_attributes_error(pathFor("file"), true, {}, e);
         }, NSFileWriteFileExistsError, EEXIST},
        {"mkdir without parent", [&](NSError* e) {
             return files->createDirectoryAtPath_withIntermediateDirectories_attributes_error(pathFor("x/y"), false, {}, e);
         }, NSFileNoSuchFileError, ENOENT},
        {"move onto existing", [&](NSError* e) { return files->moveItemAtPath_toPath_error(pathFor("file"), pathFor("file"), e); },
         NSFileWriteFileExistsError, EEXIST},
        {"move missing", [&](NSError* e) { return files->moveItemAtPath_toPath_error(pathFor("missing"), pathFor("to"), e); },
         NSFileNoSuchFileError, ENOENT},
        {"copy onto existing", [&](NSError* e) { return files->copyItemAtPath_toPath_error(pathFor("file"), pathFor("file"), e); },
         NSFileWriteFileExistsError, EEXIST},
    };
    for (const auto& c : cases) {
        // A new error for each row, so that a code left by an earlier row cannot make this one
        // pass.
        NSError error;
        EXPECT_FALSE(c.operation(&error)) << c.what;
        EXPECT_EQ(error.domain, NSCocoaErrorDomain) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what;
        // The errno value sits in the underlying error's code, next to the Cocoa code checked
        // above.
        EXPECT_EQ(error.userInfo[NSError::NSUnderlyingErrorKey]["code"], Value(c.posix)) << c.what;
        EXPECT_FALSE(error.userInfo[NSFilePathErrorKey].stringValue().empty()) << c.what;
        EXPECT_FALSE(error.localizedDescription().empty()) << c.what;
        EXPECT_FALSE(c.operation(nullptr)) << c.what;  // no error wanted: still no crash
    }

    NSError denied;
    // Calls the mapping directly, which covers conditions such as a full disk without having to
    // cause them. The last argument picks the code for reading (true) or writing (false).
    EXPECT_EQ(NSFileManager::fileError(EACCES, "/x/y.plist", true).code, NSFileReadNoPermissionError);
    EXPECT_EQ(NSFileManager::fileError(EACCES, "/x/y.plist", false).code, NSFileWriteNoPermissionError);
    EXPECT_EQ(NSFileManager::fileError(ENOSPC, "/x/y.plist", false).code, NSFileWriteOutOfSpaceError);
    // The message names only the last part of the path, in curly quotes.
    EXPECT_NE(NSFileManager::fileError(ENOENT, "/x/y.plist", true).localizedDescription().find("\u201cy.plist\u201d"),
              std::string::npos);
    if (::geteuid() != 0) {  // permissions do not bind the super-user
        // Mode 0500 lets the owner list and enter the directory but not add entries, so making a
        // directory or a file inside it has to fail.
        ASSERT_TRUE(files->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
            pathFor("locked"), false, Value::dictionary({{NSFilePosixPermissions, 0500}}), nullptr));
        EXPECT_FALSE(files->isWritableFileAtPath(pathFor("locked")));
        EXPECT_FALSE(files->createDirectoryAtPath_withIntermediateDirectories_attributes_error(pathFor("locked/sub"), false,
                                                                                               {}, &denied));
        EXPECT_EQ(denied.code, NSFileWriteNoPermissionError);
        EXPECT_FALSE(files->createFileAtPath_contents_attributes(pathFor("locked/file"), fileBytes("x")));
    }
}

// The copy comes first because the move takes the source tree away. A single file is then copied
// from the moved tree, to cover files as well as directories.
TEST_F(NSFileManagerTest, MovesAndCopiesTrees) {
    ASSERT_TRUE(files->createDirectoryAtPath_withIntermediateDirectories_attributes_error(pathFor("src/sub"), true, {}, nullptr));
    write("src/a.txt", "A");
    write("src/sub/b.txt", "B");
    ASSERT_TRUE(files->copyItemAtPath_toPath_error(pathFor("src"), pathFor("copy"), nullptr));
    EXPECT_EQ(files->contentsAtPath(pathFor("copy/sub/b.txt")), fileBytes("B"));
    ASSERT_TRUE(files->moveItemAtPath_toPath_error(pathFor("src"), pathFor("moved"), nullptr));
    EXPECT_FALSE(files->fileExistsAtPath(pathFor("src")));
    EXPECT_EQ(files->contentsAtPath(pathFor("moved/a.txt")), fileBytes("A"));
    ASSERT_TRUE(files->copyItemAtPath_toPath_error(pathFor("moved/a.txt"), pathFor("a-copy.txt"), nullptr));
    EXPECT_EQ(files->contentsAtPath(pathFor("a-copy.txt")), fileBytes("A"));
}

// Attributes come back as a dictionary, so each value is checked by key, first for an item and
// then for the file system that holds it.
TEST_F(NSFileManagerTest, AttributesOfItemsAndOfTheFileSystem) {
    write("poster.jpg", "12345");
    NSError error;
    auto attributes = files->attributesOfItemAtPath_error(pathFor("poster.jpg"), &error);
    ASSERT_TRUE(attributes);
    EXPECT_EQ((*attributes)[NSFileType], Value(NSFileTypeRegular));
    EXPECT_EQ((*attributes)[NSFileSize], Value(5));
    ASSERT_TRUE((*attributes)[NSFileModificationDate].isDate());
    // Allows a minute either way, so that a slow run or a coarse file time does not fail the test.
    EXPECT_LT(std::abs((*attributes)[NSFileModificationDate].asDate()->timeIntervalSinceNow()), 60.0);
    EXPECT_EQ((*files->attributesOfItemAtPath_error(temporaryPath()))[NSFileType], Value(NSFileTypeDirectory));

    ASSERT_EQ(::symlink("poster.jpg", pathFor("link").c_str()), 0);
    // The link is reported as a link, although its target is a regular file: the attributes are
    // those of the item itself.
    EXPECT_EQ((*files->attributesOfItemAtPath_error(pathFor("link")))[NSFileType], Value(NSFileTypeSymbolicLink));

    // The quarter second shows that fractions survive the trip to the file and back; a time cut to
    // whole seconds would miss the tolerance of 1e-6.
    const NSDate past = NSDate::dateWithTimeIntervalSince1970(1'000'000'000.25);
    ASSERT_TRUE(files->setAttributes_ofItemAtPath_error(Value::dictionary({{NSFileModificationDate, past}}),
                                                        pathFor("poster.jpg"), &error));
    auto changed = files->attributesOfItemAtPath_error(pathFor("poster.jpg"));
    EXPECT_NEAR(changed->operator[](NSFileModificationDate).asDate()->timeIntervalSince1970(), 1'000'000'000.25, 1e-6);
    EXPECT_FALSE(files->setAttributes_ofItemAtPath_error(Value::dictionary({{NSFileModificationDate, past}}),
                                                         pathFor("missing"), &error));
    // Setting attributes counts as a change, so the missing file gives the code for changes and
    // not the one for reading.
    EXPECT_EQ(error.code, NSFileNoSuchFileError);

    auto fileSystem = files->attributesOfFileSystemForPath_error(temporaryPath(), &error);
    ASSERT_TRUE(fileSystem);
    EXPECT_GT((*fileSystem)[NSFileSystemSize].integerValue(), 0);
    EXPECT_GE((*fileSystem)[NSFileSystemFreeSize].integerValue(), 0);
    // Free space can equal the total but not exceed it, which holds on any machine without knowing
    // its disk.
    EXPECT_LE((*fileSystem)[NSFileSystemFreeSize].integerValue(), (*fileSystem)[NSFileSystemSize].integerValue());
    EXPECT_FALSE(files->attributesOfFileSystemForPath_error(pathFor("missing"), &error));
}

// The fixture's temporary directory serves as the application's root here, so the expected paths
// are built from it.
TEST_F(NSFileManagerTest, SearchPathsLiveUnderTheApplicationsRoot) {
    const std::string root = temporaryPath();
    struct Case {
        NSSearchPathDirectory directory;
        std::string expected;
        // Whether the directory exists once its path has been asked for; the path for application
        // support is returned without one being there.
        bool created;
    };
    const Case cases[] = {
        {NSCachesDirectory, root + "/cache/moviebrowser", true},
        {NSDocumentDirectory, root + "/data/moviebrowser/Documents", true},
        {NSApplicationSupportDirectory, root + "/data/moviebrowser/Application Support", false},
    };
    for (const auto& c : cases) {
        auto paths = NSSearchPathForDirectoriesInDomains(c.directory, NSUserDomainMask, true);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0], c.expected);
        EXPECT_EQ(files->fileExistsAtPath(c.expected), c.created) << c.expected;
        // Only the user domain has directories, so the system domain gives an empty list and not
        // an error.
        EXPECT_TRUE(NSSearchPathForDirectoriesInDomains(c.directory, NSSystemDomainMask, true).empty());
    }
    EXPECT_EQ(NSApplicationDirectories::preferences(), root + "/config/moviebrowser");
}

TEST(NSPathUtilities, XDGEnvironmentAndTildes) {
    // Without an overridden root the directories follow the environment.
    const char* savedCache = std::getenv("XDG_CACHE_HOME");
    // Copied into a string because a later setenv may change or free the text that getenv points
    // to. After that the pointer serves only to tell an unset variable from an empty one.
    const std::string saved = savedCache ? savedCache : "";
    ::setenv("XDG_CACHE_HOME", "/var/tmp/xdg-cache", 1);
    EXPECT_EQ(NSApplicationDirectories::caches(), "/var/tmp/xdg-cache/moviebrowser");
    ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    // A relative value in XDG_CACHE_HOME is ignored, and the default below the home directory is
    // used instead.
    EXPECT_EQ(NSApplicationDirectories::caches(), NSHomeDirectory() + "/.cache/moviebrowser");
    if (savedCache) ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");

    // A path under the home directory is abbreviated when tildes are not expanded.
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    TemporaryDirectory directory;
    ::setenv("HOME", directory.path().c_str(), 1);
    // Home and root are made the same directory, so the root part of the path shortens to a bare
    // tilde. The trailing slash must not show up as a double slash in the result.
    NSApplicationDirectories::setRoot(directory.path() + "/");
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, false),
              std::vector<std::string>{"~/cache/moviebrowser"});
    if (savedHome) ::setenv("HOME", home.c_str(), 1);
    else ::unsetenv("HOME");

    // Callers can append a file name directly, since the path ends in a slash.
    EXPECT_EQ(NSTemporaryDirectory().back(), '/');
}

// A destination whose stat failed for a passing reason (an I/O error) is no free name: a move or copy
// there fails with that reason and leaves both files as they were.
TEST_F(NSFileManagerTest, AMoveOrCopyNeverGoesOverADestinationItCouldNotLookAt) {
    const auto manager = NSFileManager::defaultManager();
    const std::string source = pathFor("source"), destination = pathFor("destination");
    // The two files differ in their single byte, so the checks at the end can tell which content
    // is at which path.
    ASSERT_TRUE(manager->createFileAtPath_contents_attributes(source, Value::Data{'s'}));
    ASSERT_TRUE(manager->createFileAtPath_contents_attributes(destination, Value::Data{'d'}));
    // The hook returns the errno to report, or 0 to let the call go ahead. Only looking at the
    // destination fails; every other call, and the same call on the source, runs as usual.
    FileCalls::setFailureHookForTesting([&](FileCall call, const std::string& path) { return call == FileCall::Stat && path == destination ? EIO : 0; });
    NSError moveError, copyError;
    EXPECT_FALSE(manager->moveItemAtPath_toPath_error(source, destination, &moveError));
    EXPECT_FALSE(manager->copyItemAtPath_toPath_error(source, destination, &copyError));
    // Taken out before the contents are read back, so that the injected error cannot affect those
    // checks. The hook also refers to local variables and must not outlive the test.
    FileCalls::setFailureHookForTesting({});
    // The move asks the rename itself not to replace (it looks at nothing first): the name is taken.
    EXPECT_EQ(moveError.code, NSFileWriteFileExistsError) << moveError.localizedDescription();
    // This is the system's text for EIO, so the copy reports the injected failure and does not
    // claim that the name is taken.
    EXPECT_NE(copyError.localizedDescription().find("Input/output error"), std::string::npos) << copyError.localizedDescription();
    EXPECT_EQ(manager->contentsAtPath(source), Value::Data{'s'});
    EXPECT_EQ(manager->contentsAtPath(destination), Value::Data{'d'});
}

// A file put at the destination after the move looked (here, as the rename is asked for) is never
// replaced: the move fails with the name taken and both files stay as they are.
TEST_F(NSFileManagerTest, AMoveNeverReplacesAFilePutAtTheDestinationMeanwhile) {
    const auto manager = NSFileManager::defaultManager();
    const std::string source = pathFor("source"), destination = pathFor("destination");
    ASSERT_TRUE(manager->createFileAtPath_contents_attributes(source, Value::Data{'s'}));
    // Here the hook serves as a moment in time: it writes the file just as the rename is asked
    // for, then returns 0 so that the real rename runs and meets it. The stream is a temporary,
    // closed at the end of its statement, so the byte is written out before the rename starts.
    FileCalls::setFailureHookForTesting([&](FileCall call, const std::string& path) {
        if (call == FileCall::Rename && path == destination) std::ofstream(destination) << "d";
        return 0;
    });
    NSError error;
    EXPECT_FALSE(manager->moveItemAtPath_toPath_error(source, destination, &error));
    FileCalls::setFailureHookForTesting({});
    EXPECT_EQ(error.code, NSFileWriteFileExistsError) << error.localizedDescription();
    // The source has to be intact too, since a failed move must not lose the file it was moving.
    EXPECT_EQ(manager->contentsAtPath(source), Value::Data{'s'});
    EXPECT_EQ(manager->contentsAtPath(destination), Value::Data{'d'});
}
