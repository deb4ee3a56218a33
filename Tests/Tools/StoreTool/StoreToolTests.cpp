// store-tool run as a child process on temporary stores and archives.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Support/ChildSanitizerOptions.h"
#include "Support/HostileFiles.h"
#include "Support/ShellCommand.h"
#include "Support/SocketFile.h"
#include "Support/TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

class StoreToolProgram : public TemporaryDirectoryTest {
protected:
    using Run = ShellCommandRun;  // standard output and error together
    // `shell` runs first in the same shell (a limit the tool inherits).
    Run run(const std::string& arguments, const std::string& shell = "") {
#ifndef STORE_TOOL_PROGRAM
        (void)arguments;
        (void)shell;
        return {};
#else
        return runShellCommand(shell + childLeakSuppressions() + " '" STORE_TOOL_PROGRAM "' " + arguments + " 2>&1");
#endif
    }
    std::string quoted(const std::string& relative) { return "'" + pathFor(relative) + "'"; }
};

}  // namespace

TEST_F(StoreToolProgram, AMissingFileAndAnUnknownAttributeAreNamedInTheMessage) {
#ifndef STORE_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build store-tool";
#else
    auto missing = run(quoted("absent.sqlite"));
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("no such file"), std::string::npos) << missing.output;
    EXPECT_EQ(missing.output.find("unable to open database file"), std::string::npos) << missing.output;
    EXPECT_FALSE(fs::exists(pathFor("absent.sqlite")));

    {
        auto model = std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
            "Movie", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("title", NSStringAttributeType),
                                                         NSAttributeDescription::attribute("year", NSInteger64AttributeType, 0)})});
        auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
        ASSERT_TRUE(coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor("movies.sqlite"), {},
                                                                                          nullptr));
        auto context = std::make_shared<NSManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        auto movie = context->insertNewObjectForEntityForName("Movie");
        movie->setValue_forKey("Heat", "title");
        movie->setValue_forKey(int64_t(1995), "year");
        ASSERT_TRUE(context->save(nullptr));
    }
    auto found = run(quoted("movies.sqlite") + " --fetch Movie \"year > 1990\"");
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_NE(found.output.find("Heat"), std::string::npos) << found.output;
    auto unknown = run(quoted("movies.sqlite") + " --fetch Movie \"colour == 'red' AND year > 1990\"");
    EXPECT_NE(unknown.status, 0) << unknown.output;
    EXPECT_NE(unknown.output.find("\"colour\", which is not a property of \"Movie\""), std::string::npos) << unknown.output;
#endif
}

// On a full disk (a file-size limit the tool inherits: the store's shared-memory index cannot be
// made) a store is still looked into, as `annotations list` reads its store there, and is left as it
// was: the tool writes nothing into a store it only shows.
TEST_F(StoreToolProgram, AStoreOnAFullDiskIsStillReadAndLeftAsItWas) {
#ifndef STORE_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build store-tool";
#else
    {
        auto model = std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
            "Movie", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("title", NSStringAttributeType)})});
        auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
        ASSERT_TRUE(coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor("movies.sqlite"), {},
                                                                                          nullptr));
        auto context = std::make_shared<NSManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        context->insertNewObjectForEntityForName("Movie")->setValue_forKey("Heat", "title");
        ASSERT_TRUE(context->save(nullptr));
    }
    const auto bytes = [&] {
        std::ifstream in(pathFor("movies.sqlite"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = bytes();
    // 16 blocks of 512 bytes: less than the shared-memory index needs.
    const std::string noRoom = "trap '' XFSZ; ulimit -f 16; ";
    const auto shown = run(quoted("movies.sqlite"), noRoom);
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find("Movie: 1 rows"), std::string::npos) << shown.output;
    const auto fetched = run(quoted("movies.sqlite") + " --fetch Movie ''", noRoom);
    EXPECT_EQ(fetched.status, 0) << fetched.output;
    EXPECT_NE(fetched.output.find("Heat"), std::string::npos) << fetched.output;
    EXPECT_EQ(bytes(), before);
    // SQLite may make an empty log beside it to read it by; never one with changes.
    EXPECT_TRUE(!fs::exists(pathFor("movies.sqlite-wal")) || fs::file_size(pathFor("movies.sqlite-wal")) == 0);
#endif
}

// A word more than a command takes is a mistyped command line (exit 2, the usage), never ignored.
TEST_F(StoreToolProgram, AWordMoreThanTheCommandTakesIsRefused) {
#ifndef STORE_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build store-tool";
#else
    fs::create_directories(pathFor("source"));
    std::ofstream(pathFor("source/a.txt")) << "a";
    for (const std::string& arguments :
         {"--zip " + quoted("source") + " " + quoted("a.zip") + " --bogus", "--zip " + quoted("source") + " " + quoted("b.zip") + " --without-parent x",
          "--unzip " + quoted("a.zip") + " " + quoted("out") + " --without-parent",
          quoted("store.sqlite") + " --fetch Movie \"year > 1\" extra"}) {
        SCOPED_TRACE(arguments);
        auto refused = run(arguments);
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find("usage: store-tool"), std::string::npos) << refused.output;
    }
    EXPECT_FALSE(fs::exists(pathFor("a.zip")));
    EXPECT_FALSE(fs::exists(pathFor("b.zip")));
    auto zipped = run("--zip " + quoted("source") + " " + quoted("c.zip") + " --without-parent");
    EXPECT_EQ(zipped.status, 0) << zipped.output;
    EXPECT_TRUE(fs::exists(pathFor("c.zip")));
#endif
}

TEST_F(StoreToolProgram, UnzipKeepsTheFolderItExtractsIntoAndRefusesALinkChainOutOfIt) {
#ifndef STORE_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build store-tool";
#else
    auto write = [&](const std::string& zip, const std::vector<std::pair<std::string, std::string>>& files,
                     const std::vector<std::pair<std::string, std::string>>& links) {
        archive* a = archive_write_new();
        archive_write_set_format_zip(a);
        ASSERT_EQ(archive_write_open_filename(a, pathFor(zip).c_str()), ARCHIVE_OK);
        auto add = [&](const std::string& name, mode_t type, const std::string& data) {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, name.c_str());
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_filetype(entry, type);
            if (type == AE_IFLNK) archive_entry_set_symlink(entry, data.c_str());
            else archive_entry_set_size(entry, la_int64_t(data.size()));
            archive_write_header(a, entry);
            if (type == AE_IFREG) archive_write_data(a, data.data(), data.size());
            archive_entry_free(entry);
        };
        for (const auto& [name, data] : links) add(name, AE_IFLNK, data);
        for (const auto& [name, data] : files) add(name, AE_IFREG, data);
        archive_write_close(a);
        archive_write_free(a);
    };

    fs::create_directories(pathFor("out/Notes"));
    std::ofstream(pathFor("out/Notes/mine.txt")) << "mine";
    write("notes.zip", {{"Notes/theirs.txt", "theirs"}}, {});
    auto merged = run("--unzip " + quoted("notes.zip") + " " + quoted("out"));
    EXPECT_EQ(merged.status, 0) << merged.output;
    EXPECT_TRUE(fs::exists(pathFor("out/Notes/mine.txt")));
    EXPECT_TRUE(fs::exists(pathFor("out/Notes/theirs.txt")));

    std::string climb;
    for (int i = 0; i < 40; ++i) climb += "d/";
    for (int i = 0; i < 40; ++i) climb += "../";
    write("chain.zip", {}, {{"d", "."}, {"passwd", climb + "etc/passwd"}});
    auto chain = run("--unzip " + quoted("chain.zip") + " " + quoted("chain"));
    EXPECT_EQ(chain.status, 1) << chain.output;
    EXPECT_NE(chain.output.find("points outside the destination"), std::string::npos) << chain.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(pathFor("chain/passwd"))));
    EXPECT_FALSE(fs::exists(pathFor("chain")));

    // A loop of links is named as one, not as a way out.
    write("loop.zip", {}, {{"a", "b/x"}, {"b", "a/y"}});
    auto loop = run("--unzip " + quoted("loop.zip") + " " + quoted("loop"));
    EXPECT_EQ(loop.status, 1) << loop.output;
    EXPECT_NE(loop.output.find("The link \"a\" leads into a loop of links."), std::string::npos) << loop.output;
    EXPECT_FALSE(fs::exists(pathFor("loop")));
#endif
}

namespace {

// The entries of the zip archive at `path`, in their order.
std::vector<std::string> zipEntries(const std::string& path) {
    std::vector<std::string> names;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, path.c_str(), 16384) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) names.emplace_back(archive_entry_pathname(entry));
    }
    archive_read_free(a);
    return names;
}

}  // namespace

// The archive is put in place by a rename, which would replace whatever is named: a pipe, a socket
// (or a link to one) named as the archive is refused with the reason and left as it was.
TEST_F(StoreToolProgram, ZipRefusesAnArchivePathThatIsNoRegularFile) {
#ifndef STORE_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build store-tool";
#else
    fs::create_directories(pathFor("source"));
    std::ofstream(pathFor("source/a.txt")) << "a";
    ASSERT_EQ(::mkfifo(pathFor("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(placeSocketFile(pathFor("socket")));
    fs::create_symlink(pathFor("pipe"), pathFor("link-to-pipe"));
    const std::vector<std::pair<std::string, fs::file_type>> cases = {
        {pathFor("pipe"), fs::file_type::fifo},
        {pathFor("socket"), fs::file_type::socket},
        {pathFor("link-to-pipe"), fs::file_type::symlink},
    };
    for (const auto& [archive, type] : cases) {
        SCOPED_TRACE(archive);
        const auto ran = runShellCommand(childLeakSuppressions() + " timeout 60 '" STORE_TOOL_PROGRAM "' --zip '" + pathFor("source") +
                                         "' '" + archive + "' 2>&1");
        EXPECT_EQ(ran.status, 1) << ran.output;
        EXPECT_NE(ran.output.find("The destination is not a regular file"), std::string::npos) << ran.output;
        EXPECT_EQ(fs::symlink_status(archive).type(), type);
    }
    EXPECT_EQ(fs::status(pathFor("link-to-pipe")).type(), fs::file_type::fifo);
    for (const auto& entry : fs::directory_iterator(temporaryPath()))
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
#endif
}

// --zip takes a regular file or a folder: a device or a pipe is refused (and never read: a zero device
// would not end, a pipe no writer opens would wait for ever), and inside a folder left out. An archive
// written into the folder it is made of leaves itself and its temporary file out, and one that would
// replace its own source file is refused.
TEST_F(StoreToolProgram, ZipTakesAFileOrFolderAndLeavesItsOwnArchiveOut) {
#ifndef STORE_TOOL_PROGRAM
    GTEST_SKIP() << "this tree does not build store-tool";
#else
    fs::create_directories(pathFor("source/inner"));
    std::ofstream(pathFor("source/a.txt")) << "a";
    std::ofstream(pathFor("source/inner/b.txt")) << "b";
    ASSERT_EQ(::mkfifo(pathFor("source/pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(pathFor("pipe").c_str(), 0644), 0);
    const std::vector<std::string> folder = {"a.txt", "inner/", "inner/b.txt"};
    struct Case {
        std::string source, archive, flags;
        int status;
        std::string said;                  // in the output
        std::vector<std::string> entries;  // of the archive made (status 0)
    };
    std::vector<Case> cases = {
        {pathFor("pipe"), pathFor("pipe.zip"), "", 1, "zip refused: The source is not a regular file or folder.", {}},
        {pathFor("source"), pathFor("source/own.zip"), " --without-parent", 0, "", folder},
        // Again, with the archive of the first run in place: it is replaced, not archived.
        {pathFor("source"), pathFor("source/own.zip"), " --without-parent", 0, "", folder},
        {pathFor("source"), pathFor("source/inner/kept.zip"), "", 0, "", {"source/", "source/a.txt", "source/inner/", "source/inner/b.txt", "source/own.zip"}},
        {pathFor("source/a.txt"), pathFor("source/a.txt"), "", 1, "zip refused: The archive would replace its own source.", {}},
    };
    // A device of the test's own, where it may make one.
    if (placeDeviceNode(pathFor("device")))
        cases.push_back({pathFor("device"), pathFor("device.zip"), "", 1, "zip refused: The source is not a regular file or folder.", {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.archive);
        const auto ran = runShellCommand(childLeakSuppressions() + " timeout 60 '" STORE_TOOL_PROGRAM "' --zip '" + c.source + "' '" +
                                         c.archive + "'" + c.flags + " 2>&1");
        EXPECT_EQ(ran.status, c.status) << ran.output;
        EXPECT_NE(ran.output.find(c.said), std::string::npos) << ran.output;
        if (c.status == 0) {
            EXPECT_EQ(zipEntries(c.archive), c.entries);
        } else if (c.source != c.archive) {
            EXPECT_FALSE(fs::exists(c.archive));
        }
    }
    std::ifstream source(pathFor("source/a.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()), "a");
    for (const auto& entry : fs::recursive_directory_iterator(pathFor("source")))
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
#endif
}
