// The library's developer program.
//
//   library-browser DIR                     the EPUB and PDF books of DIR on shelves, in a window
//   library-browser --sample DIR            first writes a small shelf of made-up books into DIR
//   library-browser ... --snapshot OUT      without a display: writes OUT/shelf.png, list.png,
//                                           search.png, edit.png and delete.png (the question
//                                           Delete asks, cancelled) and prints the books
//
// The books' store is kept outside DIR (in the application-support folder); deleting a book removes
// it from the store and never touches its file. The shelf/list switch is kept between runs.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUserDefaults.h"
#include "Hosts/HeadlessHost.h"
#include "Hosts/WindowHost.h"
#include "Library/LibraryBrowserController.h"
#include "Library/LibraryScanner.h"
#include "Library/SampleBooks.h"
#include "Foundation/NSBundle.h"
#include "System/ProcessShutdown.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

int libraryBrowserUsage() {
    std::fputs("usage: library-browser [--sample] [--snapshot OUT] [window options] DIR\n", stderr);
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
    const int kept = library->viewType();
    auto shot = [&](const char* name) {
        host.settle();
        return host.snapshot(out + "/" + name, error);
    };
    library->setViewType(0);
    bool ok = shot("shelf.png");
    library->setViewType(1);
    ok = ok && shot("list.png");
    library->setViewType(0);
    library->topViewController()->setSearchText("the");
    library->shelfViewController()->gridView()->setContentOffset(CGPointZero);  // the search bar in view
    ok = ok && shot("search.png");
    library->topViewController()->setSearchText("");
    library->editButtonPressed();
    const auto books = library->topViewController()->allObjects();
    for (size_t i = 0; i < books.size() && i < 2; ++i) library->toggleBookEditing(books[i * 2]);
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
    library->setViewType(kept);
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
    if (line.help) return libraryBrowserUsage();
    const bool sample = line.sample;
    const std::string& snapshot = line.snapshot;
    const std::vector<std::string>& folders = line.operands;
    WindowHost::Options& windowOptions = line.window;
    if (folders.size() != 1) return libraryBrowserUsage();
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
    std::vector<std::string> skipped;
    const auto found = LibraryScanner::scan(store->folder(), cachesFolder("expanded"), &skipped);
    const size_t added = store->merge(found);
    for (const auto& name : skipped) std::fprintf(stderr, "library-browser: skipped %s (unreadable)\n", name.c_str());
    std::fprintf(stderr, "library-browser: %zu books (%zu new)\n", store->books().size(), added);

    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    auto library = QVViewController::create<LibraryBrowserController>(store, cachesFolder("shelves"));
    window->setRootViewController(library);
    window->makeKeyAndVisible();
    library->dataSource()->fetchedResultsController();
    library->topViewController()->repopulateDisplay();

    int status = 0;
    if (!snapshot.empty()) {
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
        windowOptions.title = "Library";
        status = WindowHost::runTool("library-browser", std::move(windowOptions));
    }
    store->save();
    return status;
}

int main(int argc, char** argv) { return ProcessShutdown::endMain("library-browser", libraryBrowserMain(argc, argv)); }
