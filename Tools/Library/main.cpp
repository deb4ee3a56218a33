// The library's developer program.
//
//   library-browser DIR                     the EPUB and PDF books of DIR on shelves, in a window
//   library-browser --sample DIR            first writes a small shelf of made-up books into DIR
//   library-browser ... --snapshot OUT      without a display: writes OUT/shelf.png, list.png,
//                                           search.png, edit.png and delete.png (the question
//                                           Delete asks, cancelled) and prints the books
//
// The books' store is kept outside DIR (in the application-support folder); deleting a book removes
// it from the store and never touches its file. The shelf/list switch is kept between runs. The
// window opens at once and the books join it as they are read; books that cannot be read are named
// with the reason, on standard error and in the window.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "Hosts/HeadlessHost.h"
#include "Hosts/WindowHost.h"
#include "Library/ExpandedBookCache.h"
#include "Library/LibraryBrowserController.h"
#include "Library/LibraryLoader.h"
#include "Library/LibraryScanner.h"
#include "Library/SampleBooks.h"
#include "Foundation/NSBundle.h"
#include "System/ProcessShutdown.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLibraryBrowserUsage[] = "usage: library-browser [--sample] [--snapshot OUT] [window options] DIR\n";

// A bad command line: what is wrong, the usage, exit 2.
int libraryBrowserUsage(const std::string& problem) {
    std::fprintf(stderr, "library-browser: %s\n", problem.c_str());
    std::fputs(kLibraryBrowserUsage, stderr);
    return 2;
}

std::string cachesFolder(const std::string& name) {
    auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    const std::string path = (caches.empty() ? fs::temp_directory_path().string() : caches.front()) + "/library-browser/" + name;
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

bool snapshots(const std::shared_ptr<LibraryBrowserController>& library, const std::string& out, std::string* error) {
    std::error_code ec;
    fs::create_directories(out, ec);
    HeadlessHost host;
    // The pictures show each view without changing the one the user chose.
    const int kept = library->viewType();
    auto shot = [&](const char* name) {
        host.settle();
        return host.snapshot(out + "/" + name, error);
    };
    library->showViewTypeUnkept(0);
    bool ok = shot("shelf.png");
    library->showViewTypeUnkept(1);
    ok = ok && shot("list.png");
    library->showViewTypeUnkept(0);
    library->topViewController()->setSearchText("the");
    library->shelfViewController()->gridView()->setContentOffset(CGPointZero);  // the search bar in view
    ok = ok && shot("search.png");
    library->topViewController()->setSearchText("");
    library->editButtonPressed();
    const auto books = library->topViewController()->allObjects();
    // The first and third books, or as many of them as there are.
    for (size_t i = 0; i < books.size() && i < 3; i += 2) library->toggleBookEditing(books[i]);
    library->shelfViewController()->gridView()->reloadData();
    ok = ok && shot("edit.png");
    // The question Delete asks; cancelled, so nothing is deleted.
    library->deleteButtonPressed();
    ok = ok && shot("delete.png");
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(library->presentedViewController())) {
        alert->tapActionWithTitle(NSLocalizedString("Cancel"));
        host.settle();
    }
    library->doneButtonPressed();
    library->showViewTypeUnkept(kept);
    return ok;
}

}  // namespace

static int libraryBrowserMain(int argc, char** argv) {
    std::string error;
    // The device first: the screens are made for it, with a window or without.
    WindowHost::ToolCommandLine line;
    if (!WindowHost::parseToolCommandLine(argc, argv, &line, &error)) {
        std::fprintf(stderr, "library-browser: %s\n", error.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(kLibraryBrowserUsage, stdout);
        return 0;
    }
    const bool sample = line.sample;
    const std::string& snapshot = line.snapshot;
    const std::vector<std::string>& folders = line.operands;
    WindowHost::Options& windowOptions = line.window;
    if (folders.empty()) return libraryBrowserUsage("no library folder given");
    if (folders.size() > 1) return libraryBrowserUsage("one library folder at a time, not " + std::to_string(folders.size()));
    const std::string folder = folders.front();
    if (sample) {
        const int written = SampleBooks::write(folder, &error);
        if (written < 0) {
            std::fprintf(stderr, "library-browser: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "library-browser: wrote %d sample books into %s\n", written, folder.c_str());
    }
    std::shared_ptr<LibraryStore> store = LibraryStore::open(folder, "", &error);
    if (!store) {
        std::fprintf(stderr, "library-browser: %s\n", error.c_str());
        return 1;
    }
    // What could not be read is said on standard error, with the reason, and in the window.
    // A scan that may have missed books still there (the folder or a book could not be read for a
    // passing reason) removes none from the store, says so, and the tool fails.
    auto reportSkipped = [](const std::vector<LibraryScanner::Skipped>& skipped) {
        for (const auto& s : skipped) std::fprintf(stderr, "library-browser: skipped %s: %s\n", s.file.c_str(), s.reason.c_str());
        if (!LibraryScanner::mayHaveMissedBooks(skipped)) return true;
        std::fputs("library-browser: the folder could not be read whole: no book was removed from the library\n", stderr);
        return false;
    };
    // The folder's own expanded books (named like its store), so that removing the copies of books
    // that left this folder never touches another folder's.
    const std::string expandedRoot = cachesFolder("expanded");
    const std::string expandName = fs::path(store->storePath()).stem().string();
    const std::string expandDirectory = ExpandedBookCache::folderFor(expandedRoot, expandName, store->folder());
    // Books expanded straight into the shared folder (as earlier versions did) belong to no folder now;
    // nor do the copies of folders that were renamed or deleted, nor what killed expansions left.
    LibraryScanner::removeExpandedCopiesExcept(expandedRoot, {});
    ExpandedBookCache::tidy(expandedRoot, expandName);

    int status = 0;
    if (!snapshot.empty()) {
        std::vector<LibraryScanner::Skipped> skipped;
        const auto found = LibraryScanner::scan(store->folder(), expandDirectory, &skipped);
        const bool whole = reportSkipped(skipped);
        const auto added = whole ? store->merge(found, &error) : store->add(found, &error);
        if (!whole) status = 1;
        if (!added) {
            std::fprintf(stderr, "library-browser: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "library-browser: %zu books (%zu new)\n", store->books().size(), *added);
        auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
        auto library = QVViewController::create<LibraryBrowserController>(store, cachesFolder("shelves"));
        window->setRootViewController(library);
        window->makeKeyAndVisible();
        library->dataSource()->fetchedResultsController();
        library->topViewController()->repopulateDisplay();
        library->updateEmptyMessage();
        for (const auto& book : store->books()) {
            std::printf("%s\t%s\t%s\t%s\n", book->valueForKey("identifier").stringValue().c_str(),
                        book->valueForKey("title").stringValue().c_str(), book->valueForKey("author").stringValue().c_str(),
                        book->valueForKey("file").stringValue().c_str());
        }
        if (!snapshots(library, snapshot, &error)) {
            std::fprintf(stderr, "library-browser: %s\n", error.c_str());
            status = 1;
        }
    } else {
        // The window shows at once, with the books the store knew; the folder is read meanwhile
        // and its books join the shelves as they are read.
        auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
        auto library = QVViewController::create<LibraryBrowserController>(store, cachesFolder("shelves"));
        window->setRootViewController(library);
        window->makeKeyAndVisible();
        library->dataSource()->fetchedResultsController();
        library->topViewController()->repopulateDisplay();
        library->setLoading(true);
        std::weak_ptr<LibraryBrowserController> weakLibrary = library;
        LibraryLoader::Callbacks callbacks;
        size_t added = 0;
        // A store that could not be read takes none of the books read after it: they would be
        // stored again beside the ones it holds. The reason is said once, and the tool fails.
        std::string readFailure;
        callbacks.found = [&store, &added, &readFailure, weakLibrary](std::vector<LibraryStore::Entry> batch) {
            if (!readFailure.empty()) return;
            if (const auto more = store->add(batch, &readFailure)) {
                added += *more;
            } else {
                std::fprintf(stderr, "library-browser: %s\n", readFailure.c_str());
            }
            if (auto shown = weakLibrary.lock()) shown->updateEmptyMessage();
        };
        bool whole = true;
        callbacks.finished = [&store, &added, &readFailure, &whole, weakLibrary, reportSkipped](std::set<std::string> identifiers,
                                                                                                 std::vector<LibraryScanner::Skipped> skipped) {
            whole = reportSkipped(skipped);
            if (whole && readFailure.empty() && !store->keepOnly(identifiers, &readFailure))
                std::fprintf(stderr, "library-browser: %s\n", readFailure.c_str());
            if (readFailure.empty()) std::fprintf(stderr, "library-browser: %zu books (%zu new)\n", store->books().size(), added);
            if (auto shown = weakLibrary.lock()) {
                shown->setLoading(false);
                shown->showSkipped(skipped);
            }
        };
        LibraryLoader loader(store->folder(), expandDirectory, std::move(callbacks));
        windowOptions.title = "Library";
        status = WindowHost::runTool("library-browser", std::move(windowOptions), [&loader] { loader.start(); });
        loader.stop();
        if (!readFailure.empty() || !whole) status = 1;
    }
    if (!store->save(&error)) {
        std::fprintf(stderr, "library-browser: %s\n", error.c_str());
        status = 1;
    }
    return status;
}

int main(int argc, char** argv) {
    return ProcessShutdown::runMain("library-browser", [&] { return libraryBrowserMain(argc, argv); });
}
