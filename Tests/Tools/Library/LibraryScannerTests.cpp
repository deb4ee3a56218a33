#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <thread>

#include "ArchiveCopier/ArchiveNameLocale.h"
#include "Bookshelf/QVXEpubUtility.h"
#include "Library/EpubArchive.h"
#include "Library/ExpandedBookCache.h"
#include "Library/LibraryLoader.h"
#include "Library/LibraryScanner.h"
#include "Support/FailingFileCalls.h"
#include "Support/HostileFiles.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"
#include "System/FileCalls.h"
#include "System/RegularFile.h"

namespace fs = std::filesystem;

namespace {

struct ZipEntry {
    std::string name;
    enum Kind { File, Folder, Link } kind = File;
    std::string data;  // a file's bytes, a link's target
};

// A zip archive written entry by entry, hostile names and links included; names beyond ASCII are
// marked as UTF-8, as most zip writers mark them.
void writeBookZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    ArchiveNameLocale names;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, 0644);
        if (e.kind == ZipEntry::File) {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, la_int64_t(e.data.size()));
        } else if (e.kind == ZipEntry::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
        } else {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.data.c_str());
        }
        archive_write_header(a, entry);
        if (e.kind == ZipEntry::File && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

const char kBookContainer[] =
    R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
    R"(<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)";

std::string bookPackage(const std::string& title, const std::string& manifest = "", const std::string& extraMetadata = "") {
    return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" unique-identifier="id" version="3.0">)"
           R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:x</dc:identifier><dc:title>)" +
           title + "</dc:title><dc:creator>Ada Moss</dc:creator>" + extraMetadata + "</metadata><manifest>" + manifest +
           "</manifest></package>";
}

// The entries of a zipped book of that title, its container and package alone.
std::vector<ZipEntry> titledBook(const std::string& title) {
    return {{"META-INF/container.xml", ZipEntry::File, kBookContainer}, {"OEBPS/content.opf", ZipEntry::File, bookPackage(title)}};
}

// A 1 x 1 PNG (a red pixel).
std::string tinyPng() {
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41,
        0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00,
        0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

double threadCpuSeconds() {
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A process started for a test, killed and waited for when the test ends, however it ends.
struct ChildProcess {
    pid_t pid = -1;
    ~ChildProcess() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// A copy of this process (the same program) that waits to be killed.
void startTwin(ChildProcess* child) {
    child->pid = ::fork();
    if (child->pid == 0) {
        for (;;) ::pause();
    }
}

class LibraryScannerTest : public TemporaryDirectoryTest {
protected:
    void write(const std::string& relative, const std::string& bytes) {
        const fs::path p = pathFor(relative);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::map<std::string, std::string> skippedByFile(const std::vector<LibraryScanner::Skipped>& skipped) {
        std::map<std::string, std::string> out;
        for (const auto& s : skipped) out[s.file] = s.reason;
        return out;
    }
};

TEST_F(LibraryScannerTest, PdfTitlesInEveryStringFormBrowsersAndWritersUse) {
    const std::string utf16Title = std::string("\xFE\xFF\x00R\x00\xE9\x00s\x00u\x00m\x00\xE9\xD8\x3D\xDE\x00", 18);
    const struct {
        const char* name;
        std::string info;
        const char* title;
    } cases[] = {
        {"literal", "/Title (Plain \\(Title\\))", "Plain (Title)"},
        {"octal UTF-16", "/Title (\\376\\377\\000R\\000\\351\\000s\\000u\\000m\\000\\351)", "R\xC3\xA9sum\xC3\xA9"},
        {"raw UTF-16", "/Title (" + utf16Title + ")", "R\xC3\xA9sum\xC3\xA9\xF0\x9F\x98\x80"},
        {"hex UTF-16", "/Title <FEFF 0052 00E9 0073 0075 006D 00E9>", "R\xC3\xA9sum\xC3\xA9"},
        {"Latin-1", "/Title (Caf\\351)", "Caf\xC3\xA9"},
        {"a longer key is not the title", "/TitleStyle (No) /Title (Yes)", "Yes"},
        {"a reference is no title", "/Title 12 0 R", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("t.pdf", "%PDF-1.4\n1 0 obj\n<< " + c.info + " /Author (Jo) >>\nendobj\n%%EOF\n");
        std::string title, author;
        LibraryScanner::pdfInfo(pathFor("t.pdf"), &title, &author);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(author, "Jo");
    }
    // Browsers write the information dictionary at the end, after the pages.
    write("late.pdf", "%PDF-1.7\n" + std::string(200 * 1024, ' ') + "\n9 0 obj << /Title <FEFF0041> >> endobj\n%%EOF\n");
    std::string title;
    LibraryScanner::pdfInfo(pathFor("late.pdf"), &title, nullptr);
    EXPECT_EQ(title, "A");
}

// A book that cannot be read is left out with a reason a person can act on; nothing is read
// from outside the book, and nothing is read forever.
TEST_F(LibraryScannerTest, UnreadableBooksAreSkippedWithTheirReasons) {
    write("books/good.pdf", "%PDF-1.4\n<< /Title (Good) >>\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    write("books/fake.pdf", "PK\x03\x04 not a pdf");
    write("books/garbage.pdf", "%PDF-1.4 garbage");
    write("books/broken.epub", "not a zip");
    fs::create_directories(pathFor("books/folder.pdf"));
    ASSERT_EQ(::mkfifo(pathFor("books/pipe.epub").c_str(), 0600), 0);
    // An expanded book whose package is a link to an endless file: it would hash forever.
    write("books/zero.epub/META-INF/container.xml", kBookContainer);
    fs::create_directories(pathFor("books/zero.epub/OEBPS"));
    placeHostileFile(HostileFile::LinkToZero, pathFor("books/zero.epub/OEBPS/content.opf"));
    // One whose container is a link to a file outside the book.
    write("outside.xml", kBookContainer);
    fs::create_directories(pathFor("books/out.epub/META-INF"));
    fs::create_symlink(pathFor("outside.xml"), pathFor("books/out.epub/META-INF/container.xml"));
    write("books/out.epub/OEBPS/content.opf", bookPackage("Out"));
    // A zipped book without a container.
    writeBookZip(pathFor("books/bare.epub"), {{"mimetype", ZipEntry::File, "application/epub+zip"}});
    // One whose container cannot be looked at (META-INF is a link to itself): no missing container,
    // and no look that failed for now either.
    fs::create_directories(pathFor("books/loop.epub"));
    fs::create_symlink("META-INF", pathFor("books/loop.epub/META-INF"));
    // A name that is a link to itself, and zipped books whose names cannot all be made: each is
    // refused the same way on every run, so it leaves the shelf.
    fs::create_symlink("self.epub", pathFor("books/self.epub"));
    writeBookZip(pathFor("books/through-a-file.epub"), {{"a", ZipEntry::File, "x"}, {"a/inner", ZipEntry::File, "y"}});
    writeBookZip(pathFor("books/folder-on-a-file.epub"), {{"a", ZipEntry::File, "x"}, {"a/", ZipEntry::Folder, ""}});
    // A book whose files have names beyond ASCII, marked as UTF-8 in its archive: it is read.
    const std::string named = "OEBPS/f\xC3\xAFl\xC3\xA9 \xE5\x90\x8D.opf";
    std::string namingContainer = kBookContainer;
    namingContainer.replace(namingContainer.find("OEBPS/content.opf"), std::string("OEBPS/content.opf").size(), named);
    writeBookZip(pathFor("books/named.epub"), {{"META-INF/container.xml", ZipEntry::File, namingContainer},
                                               {named, ZipEntry::File, bookPackage("Named")}});

    std::vector<LibraryScanner::Skipped> skipped;
    const auto found = LibraryScanner::scan(pathFor("books"), pathFor("expanded"), &skipped);
    ASSERT_EQ(found.size(), 2u);
    std::set<std::string> titles;
    for (const auto& book : found) titles.insert(book.title);
    EXPECT_EQ(titles, (std::set<std::string>{"Good", "Named"}));
    for (const auto& s : skipped) EXPECT_FALSE(s.passing) << s.file << " is no book on every run: " << s.reason;
    const auto reasons = skippedByFile(skipped);
    const std::map<std::string, std::string> expected = {
        {"bare.epub", "no META-INF/container.xml: not an EPUB book"},
        {"broken.epub", "not a zip archive"},
        {"fake.pdf", "not a PDF file (no %PDF- header)"},
        {"garbage.pdf", "a damaged PDF: no trailer names its document catalog (/Root)"},
        {"loop.epub", "META-INF/container.xml cannot be looked at: Too many levels of symbolic links"},
        {"self.epub", "cannot be read: Too many levels of symbolic links"},
        {"through-a-file.epub", "cannot write a/inner: Not a directory"},
        {"folder-on-a-file.epub", "cannot make folder a/: "},
        {"folder.pdf", "not a regular file"},
        {"out.epub", "META-INF/container.xml is not a file inside the book"},
        {"pipe.epub", "not a regular file"},
        {"zero.epub", "its container names no package document that is a file inside the book"},
    };
    ASSERT_EQ(reasons.size(), expected.size());
    for (const auto& [file, reason] : expected) {
        ASSERT_TRUE(reasons.count(file)) << file;
        EXPECT_EQ(reasons.at(file).rfind(reason, 0), 0u) << file << ": " << reasons.at(file);
    }
    // The package reader itself refuses the device and any link out of the book.
    EXPECT_FALSE(QVXEpubUtility::fileInsideBook(pathFor("books/zero.epub"), "OEBPS/content.opf"));
    EXPECT_FALSE(QVXEpubUtility::fileInsideBook(pathFor("books/out.epub"), "META-INF/container.xml"));
    EXPECT_TRUE(QVXEpubUtility::fileInsideBook(pathFor("books/out.epub"), "OEBPS/content.opf"));
}

// A book file is judged by its type and size before it is opened or read: a pipe (opening it would
// wait for a writer), a link to a device that never ends and a file larger than any book of its kind
// (sparse, so it costs no disk, but hashing it would read 20 GB) are skipped at once with the reason,
// one byte over the limit as surely as 20 GB. (Times are this thread's CPU, which reads the file.)
TEST_F(LibraryScannerTest, OnlyRegularFilesWithinTheLimitOfTheirKindAreRead) {
    const std::string pdf = "%PDF-1.4\n1 0 obj << /Title (Book) >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    writeBookZip(pathFor("book.zip"), {{"META-INF/container.xml", ZipEntry::File, kBookContainer},
                                       {"OEBPS/content.opf", ZipEntry::File, bookPackage("Book")}});
    std::ifstream zip(pathFor("book.zip"), std::ios::binary);
    const std::string epub(std::istreambuf_iterator<char>(zip), {});
    auto sparse = [&](const std::string& name, const std::string& start, uint64_t size) {
        write("books/" + name, start);
        fs::resize_file(pathFor("books/" + name), size);
    };
    const uint64_t huge = uint64_t(20) << 30;
    const std::string tooLargePdf = "the file is larger than 1 GB, the limit for a PDF book";
    const std::string tooLargeEpub = "the file is larger than 512 MB, the limit for an EPUB book";
    write("books/good.pdf", pdf);
    write("books/good.epub", epub);
    sparse("huge.pdf", pdf, huge);
    sparse("huge.epub", epub, huge);
    sparse("over.pdf", pdf, LibraryScanner::kMaxPdfFileBytes + 1);
    sparse("over.epub", epub, LibraryScanner::kMaxEpubFileBytes + 1);
    std::map<std::string, std::string> expected = {{"huge.pdf", tooLargePdf},  {"huge.epub", tooLargeEpub},
                                                   {"over.pdf", tooLargePdf},  {"over.epub", tooLargeEpub},
                                                   {"good.pdf", ""},           {"good.epub", ""}};
    for (const std::string ext : {"pdf", "epub"}) {
        ASSERT_EQ(::mkfifo(pathFor("books/pipe." + ext).c_str(), 0600), 0);
        placeHostileFile(HostileFile::LinkToZero, pathFor("books/zero." + ext));
        expected["pipe." + ext] = "not a regular file";
        expected["zero." + ext] = "not a regular file";
    }
    for (const auto& [file, reason] : expected) {
        SCOPED_TRACE(file);
        std::string why;
        const double started = threadCpuSeconds();
        const auto entry = LibraryScanner::read(pathFor("books"), file, pathFor("expanded"), &why);
        EXPECT_LT(threadCpuSeconds() - started, 1.0);
        if (reason.empty()) {
            ASSERT_TRUE(entry) << why;
            EXPECT_EQ(entry->title, "Book");
        } else {
            EXPECT_FALSE(entry);
            EXPECT_EQ(why, reason);
        }
    }
    // The archive reader keeps the same rule for any caller.
    std::string reason;
    EXPECT_FALSE(EpubArchive::expand(pathFor("books/huge.epub"), pathFor("expanded/huge.epub"), &reason));
    EXPECT_EQ(reason, tooLargeEpub);
    EXPECT_FALSE(EpubArchive::expand(pathFor("books/pipe.epub"), pathFor("expanded/pipe.epub"), &reason));
    EXPECT_EQ(reason, "not a regular file");
    std::string title = "unset";
    LibraryScanner::pdfInfo(pathFor("books/huge.pdf"), &title, nullptr);
    EXPECT_EQ(title, "");
}

// A book is read, hashed and expanded through the descriptor of the file that was checked: the name
// is never opened again, so a book put at it in between (another book, or a pipe) is not what is
// expanded, and no book is kept under the other's digest. Every later open of the name finds the
// other file there. The descriptor, read to the end to hash the book, is read again from its start.
TEST_F(LibraryScannerTest, ABookIsExpandedFromTheFileThatWasCheckedNotFromItsNameLater) {
    writeBookZip(pathFor("first.epub"), titledBook("First"));
    writeBookZip(pathFor("second.epub"), titledBook("Second"));
    ASSERT_EQ(::mkfifo(pathFor("pipe").c_str(), 0600), 0);
    fs::create_directories(pathFor("books"));
    const std::string name = pathFor("books/book.epub");
    for (const std::string replacement : {"second.epub", "pipe"}) {
        SCOPED_TRACE(replacement);
        fs::copy_file(pathFor("first.epub"), name, fs::copy_options::overwrite_existing);
        // The file calls' hook sees each open of a checked file just before it is made.
        int opens = 0;
        FileCalls::setFailureHookForTesting([&](FileCall call, const std::string& opened) {
            if (call == FileCall::Open && opened == name && ++opens > 1) {
                fs::remove(name);
                if (replacement == "pipe") fs::create_symlink(pathFor("pipe"), name);
                else fs::copy_file(pathFor(replacement), name);
            }
            return 0;
        });
        std::string reason, copy;
        const auto entry = LibraryScanner::read(pathFor("books"), "book.epub", pathFor("expanded-" + replacement), &reason, &copy);
        FileCalls::setFailureHookForTesting({});
        ASSERT_TRUE(entry) << reason;
        EXPECT_EQ(entry->title, "First");
        const auto metadata = QVXEpubUtility::metadataFromPath(pathFor("expanded-" + replacement + "/" + copy));
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->title, "First");
        fs::remove(name);
    }
}

// A book written over in place while it is expanded (the file that was hashed, so the same descriptor)
// would leave the other content's expansion under the first content's digest, read on every later run
// as the book: it is skipped for now, its expansion removed, and read whole next time.
TEST_F(LibraryScannerTest, ABookWrittenOverWhileItIsExpandedIsSkippedForNowAndReadNextTime) {
    writeBookZip(pathFor("first.epub"), titledBook("First"));
    writeBookZip(pathFor("second.epub"), titledBook("Second"));
    fs::create_directories(pathFor("books"));
    const std::string name = pathFor("books/book.epub");
    fs::copy_file(pathFor("first.epub"), name);
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string second = bytesOf(pathFor("second.epub"));
    bool written = false;
    std::string reason, copy;
    bool passing = false;
    {
        // The expansion's first read of the book finds it written over.
        FailingFileCalls failing([&](FileCall call, const std::string& path) {
            if (call == FileCall::Read && path == name && !written) {
                written = true;
                std::ofstream(name, std::ios::binary | std::ios::trunc) << second;
            }
            return 0;
        });
        EXPECT_FALSE(LibraryScanner::read(pathFor("books"), "book.epub", pathFor("expanded"), &reason, &copy, &passing));
    }
    ASSERT_TRUE(written);
    EXPECT_TRUE(passing) << reason;
    EXPECT_EQ(reason, "changed while it was read");
    EXPECT_TRUE(fs::is_empty(pathFor("expanded"))) << "no expansion is kept under the first content's name";

    fs::copy_file(pathFor("first.epub"), name, fs::copy_options::overwrite_existing);
    const auto entry = LibraryScanner::read(pathFor("books"), "book.epub", pathFor("expanded"), &reason, &copy, &passing);
    ASSERT_TRUE(entry) << reason;
    EXPECT_EQ(entry->title, "First");
}

// A process killed while it expands a book leaves its partial folder; the next expansion beside it
// removes those whose process has ended or runs another program, and keeps those that may still be
// under way (this process's, another process's of this same program) and all that is not one.
TEST_F(LibraryScannerTest, PartialFoldersOfKilledExpansionsGoWhenTheNextBookExpands) {
    const pid_t ended = endedProcess();
    ChildProcess other, twin;
    char sleepName[] = "sleep", seconds[] = "120";
    char* sleepArguments[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&other.pid, "sleep", nullptr, nullptr, sleepArguments, environ), 0);
    startTwin(&twin);
    ASSERT_GT(twin.pid, 0);
    write("outside/keep.txt", "KEEP");
    const std::string folder = pathFor("expanded");
    auto partial = [](const std::string& name, pid_t pid) { return name + ".epub.partial-" + std::to_string(pid); };
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {partial("ENDED", ended), false},
        {partial("OTHER", other.pid), false},
        {partial("TWIN", twin.pid), true},
        {partial("SELF", ::getpid()), true},
        {"ODD.epub.partial-12x", true},
        {"DONE.epub", true},
    };
    for (const auto& c : cases) {
        write("expanded/" + c.name + "/OEBPS/page.xhtml", "<html/>");
        // A link inside a removed folder goes, never what it leads to.
        fs::create_symlink(pathFor("outside"), pathFor("expanded/" + c.name + "/outside"));
    }
    // A link named like a partial folder is no folder of ours.
    const std::string link = partial("LINK", ended);
    fs::create_symlink(pathFor("outside"), pathFor("expanded/" + link));

    writeBookZip(pathFor("book.epub"), {{"META-INF/container.xml", ZipEntry::File, kBookContainer},
                                        {"OEBPS/content.opf", ZipEntry::File, bookPackage("Next")}});
    std::string reason;
    ASSERT_TRUE(EpubArchive::expand(pathFor("book.epub"), folder + "/NEXT.epub", &reason)) << reason;
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder + "/" + c.name), c.kept) << c.name;
    EXPECT_TRUE(fs::is_symlink(folder + "/" + link));
    EXPECT_TRUE(fs::is_directory(folder + "/NEXT.epub"));
    std::ifstream kept(pathFor("outside/keep.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "KEEP");
}

// The copies of a library folder that was renamed or deleted go at the next start, with the partial
// folders of killed expansions; the copies of a folder on a disk that is not mounted, of the folder
// in use, of one whose owner cannot be told, and whatever is not a folder of ours stay.
TEST_F(LibraryScannerTest, CopiesOfLibraryFoldersThatAreGoneAreRemovedAndNoOthers) {
    const std::string root = pathFor("expanded");
    auto name = [](int i) { return std::string(31, '0') + char('0' + i); };
    auto folderOf = [&](int i) { return root + "/" + name(i); };
    for (const char* library : {"library/renamed", "library/kept", "library/current"}) fs::create_directories(pathFor(library));
    EXPECT_EQ(ExpandedBookCache::folderFor(root, name(0), pathFor("library/renamed")), folderOf(0));
    ExpandedBookCache::folderFor(root, name(1), pathFor("library/kept"));
    ExpandedBookCache::folderFor(root, name(2), pathFor("library/current"));
    for (int i = 0; i < 3; ++i) write("expanded/" + name(i) + "/BOOK.epub/OEBPS/content.opf", bookPackage("Copy"));
    write("expanded/" + name(1) + "/BOOK.epub.partial-" + std::to_string(endedProcess()) + "/x", "x");
    write("expanded/OLD.epub.partial-" + std::to_string(endedProcess()) + "/x", "x");
    fs::rename(pathFor("library/renamed"), pathFor("library/renamed again"));
    fs::remove_all(pathFor("library/current"));

    // A folder on a disk that is not mounted: its path is missing, on another device than the note's.
    struct stat here {};
    ASSERT_EQ(::stat(temporaryPath().c_str(), &here), 0);
    const std::string unmounted = std::to_string(uint64_t(here.st_dev) + 1) + "\n" + pathFor("media/disk/Books");
    const std::string deleted = std::to_string(uint64_t(here.st_dev)) + "\n" + pathFor("library/deleted");
    write("expanded/" + name(3) + "/library-folder", unmounted);
    write("expanded/" + name(4) + "/BOOK.epub/x", "a folder without a note");
    fs::create_directories(folderOf(5));
    fs::create_symlink(pathFor("note"), folderOf(5) + "/library-folder");
    write("note", deleted);
    write("outside/library-folder", deleted);
    fs::create_symlink(pathFor("outside"), folderOf(6));
    write("expanded/" + name(7), deleted);
    write("expanded/notours/library-folder", deleted);
    write("expanded/" + name(8) + "/library-folder", deleted);
    write("expanded/" + name(9) + "/library-folder", "not a note");

    const auto tidied = ExpandedBookCache::tidy(root, name(2));
    EXPECT_EQ(tidied.folders, 2u);
    EXPECT_EQ(tidied.partials, 2u);
    EXPECT_FALSE(fs::exists(folderOf(0))) << "renamed";
    EXPECT_FALSE(fs::exists(folderOf(8))) << "deleted";
    for (int i : {1, 2, 3, 4, 5, 9}) EXPECT_TRUE(fs::is_directory(folderOf(i))) << i;
    EXPECT_TRUE(fs::is_regular_file(folderOf(1) + "/BOOK.epub/OEBPS/content.opf"));
    EXPECT_TRUE(fs::is_symlink(folderOf(6)));
    EXPECT_TRUE(fs::exists(pathFor("outside/library-folder")));
    EXPECT_TRUE(fs::is_regular_file(folderOf(7)));
    EXPECT_TRUE(fs::exists(root + "/notours"));
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(folderOf(1))) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"BOOK.epub", "library-folder"}));
    for (const auto& e : fs::directory_iterator(root)) EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos);

    // A library folder that comes back (renamed again, or a disk mounted again) gets a note again.
    fs::rename(pathFor("library/renamed again"), pathFor("library/renamed"));
    ExpandedBookCache::folderFor(root, name(0), pathFor("library/renamed"));
    EXPECT_EQ(ExpandedBookCache::tidy(root, name(2)).folders, 0u);
    EXPECT_TRUE(fs::is_directory(folderOf(0)));
}

// Links in an archive are judged where they really lead: through the links before them.
TEST_F(LibraryScannerTest, ArchiveLinksThatLeaveTheBookRefuseItAndOthersBecomeCopies) {
    write("secret.txt", "SECRET");
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* reason;  // empty: the book expands
    } cases[] = {
        {"chain through a link to the root",
         {{"d", ZipEntry::Link, "."}, {"d/d/x", ZipEntry::Link, "../../secret.txt"}, {"d/d/x", ZipEntry::File, "overwritten?"}},
         "link d/d/x leads outside the book"},
        {"chain through a folder link",
         {{"a/", ZipEntry::Folder, ""}, {"a/up", ZipEntry::Link, ".."}, {"a/up/up", ZipEntry::Link, ".."}, {"a/up/up/x", ZipEntry::File, "x"}},
         "link a/up/up leads outside the book"},
        {"absolute link", {{"x", ZipEntry::Link, pathFor("secret.txt")}}, "link x leads outside the book"},
        {"climbing entry", {{"../escape.txt", ZipEntry::File, "x"}}, "entry ../escape.txt leaves the book"},
        {"links inside",
         {{"META-INF/", ZipEntry::Folder, ""},
          {"OEBPS/content.opf", ZipEntry::File, bookPackage("Linked")},
          {"real.xml", ZipEntry::File, kBookContainer},
          {"here", ZipEntry::Link, "."},
          {"META-INF/container.xml", ZipEntry::Link, "../here/real.xml"}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBookZip(pathFor("book.zip"), c.entries);
        const std::string destination = pathFor("expanded/book.epub");
        fs::remove_all(destination);
        std::string reason;
        const bool ok = EpubArchive::expand(pathFor("book.zip"), destination, &reason);
        std::ifstream secret(pathFor("secret.txt"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "SECRET");
        EXPECT_FALSE(fs::exists(pathFor("escape.txt")));
        EXPECT_FALSE(fs::exists(pathFor("expanded/x")));
        if (*c.reason) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(reason, c.reason);
            EXPECT_FALSE(fs::exists(destination)) << "a refused book leaves nothing";
            continue;
        }
        ASSERT_TRUE(ok) << reason;
        // No link is made on disk: the linked container is a copy of the file it named.
        EXPECT_FALSE(fs::is_symlink(destination + "/META-INF/container.xml"));
        const auto meta = QVXEpubUtility::metadataFromPath(destination);
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->title, "Linked");
    }
}

// A link's target is followed part by part from where the walk stands, so a long one costs its
// length; a whole book walks at most a fixed number of parts. (Times are the thread's own CPU, which
// a busy machine does not stretch.)
TEST_F(LibraryScannerTest, LongArchiveLinksAreFollowedInLinearTimeWithinABudget) {
    fs::create_directories(pathFor("books"));
    std::string deep = "a";
    for (int i = 1; i < 30000; ++i) deep += "/a";
    std::vector<ZipEntry> entries = {{"META-INF/container.xml", ZipEntry::File, kBookContainer},
                                     {"OEBPS/content.opf", ZipEntry::File, bookPackage("Deep")}};
    for (int i = 0; i < 5; ++i) entries.push_back({"link" + std::to_string(i), ZipEntry::Link, deep});
    writeBookZip(pathFor("books/deep.epub"), entries);
    double started = threadCpuSeconds();
    std::string reason;
    const auto entry = LibraryScanner::read(pathFor("books"), "deep.epub", pathFor("expanded"), &reason);
    EXPECT_LT(threadCpuSeconds() - started, 1.0);
    ASSERT_TRUE(entry) << reason;
    EXPECT_EQ(entry->title, "Deep");

    const uint64_t links = EpubArchive::kMaxPathParts / 30000 + 1;
    for (uint64_t i = 5; i < links; ++i) entries.push_back({"link" + std::to_string(i), ZipEntry::Link, deep});
    writeBookZip(pathFor("many.zip"), entries);
    started = threadCpuSeconds();
    EXPECT_FALSE(EpubArchive::expand(pathFor("many.zip"), pathFor("expanded/many.epub"), &reason));
    EXPECT_LT(threadCpuSeconds() - started, 1.0);
    EXPECT_EQ(reason, "paths and links of more than " + std::to_string(EpubArchive::kMaxPathParts) + " parts in all");
    EXPECT_FALSE(fs::exists(pathFor("expanded/many.epub")));
}

// A small book that would expand past the compression ratio of any archive is refused; the expanded
// copies of books that left the folder go with them.
TEST_F(LibraryScannerTest, ABookIsHeldToTheArchiveRatioAndItsCopyGoesWhenItDoes) {
    fs::create_directories(pathFor("books"));
    writeBookZip(pathFor("books/zeros.epub"), {{"META-INF/container.xml", ZipEntry::File, kBookContainer},
                                               {"OEBPS/content.opf", ZipEntry::File, bookPackage("Zeros")},
                                               {"OEBPS/zeros.bin", ZipEntry::File, std::string(48 << 20, '\0')}});
    ASSERT_LT(fs::file_size(pathFor("books/zeros.epub")) * 1000, uint64_t(48) << 20) << "the archive compresses past the ratio";
    writeBookZip(pathFor("books/plain.epub"), {{"META-INF/container.xml", ZipEntry::File, kBookContainer},
                                               {"OEBPS/content.opf", ZipEntry::File, bookPackage("Plain")}});
    writeBookZip(pathFor("books/gone.epub"), {{"META-INF/container.xml", ZipEntry::File, kBookContainer},
                                              {"OEBPS/content.opf", ZipEntry::File, bookPackage("Gone")}});
    std::vector<LibraryScanner::Skipped> skipped;
    auto found = LibraryScanner::scan(pathFor("books"), pathFor("expanded"), &skipped);
    ASSERT_EQ(found.size(), 2u);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].file, "zeros.epub");
    EXPECT_EQ(skipped[0].reason, "the book expands more than 1000 times its size");
    auto copies = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(pathFor("expanded"))) names.insert(e.path().filename().string());
        return names;
    };
    EXPECT_EQ(copies().size(), 2u) << "the refused book leaves no copy";

    fs::remove(pathFor("books/gone.epub"));
    found = LibraryScanner::scan(pathFor("books"), pathFor("expanded"), &skipped);
    ASSERT_EQ(found.size(), 1u);
    const auto left = copies();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(QVXEpubUtility::metadataFromPath(pathFor("expanded/" + *left.begin()))->title, "Plain");

    // The loader, which the window reads with, removes them the same way.
    fs::remove(pathFor("books/plain.epub"));
    bool finished = false;
    LibraryLoader::Callbacks callbacks;
    callbacks.finished = [&](std::set<std::string>, std::vector<LibraryScanner::Skipped>) { finished = true; };
    LibraryLoader loader(pathFor("books"), pathFor("expanded"), std::move(callbacks));
    loader.start();
    ASSERT_TRUE(runMainLoopUntil([&] { return finished; }, 30));
    EXPECT_TRUE(copies().empty());
}

TEST_F(LibraryScannerTest, AnEpubWithItsOwnCoverNamesIt) {
    const struct {
        const char* name;
        std::string manifest;
        std::string metadata;
        const char* cover;  // relative to the book, empty for none
    } cases[] = {
        {"cover-image property",
         R"(<item id="c" href="images/cover%20art.png" media-type="image/png" properties="nav cover-image"/>)", "",
         "OEBPS/images/cover art.png"},
        {"meta name cover", R"(<item id="pic" href="../art/front.png" media-type="image/png"/>)",
         R"(<meta name="cover" content="pic"/>)", "art/front.png"},
        {"none", R"(<item id="pic" href="images/cover art.png" media-type="image/png"/>)", "", ""},
        {"outside the book", R"(<item id="c" href="../../secret.png" properties="cover-image"/>)", "", ""},
        {"elsewhere on the web", R"(<item id="c" href="http://example.com/c.png" properties="cover-image"/>)", "", ""},
    };
    write("secret.png", tinyPng());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pathFor("books"));
        fs::remove_all(pathFor("expanded"));
        fs::create_directories(pathFor("books"));
        writeBookZip(pathFor("books/b.epub"), {{"META-INF/container.xml", ZipEntry::File, kBookContainer},
                                               {"OEBPS/content.opf", ZipEntry::File, bookPackage("Cover", c.manifest, c.metadata)},
                                               {"OEBPS/images/cover art.png", ZipEntry::File, tinyPng()},
                                               {"art/front.png", ZipEntry::File, tinyPng()}});
        std::string reason;
        const auto entry = LibraryScanner::read(pathFor("books"), "b.epub", pathFor("expanded"), &reason);
        ASSERT_TRUE(entry) << reason;
        EXPECT_EQ(entry->title, "Cover");
        if (!*c.cover) {
            EXPECT_EQ(entry->cover, "");
            continue;
        }
        EXPECT_NE(entry->cover.find(std::string(".epub/") + c.cover), std::string::npos) << entry->cover;
        EXPECT_TRUE(fs::is_regular_file(entry->cover));
    }
}

// The loader hands the books over in batches on the main queue, then says what it skipped.
TEST_F(LibraryScannerTest, TheLoaderDeliversBooksOnTheMainQueueThenFinishes) {
    for (int i = 0; i < 30; ++i) write("books/b" + std::to_string(100 + i) + ".pdf", "%PDF-1.4\n<< /Title (Book " + std::to_string(i) + ") >>\ntrailer << /Root 1 0 R >>\n");
    write("books/bad.pdf", "nope");
    std::vector<std::string> titles;
    std::set<std::string> identifiers;
    std::vector<LibraryScanner::Skipped> skipped;
    bool finished = false;
    const auto mainThread = std::this_thread::get_id();
    LibraryLoader::Callbacks callbacks;
    callbacks.found = [&](std::vector<LibraryStore::Entry> batch) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        EXPECT_FALSE(finished);
        for (const auto& e : batch) titles.push_back(e.title);
    };
    callbacks.finished = [&](std::set<std::string> ids, std::vector<LibraryScanner::Skipped> s) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        identifiers = std::move(ids);
        skipped = std::move(s);
        finished = true;
    };
    LibraryLoader loader(pathFor("books"), pathFor("expanded"), std::move(callbacks));
    loader.start();
    ASSERT_TRUE(runMainLoopUntil([&] { return finished; }, 30));
    EXPECT_EQ(titles.size(), 30u);
    EXPECT_EQ(titles.front(), "Book 0");
    EXPECT_EQ(identifiers.size(), 30u);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].file, "bad.pdf");

    // A loader stopped before its books arrive delivers nothing afterwards.
    bool late = false;
    LibraryLoader::Callbacks none;
    none.found = [&](std::vector<LibraryStore::Entry>) { late = true; };
    none.finished = [&](std::set<std::string>, std::vector<LibraryScanner::Skipped>) { late = true; };
    {
        LibraryLoader stopped(pathFor("books"), pathFor("expanded"), std::move(none));
        stopped.start();
        stopped.stop();
    }
    runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_FALSE(late);
}

}  // namespace

// A folder that could not be listed, or a book that could not be looked at, opened, read or expanded
// for a passing reason (an I/O error, no descriptor left), may hide books that are still there: the
// scan and the loader say so (a passing skip), and neither removes an expanded copy. Only a book that
// is gone or is no book is skipped for good.
TEST_F(LibraryScannerTest, AFailedLookAtTheFolderOrABookIsNeverABookThatIsGone) {
    write("books/a.pdf", "%PDF-1.4\n<< /Title (A) >>\ntrailer << /Root 1 0 R >>\n");
    write("books/bad.pdf", "nope");
    fs::create_directories(pathFor("books"));
    writeBookZip(pathFor("books/b.epub"), {{"META-INF/container.xml", ZipEntry::File, kBookContainer},
                                           {"OEBPS/content.opf", ZipEntry::File, bookPackage("B")}});
    const struct {
        const char* name;
        FileCall call;
        const char* path;  // relative to the test's folder: the call fails on it alone ("*" first: on every path ending so)
        int error;
        bool passing;  // whether the scan may have missed books
        int nth = 0;   // the call fails only the nth time it is made (0: every time)
    } cases[] = {
        {"no call failing", FileCall::Open, "none", EIO, false},
        {"the folder's listing, an I/O error", FileCall::List, "books", EIO, true},
        {"the folder's listing, no descriptor left", FileCall::List, "books", EMFILE, true},
        {"a look at a book", FileCall::Stat, "books/a.pdf", EIO, true},
        {"a book's open", FileCall::Open, "books/a.pdf", EIO, true},
        {"a book's open, no descriptor left", FileCall::Open, "books/b.epub", EMFILE, true},
        {"a book's read", FileCall::Read, "books/a.pdf", EIO, true},
        {"a book that is gone", FileCall::Stat, "books/a.pdf", ENOENT, false},
        // The expanded copy is read as the book is: a read of it that failed says nothing of the book.
        {"the expanded book's package document's read", FileCall::Read, "*/OEBPS/content.opf", EIO, true},
        {"the expanded book's container's read", FileCall::Read, "*/META-INF/container.xml", EIO, true},
        {"the expanded book's container's open", FileCall::Open, "*/META-INF/container.xml", EMFILE, true},
        // The package is read for the identifier, then for the title and author, then for the cover: a
        // later read that failed must not store the book anew (its file's name for title, no cover).
        {"the package's open for the identifier's digest", FileCall::Open, "*/OEBPS/content.opf", EMFILE, true, 2},
        {"the package's open for the title", FileCall::Open, "*/OEBPS/content.opf", EMFILE, true, 3},
        {"the package's open for the cover", FileCall::Open, "*/OEBPS/content.opf", EIO, true, 4},
        {"the container's open for the title", FileCall::Open, "*/META-INF/container.xml", EIO, true, 3},
        // A file found a moment ago and not now: the copy changed under the reader (another process
        // expanding or clearing it), whatever the failure says.
        {"the container's open for the title, not allowed now", FileCall::Open, "*/META-INF/container.xml", EACCES, true, 3},
        {"the package's open for the cover, gone now", FileCall::Open, "*/OEBPS/content.opf", ENOENT, true, 4},
        // A zipped book is read again to be expanded: a read that failed there is no damaged archive.
        {"the zipped book's first read as it is expanded", FileCall::Read, "books/b.epub", EIO, true, 1},
        {"the zipped book's read of an entry as it is expanded", FileCall::Read, "books/b.epub", ENOMEM, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pathFor("expanded"));
        fs::create_directories(pathFor("expanded/stale.epub"));
        const std::string failingPath = pathFor(c.path);
        const std::string_view suffix = c.path[0] == '*' ? std::string_view(c.path + 1) : std::string_view();
        int made = 0;  // of the failing call, on its path
        auto hook = [&](FileCall call, const std::string& path) {
            const bool named = suffix.empty() ? path == failingPath : path.ends_with(suffix);
            if (call != c.call || !named) return 0;
            return c.nth == 0 || ++made == c.nth ? c.error : 0;
        };
        std::vector<LibraryScanner::Skipped> skipped;
        {
            FailingFileCalls failing(hook);
            LibraryScanner::scan(pathFor("books"), pathFor("expanded"), &skipped);
        }
        EXPECT_EQ(LibraryScanner::mayHaveMissedBooks(skipped), c.passing) << ::testing::PrintToString(skipped.size());
        for (const auto& s : skipped) {
            if (s.file == "bad.pdf") {
                EXPECT_FALSE(s.passing) << "a file that is no book is skipped for good";
            }
        }
        EXPECT_EQ(fs::exists(pathFor("expanded/stale.epub")), c.passing) << "the copies go only after a whole scan";

        // The loader, which the window reads with, says the same.
        fs::create_directories(pathFor("expanded/stale.epub"));
        made = 0;
        bool finished = false;
        LibraryLoader::Callbacks callbacks;
        callbacks.finished = [&](std::set<std::string>, std::vector<LibraryScanner::Skipped> s) {
            skipped = std::move(s);
            finished = true;
        };
        {
            FailingFileCalls failing(hook);
            LibraryLoader loader(pathFor("books"), pathFor("expanded"), std::move(callbacks));
            loader.start();
            ASSERT_TRUE(runMainLoopUntil([&] { return finished; }, 30));
        }
        EXPECT_EQ(LibraryScanner::mayHaveMissedBooks(skipped), c.passing);
        EXPECT_EQ(fs::exists(pathFor("expanded/stale.epub")), c.passing);
    }
}

// Which failed looks inside a book say nothing of it (an I/O error, no descriptor or memory left) and
// which are the book's own shape, there on every run (a missing file, one inside a file, a loop, a
// name too long, a link into a folder its reader may not enter).
TEST(QVXEpubUtilityFailures, PassingFailuresAreThoseOfTheMomentNotOfTheBook) {
    for (const int error : {EIO, EMFILE, ENFILE, ENOMEM, EINTR, EAGAIN}) EXPECT_TRUE(QVXEpubUtility::isPassingFailure(error)) << error;
    for (const int error : {0, ENOENT, ENOTDIR, ELOOP, ENAMETOOLONG, EACCES, EPERM})
        EXPECT_FALSE(QVXEpubUtility::isPassingFailure(error)) << error;
}
