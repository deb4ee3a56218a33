#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Foundation/DeferredFileSync.h"
#include "Foundation/NSData.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Support/HostileFiles.h"
#include "Support/SocketFile.h"
#include "Support/TemporaryDirectory.h"
#include "System/FileCalls.h"

// Every reader of a file, the general ones too, refuses what is no regular file within its limit: at
// once, with a reason, and marked as a refusal so that a store can treat the file as a damaged one.
TEST(NSData, EveryReaderRefusesAPipeALinkToZeroASparseFileAndAFolderAtOnce) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("state.plist");
    struct Reader {
        const char* name;
        std::function<bool(NSError*)> read;  // true when it answered contents
    };
    const std::vector<Reader> readers = {
        {"dataWithContentsOfFile", [&](NSError* error) { return NSData::dataWithContentsOfFile(path, error).has_value(); }},
        {"dataWithContentsOfRegularFile",
         [&](NSError* error) { return NSData::dataWithContentsOfRegularFile(path, 1 << 20, error).has_value(); }},
        {"propertyListWithContentsOfFile",
         [&](NSError* error) { return NSPropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, error).has_value(); }},
        {"propertyListWithContentsOfFile with a limit", [&](NSError* error) {
             return NSPropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, error, 1 << 20).has_value();
         }},
    };
    for (const HostileFile kind : allHostileFiles()) {
        placeHostileFile(kind, path);
        for (const auto& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " of " + nameOf(kind));
            NSError error;
            bool read = true;
            EXPECT_TRUE(endsWithoutWaiting(path, [&] { read = reader.read(&error); }));
            EXPECT_FALSE(read);
            EXPECT_EQ(error.code, 256);
            EXPECT_TRUE(NSData::isRefusal(error));
            const std::string why = kind == HostileFile::Sparse ? "because it is larger than " : "because it isn\u2019t a regular file.";
            EXPECT_NE(error.localizedDescription().find("\u201cstate.plist\u201d couldn\u2019t be opened " + why), std::string::npos)
                << error.localizedDescription();
        }
    }
    // A file that is merely missing, or damaged, is no refusal.
    std::filesystem::remove_all(path);
    NSError missing;
    EXPECT_FALSE(NSData::dataWithContentsOfFile(path, &missing));
    EXPECT_EQ(missing.code, 260);
    EXPECT_FALSE(NSData::isRefusal(missing));
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("<plist><dict>"), path, true));
    NSError damaged;
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, &damaged));
    EXPECT_FALSE(NSData::isRefusal(damaged));
    // The general reader's limit lets a large regular file through.
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string(3 << 20, 'x'), path, false));
    EXPECT_EQ(NSData::dataWithContentsOfFile(path)->size(), size_t{3} << 20);
}

// The writers write only to a regular file or a new path: whatever else is named, or at the end of a
// link, is refused with a reason and left as it was.
TEST(NSData, WritersRefuseATargetThatIsNoRegularFileAndLeaveItAlone) {
    TemporaryDirectory folder;
    const std::string pipe = folder.pathFor("pipe"), socket = folder.pathFor("socket"), directory = folder.pathFor("folder");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(placeSocketFile(socket));
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    std::filesystem::create_symlink(pipe, folder.pathFor("link-to-pipe"));
    std::filesystem::create_symlink(socket, folder.pathFor("link-to-socket"));
    struct Case {
        std::string path;
        std::string name;  // in the description
        std::filesystem::file_type typeAfter;
    };
    std::vector<Case> cases = {
        {pipe, "pipe", std::filesystem::file_type::fifo},
        {socket, "socket", std::filesystem::file_type::socket},
        {directory, "folder", std::filesystem::file_type::directory},
        {folder.pathFor("link-to-pipe"), "link-to-pipe", std::filesystem::file_type::symlink},
        {folder.pathFor("link-to-socket"), "link-to-socket", std::filesystem::file_type::symlink},
    };
    // A device, and a link to one, where the test may make a node of its own.
    if (placeDeviceNode(folder.pathFor("device"))) {
        std::filesystem::create_symlink(folder.pathFor("device"), folder.pathFor("link-to-device"));
        cases.push_back({folder.pathFor("device"), "device", std::filesystem::file_type::character});
        cases.push_back({folder.pathFor("link-to-device"), "link-to-device", std::filesystem::file_type::symlink});
    }
    using Writer = std::function<bool(const std::string&, NSError*)>;
    const std::vector<std::pair<const char*, Writer>> writers = {
        {"atomically", [](const std::string& p, NSError* e) { return NSData::writeToFile_atomically(std::string_view("new"), p, true, e); }},
        {"in place", [](const std::string& p, NSError* e) { return NSData::writeToFile_atomically(std::string_view("new"), p, false, e); }},
        {"syncing later", [](const std::string& p, NSError* e) { return NSData::writeToFile_atomicallySyncingLater(std::string_view("new"), p, e); }},
        {"a property list", [](const std::string& p, NSError* e) {
             return NSPropertyListSerialization::writePropertyList_toFile_format_error(Value::dictionary({{"k", 1}}), p,
                                                                                       NSPropertyListXMLFormat_v1_0, e);
         }},
    };
    for (const auto& c : cases) {
        for (const auto& writer : writers) {
            SCOPED_TRACE(c.path + " written " + writer.first);
            NSError error;
            bool written = true;
            EXPECT_TRUE(endsWithoutWaiting(pipe, [&] { written = writer.second(c.path, &error); }));
            EXPECT_FALSE(written);
            EXPECT_EQ(error.code, 512);
            EXPECT_NE(error.localizedDescription().find("\u201c" + c.name + "\u201d couldn\u2019t be saved because it isn\u2019t a regular file."),
                      std::string::npos)
                << error.localizedDescription();
            EXPECT_EQ(std::filesystem::symlink_status(c.path).type(), c.typeAfter);
        }
    }
    // A new path, a regular file and a link to one are written as before (the link replaced by the file).
    const std::string regular = folder.pathFor("regular");
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("old"), regular, true));
    std::filesystem::create_symlink(regular, folder.pathFor("link-to-regular"));
    for (const std::string& target : {folder.pathFor("new"), regular, folder.pathFor("link-to-regular")}) {
        SCOPED_TRACE(target);
        NSError error;
        EXPECT_TRUE(NSData::writeToFile_atomically(std::string_view("new"), target, true, &error)) << error.localizedDescription();
        EXPECT_EQ(std::filesystem::symlink_status(target).type(), std::filesystem::file_type::regular);
        const auto bytes = NSData::dataWithContentsOfFile(target);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "new");
    }
}

// A durable write says every one of its calls that failed (an I/O error, no descriptor left), the
// stat of its target and the flush of the file included, and leaves the old contents or the new ones:
// a stat that failed is no "nothing there" to write over. What it answers matches what is left: once
// the rename has put the new contents in place the write is done, and a failed open or flush of the
// folder after it is no failed write. A new file is never written over what is there.
TEST(NSData, ADurableWriteSaysEveryFailedCallAndLeavesTheOldOrTheNewContents) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("file");
    const auto text = [&] {
        const auto bytes = NSData::dataWithContentsOfFile(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
    };
    for (const int failure : {EIO, EMFILE}) {
        bool folderFailedAfterRename = false;
        for (int n = 1;; ++n) {
            SCOPED_TRACE(std::string(std::strerror(failure)) + ", call " + std::to_string(n) + " failing");
            ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("old"), path, true));
            int seen = 0;
            bool renamed = false, failedOnFolder = false;
            FileCalls::setFailureHookForTesting([&](FileCall call, const std::string& called) {
                if (!called.starts_with(folder.path())) return 0;
                if (++seen != n) {
                    if (call == FileCall::Rename) renamed = true;
                    return 0;
                }
                failedOnFolder = renamed && called == folder.path();
                return failure;
            });
            NSError error;
            const bool written = NSData::writeToFile_atomically(std::string_view("new"), path, true, &error);
            FileCalls::setFailureHookForTesting({});
            if (seen < n) {
                EXPECT_TRUE(written) << error.localizedDescription();
                EXPECT_EQ(text(), "new");
                break;
            }
            folderFailedAfterRename = folderFailedAfterRename || failedOnFolder;
            EXPECT_EQ(text(), written ? "new" : "old") << "the answer does not match the file";
            EXPECT_EQ(written, failedOnFolder);
            if (!written) {
                EXPECT_NE(error.localizedDescription().find(std::strerror(failure)), std::string::npos)
                    << error.localizedDescription();
            }
        }
        EXPECT_TRUE(folderFailedAfterRename) << "no run failed the folder's open or flush after the rename";
    }
    DeferredFileSync::shared().flush();
    NSError error;
    EXPECT_FALSE(NSData::writeToNewFile(std::string_view("other"), path, &error));
    EXPECT_EQ(error.code, 516);
    EXPECT_EQ(text(), "new");
    EXPECT_TRUE(NSData::writeToNewFile(std::string_view("other"), folder.pathFor("copy"), &error));
}

// A write removes the temporaries of its own file that a process that has ended left beside it, and
// nothing else of the folder, which may be a person's: a file of another name that looks like a
// temporary, a live process's temporary, a link or a folder of that name.
TEST(NSData, AWriteRemovesOnlyItsOwnFilesTemporariesLeftByProcessesThatEnded) {
    TemporaryDirectory folder;
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    const std::string gone = std::to_string(ended), alive = std::to_string(::getppid());
    const std::vector<std::pair<std::string, bool>> names = {
        {".notes.sidecar.tmp" + gone + "-0-1", true},       // its own, of a process that ended
        {".budget.ods.tmp" + gone + "-7-42", false},        // another file's, or a person's
        {".notes.sidecar.tmp" + alive + "-0-1", false},     // of a process still at work
        {"notes.sidecar.tmp" + gone + "-0-1", false},       // no temporary's name
    };
    for (const auto& [name, _] : names) {
        std::ofstream(folder.pathFor(name)) << "kept";
    }
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("new"), folder.pathFor("notes.sidecar"), true));
    for (const auto& [name, removed] : names) {
        EXPECT_EQ(std::filesystem::exists(folder.pathFor(name)), !removed) << name;
    }
}
