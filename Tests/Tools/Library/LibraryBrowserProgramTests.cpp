#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Support/ChildSanitizerOptions.h"
#include "Support/ShellCommand.h"
#include "Support/SystemCallInjection.h"
#include "Support/TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

struct LibraryRun {
    int status = -1;
    std::string output, errors;
};

class LibraryBrowserProgram : public TemporaryDirectoryTest {
protected:
    // Runs library-browser with `arguments` (quoted for the shell) in a home of the test's own, under
    // `wrapper` when given (the start of a command line that runs what follows it).
    LibraryRun run(const std::string& arguments, const std::string& wrapper = "") {
        LibraryRun result;
        const std::string home = pathFor("home");
        fs::create_directories(home);
        const std::string command = "env HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" + home +
                                    "/data' XDG_CACHE_HOME='" + home + "/cache' " + childLeakSuppressions() + " " + wrapper + "'" +
                                    LIBRARY_BROWSER_PROGRAM "' " + arguments + " 2>'" + pathFor("stderr") + "'";
        const ShellCommandRun ran = runShellCommand(command);
        result.output = ran.output;
        result.status = ran.status;
        std::ifstream in(pathFor("stderr"));
        result.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return result;
    }
    void writePdf(const std::string& relative, const std::string& title) {
        fs::create_directories(fs::path(pathFor(relative)).parent_path());
        std::ofstream(pathFor(relative)) << "%PDF-1.4\n1 0 obj << /Title (" << title << ") >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    }
};

// A snapshot without a file name is a bad command line (exit 2), not a window that waits for a
// display.
TEST_F(LibraryBrowserProgram, ASnapshotWithoutAFileNameIsRefused) {
    writePdf("two/a.pdf", "Alpha");
    for (const std::string& arguments : {"'" + pathFor("two") + "' --snapshot", "'" + pathFor("two") + "' --snapshot ''"}) {
        SCOPED_TRACE(arguments);
        const LibraryRun r = run(arguments);
        EXPECT_EQ(r.status, 2) << r.errors;
        EXPECT_NE(r.errors.find("library-browser: --snapshot needs a name"), std::string::npos) << r.errors;
    }
}

// The pictures of a folder with fewer books than the edit picture selects (it takes the first and
// the third), and the messages of folders that cannot be shown.
TEST_F(LibraryBrowserProgram, SnapshotsOfSmallFoldersAndClearFailures) {
    writePdf("two/a.pdf", "Alpha");
    writePdf("two/b.pdf", "Beta");
    writePdf("one/a.pdf", "Alpha");
    std::ofstream(pathFor("one/bad.pdf")) << "no header";
    const struct {
        const char* folder;
        int status;
        int books;
        const char* error;  // in standard error
    } cases[] = {
        {"two", 0, 2, "library-browser: 2 books (2 new)"},
        {"one", 0, 1, "library-browser: skipped bad.pdf: not a PDF file (no %PDF- header)"},
        {"missing", 1, 0, "library-browser: not a folder: "},
        // A look that failed is not said to be a missing folder.
        {"loop", 1, 0, "library-browser: cannot look at "},
    };
    fs::create_symlink("loop", pathFor("loop"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string out = pathFor(std::string("out-") + c.folder);
        const LibraryRun r = run("--device phone '" + pathFor(c.folder) + "' --snapshot '" + out + "'");
        EXPECT_EQ(r.status, c.status) << r.errors;
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), c.books) << r.output;
        if (c.status != 0) continue;
        for (const char* picture : {"shelf.png", "list.png", "search.png", "edit.png", "delete.png"})
            EXPECT_TRUE(fs::exists(out + "/" + picture)) << picture;
        // The pictures of each view store no choice of view: a save failing half way through them
        // would leave the list chosen.
        for (const auto& e : fs::recursive_directory_iterator(pathFor("home")))
            EXPECT_NE(e.path().filename(), "UserDefaults.plist") << e.path();
    }
}

// At start the program removes the expanded copies of a library folder that was renamed (its
// own folder's are made again) and the partial folders of expansions killed mid-way.
TEST_F(LibraryBrowserProgram, TheCachesKeepNothingOfRenamedFoldersOrKilledExpansions) {
    const std::string expanded = pathFor("home/cache/moviebrowser/library-browser/expanded");
    auto entries = [&](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    LibraryRun r = run("--device phone --sample '" + pathFor("books") + "' --snapshot '" + pathFor("out") + "'");
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto before = entries(expanded);
    ASSERT_EQ(before.size(), 1u);
    const auto copies = entries(expanded + "/" + before[0]);
    ASSERT_GT(copies.size(), 1u);

    // What an expansion killed mid-way left (its process has ended), here and in the earlier
    // versions' shared folder.
    const pid_t killed = ::fork();
    if (killed == 0) ::_exit(0);
    ::waitpid(killed, nullptr, 0);
    const std::string partial = "0123456789ABCDEF0123456789ABCDEF.epub.partial-" + std::to_string(killed);
    fs::create_directories(expanded + "/" + partial + "/OEBPS");
    std::ofstream(expanded + "/" + partial + "/OEBPS/page.xhtml") << "<html/>";

    fs::rename(pathFor("books"), pathFor("renamed books"));
    r = run("--device phone '" + pathFor("renamed books") + "' --snapshot '" + pathFor("out") + "'");
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto after = entries(expanded);
    ASSERT_EQ(after.size(), 1u) << "only the renamed folder's copies";
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(entries(expanded + "/" + after[0]), copies);
}

// The program as it runs, with the folder's listing or a book's open failing in the system's own calls
// (strace's fault injection: no hook of ours is asked): it removes no book from its store, says so,
// and fails; the next run finds every book it had, none new. A book that is gone leaves the shelf.
TEST_F(LibraryBrowserProgram, AFolderOrBookThatCouldNotBeReadRemovesNoBook) {
    if (!SystemCallInjection::available()) GTEST_SKIP() << "strace cannot trace a child here";
    writePdf("books/a.pdf", "Alpha");
    writePdf("books/b.pdf", "Beta");
    const std::string snapshot = " --device phone '" + pathFor("books") + "' --snapshot '" + pathFor("out") + "'";
    LibraryRun r = run(snapshot);
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_NE(r.errors.find("library-browser: 2 books (2 new)"), std::string::npos) << r.errors;
    const struct {
        const char* name;
        const char* calls;
        const char* path;
        const char* error;
    } cases[] = {
        {"the folder's open for listing, an I/O error", "openat", "books", "EIO"},
        {"the folder's open for listing, no descriptor left", "openat", "books", "EMFILE"},
        {"the folder's entries read", "getdents64", "books", "EIO"},
        {"a book's open", "openat", "books/a.pdf", "EIO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r = run(snapshot, SystemCallInjection::callsFailing(c.calls, pathFor(c.path), c.error, "1+"));
        EXPECT_NE(r.status, 0) << r.errors;
        EXPECT_NE(r.errors.find("no book was removed from the library"), std::string::npos) << r.errors;
        r = run(snapshot);
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(r.errors.find("library-browser: 2 books (0 new)"), std::string::npos) << r.errors;
    }
    fs::remove(pathFor("books/a.pdf"));
    r = run(snapshot);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.errors.find("library-browser: 1 books (0 new)"), std::string::npos) << r.errors;
}

}  // namespace
