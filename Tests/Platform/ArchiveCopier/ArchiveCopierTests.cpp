/*
 * Checks that archives are created and extracted faithfully, and that an archive which would reach
 * outside its destination, grow too large or break off midway is refused without leaving anything
 * behind. Most tests write a zip with libarchive directly, since a hostile name has to get into
 * the file unaltered, then extract it with a fresh copier and compare the message and the
 * resulting tree. An empty message stands for success throughout. Destinations are usually direct
 * children of the test's temporary folder, so a name that climbs one level would land where the
 * test can look for it.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ArchiveCopier/ArchiveCopier.h"
#include "ArchiveCopier/ArchiveNameLocale.h"
#include "Support/HostileFiles.h"
#include "Support/TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

// The tables below fill the members by position: name, kind, data. Entries are written in the
// order given, which matters where a link comes before or after what leads through it.
struct Entry {
    std::string name;
    enum Kind { File, Folder, Link, HardLink } kind = File;
    std::string data;  // a file's bytes, a link's target
};

// A zip archive written entry by entry, hostile names and all.
void writeZip(const std::string& path, const std::vector<Entry>& entries) {
    // The assertion on opening returns from this helper only, which is why it is void; the calling
    // test carries on after such a failure.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, 0644);
        switch (e.kind) {
        case Entry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size goes into the header, so it has to be set before the header is written.
            archive_entry_set_size(entry, la_int64_t(e.data.size()));
            break;
        case Entry::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case Entry::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.data.c_str());
            break;
        case Entry::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.data.c_str());
            break;
        }
        archive_write_header(a, entry);
        // Only files have a body; a link's target has already gone out with its header.
        if (e.kind == Entry::File && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, so the archive can be read back only after this.
    archive_write_close(a);
    archive_write_free(a);
}

// Counts the calling thread alone, so a measurement covers work done on that thread and not time
// spent asleep or waiting. One second and 500,000,000 nanoseconds give 1.5.
double threadCpuSeconds() {
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Opens through links, so reading a link gives its target's bytes. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every path under a folder, relative, sorted.
std::vector<std::string> listing(const fs::path& root) {
    std::vector<std::string> out;
    // The iterator does not enter linked folders: a link appears under its own name and nothing
    // behind it is listed. Directory order is unspecified, hence the sort before comparing.
    for (auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

class Archives : public TemporaryDirectoryTest {
protected:
    // Runs a copy; the message of the first failure, empty on success.
    std::string run(const std::string& source, const std::string& destination, const Value& options) {
        // Each run has its own copier, so no handler or state carries over. Both handlers write to
        // the same local string, which outlives the copy call.
        auto copier = ArchiveCopier::create();
        std::string message;
        copier->setFatalErrorHandler([&](const std::string& m) { message = m; });
        copier->setFatalFileErrorHandler([&](const std::string&, const std::string& m) { message = m; });
        const int result = copier->copy(source.c_str(), destination.c_str(), options);
        // Checked on every run: a failure must come with a reason, and a success must report none.
        EXPECT_EQ(result != 0, !message.empty());
        return result == 0 ? std::string() : message;
    }
    std::string extract(const std::string& zip, const std::string& destination) {
        return run(zip, destination, Value::dictionary({{"extractPKZip", true}}));
    }
};

}  // namespace

TEST_F(Archives, FoldersRoundTripWithAndWithoutTheirParent) {
    const fs::path source = pathFor("Book");
    fs::create_directories(source / "Chapters");
    std::ofstream(source / "title.txt") << "A Title";
    std::ofstream(source / "Chapters" / "one.txt") << std::string(100000, 'x');
    // The target is relative to the link's own folder: from Chapters, one step up reaches
    // title.txt. It therefore stays inside the tree whether or not the parent folder is kept in
    // the archive.
    fs::create_symlink("../title.txt", source / "Chapters" / "title-link");

    // With the parent kept, entries start at "Book"; without it, the folder's contents land
    // directly in the destination. The two listings below differ by just that prefix.
    ASSERT_EQ(run(source, pathFor("with.zip"), Value::dictionary({{"createPKZip", true}, {"keepParent", true}})), "");
    ASSERT_EQ(run(source, pathFor("without.zip"), Value::dictionary({{"createPKZip", true}})), "");
    ASSERT_EQ(extract(pathFor("with.zip"), pathFor("out1")), "");
    ASSERT_EQ(extract(pathFor("without.zip"), pathFor("out2")), "");
    EXPECT_EQ(listing(pathFor("out1")),
              (std::vector<std::string>{"Book", "Book/Chapters", "Book/Chapters/one.txt", "Book/Chapters/title-link", "Book/title.txt"}));
    EXPECT_EQ(listing(pathFor("out2")), (std::vector<std::string>{"Chapters", "Chapters/one.txt", "Chapters/title-link", "title.txt"}));
    EXPECT_EQ(contents(pathFor("out2/Chapters/one.txt")), std::string(100000, 'x'));
    EXPECT_EQ(contents(pathFor("out1/Book/Chapters/title-link")), "A Title");
    // Reading the contents follows the link, so the line above would also pass for a plain copy of
    // the file; this one tells them apart.
    EXPECT_TRUE(fs::is_symlink(pathFor("out1/Book/Chapters/title-link")));

    // A single file, and an entry that replaces what the destination held.
    std::ofstream(pathFor("out2/title.txt")) << "old";
    ASSERT_EQ(run(source / "title.txt", pathFor("file.zip"), Value::dictionary({{"createPKZip", true}})), "");
    ASSERT_EQ(extract(pathFor("file.zip"), pathFor("out2")), "");
    EXPECT_EQ(contents(pathFor("out2/title.txt")), "A Title");

    // Three requests that must fail: an empty source, a source that does not exist, and options
    // that ask for neither creating nor extracting. The first two must not leave an output file
    // either.
    EXPECT_NE(run("", pathFor("x.zip"), Value::dictionary({{"createPKZip", true}})), "");
    EXPECT_NE(run(pathFor("missing"), pathFor("x.zip"), Value::dictionary({{"createPKZip", true}})), "");
    EXPECT_FALSE(fs::exists(pathFor("x.zip")));
    EXPECT_NE(run(source, pathFor("x.zip"), Value::dictionary({})), "");
}

// Most zip writers mark a name beyond ASCII as UTF-8; in the programs' "C" locale such an entry read
// as one without a name and refused the archive. Names without the mark are their bytes, whatever
// they are, and so are this copier's own archives' names, round trip.
TEST_F(Archives, NamesBeyondASCIIAreExtractedMarkedAsUTF8OrNot) {
    // In UTF-8 the byte E9 opens a sequence of three bytes, and here none follow, so the second
    // name cannot be decoded and can only survive as raw bytes.
    const std::string summer = "\xC3\xA9t\xC3\xA9", latin1 = "caf\xE9";  // UTF-8, and bytes no UTF-8
    {
        ArchiveNameLocale names;  // the writer marks what it writes in a UTF-8 locale
        writeZip(pathFor("marked.zip"), {{"Chapitres/" + summer + ".txt", Entry::File, "chaud"},
                                          {"Chapitres/" + summer + "-lien", Entry::Link, summer + ".txt"}});
    }
    // The block above has ended, so the extraction runs without the locale object that the writer
    // needed.
    ASSERT_EQ(extract(pathFor("marked.zip"), pathFor("out-marked")), "");
    EXPECT_EQ(contents(pathFor("out-marked/Chapitres/" + summer + ".txt")), "chaud");
    EXPECT_EQ(fs::read_symlink(pathFor("out-marked/Chapitres/" + summer + "-lien")).string(), summer + ".txt");

    const fs::path source = pathFor("Livre");
    fs::create_directories(source);
    std::ofstream(source / (summer + ".txt")) << "1";
    std::ofstream(source / latin1) << "2";
    ASSERT_EQ(run(source, pathFor("own.zip"), Value::dictionary({{"createPKZip", true}})), "");
    ASSERT_EQ(extract(pathFor("own.zip"), pathFor("out-own")), "");
    // Names sort by unsigned byte: "c" is 0x63 and comes before 0xC3, so the undecodable name is
    // first.
    EXPECT_EQ(listing(pathFor("out-own")), (std::vector<std::string>{latin1, summer + ".txt"}));
}

TEST_F(Archives, HostileArchivesAreRefusedAndWriteNothingAnywhere) {
    // Read as text, forty steps into "d" and forty up cancel out and leave "etc/passwd" inside the
    // destination. Once "d" is a link to ".", the steps down go nowhere and the forty steps up
    // climb towards the root.
    std::string climbThroughD;
    for (int i = 0; i < 40; ++i) climbThroughD += "d/";
    for (int i = 0; i < 40; ++i) climbThroughD += "../";
    climbThroughD += "etc/passwd";
    // The message is matched as a part of the reason given. In the nested case two folders down
    // and three up end one level above the destination. In the loop, following "a" needs "b",
    // which needs "a" again. The first case puts a harmless file ahead of the bad one, so a
    // refusal has to cover entries that were fine by themselves.
    const struct {
        const char* what;
        std::vector<Entry> entries;
        const char* message;  // part of the reason
    } cases[] = {
        {"zip-slip", {{"good.txt", Entry::File, "ok"}, {"../evil.txt", Entry::File, "owned"}}, "outside the destination"},
        {"nested zip-slip", {{"a/b/../../../evil.txt", Entry::File, "owned"}}, "outside the destination"},
        {"absolute path", {{"/tmp/evil-absolute.txt", Entry::File, "owned"}}, "outside the destination"},
        {"escaping link", {{"link", Entry::Link, "../../etc"}}, "points outside"},
        {"absolute link", {{"link", Entry::Link, "/etc/passwd"}}, "points outside"},
        {"write through a link", {{"dir", Entry::Link, "."}, {"dir/evil.txt", Entry::File, "owned"}}, "through a link"},
        // Each step stays inside when read as text; followed through "d", the ".." climb out.
        {"link chain", {{"d", Entry::Link, "."}, {"passwd", Entry::Link, climbThroughD}}, "points outside"},
        {"link chain, written before its link", {{"passwd", Entry::Link, climbThroughD}, {"d", Entry::Link, "."}}, "points outside"},
        {"link loop", {{"a", Entry::Link, "b/x"}, {"b", Entry::Link, "a/y"}}, "\"a\" leads into a loop of links"},
        {"link to itself", {{"self", Entry::Link, "self/x"}}, "\"self\" leads into a loop of links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = pathFor(std::string(c.what) + ".zip");
        writeZip(zip, c.entries);
        const fs::path destination = pathFor(std::string("dest-") + c.what);
        fs::create_directories(destination);
        // A file that was there beforehand shows that clearing up after a refusal removes only
        // what the extraction brought.
        std::ofstream(destination / "existing.txt") << "kept";
        const std::string message = extract(zip, destination);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(listing(destination), std::vector<std::string>{"existing.txt"}) << "nothing partly extracted stays";
    }
    // The climbing names end one level above their destinations, which is the temporary folder
    // itself.
    EXPECT_FALSE(fs::exists(pathFor("evil.txt")));
    EXPECT_FALSE(fs::exists("/tmp/evil-absolute.txt"));
}

TEST_F(Archives, BombsStopAtTheSizeCapAndTheCompressionRatio) {
    // 16 << 20 is 16,777,216 zero bytes, which deflate packs at slightly more than 1000 to 1, just
    // enough to pass the ratio limit.
    writeZip(pathFor("zeros.zip"), {{"zeros.bin", Entry::File, std::string(16 << 20, '\0')}});
    std::string message = extract(pathFor("zeros.zip"), pathFor("ratio"));
    EXPECT_NE(message.find("1000 times"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(pathFor("ratio")));

    // The first file's 10 bytes fit under the cap of 1000 and the second's 5000 do not, so the
    // refusal comes after an entry that was acceptable, and its folder must still be gone.
    writeZip(pathFor("text.zip"), {{"a.txt", Entry::File, "0123456789"}, {"b.txt", Entry::File, std::string(5000, 'b')}});
    setenv("MB_ARCHIVE_MAX_BYTES", "1000", 1);
    message = extract(pathFor("text.zip"), pathFor("capped"));
    // The cap is read from the process's environment, so it has to be lifted before the same
    // archive is extracted again below, this time in full.
    unsetenv("MB_ARCHIVE_MAX_BYTES");
    EXPECT_NE(message.find("more than 1000 bytes"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(pathFor("capped")));
    EXPECT_EQ(extract(pathFor("text.zip"), pathFor("uncapped")), "");

    // Not an archive at all.
    std::ofstream(pathFor("junk.zip")) << "PK\x03\x04 and then nothing sensible";
    EXPECT_NE(extract(pathFor("junk.zip"), pathFor("junk")), "");
    EXPECT_FALSE(fs::exists(pathFor("junk")));
}

// A link's target is followed part by part from where the walk stands, so a long one costs its
// length; all the archive's links together walk at most a fixed number of parts. (Times are the
// thread's own CPU, which a busy machine does not stretch.)
TEST_F(Archives, LongLinkTargetsAreFollowedInTimeLinearInTheirLengthWithinABudget) {
    // 2,040 parts: about as many as a link's text can hold.
    std::string deep = "a";
    // 2,040 one-letter parts and 2,039 slashes make 4,079 characters, which still fits in Linux's
    // 4,096-byte path limit.
    for (int i = 1; i < 2040; ++i) deep += "/a";
    std::string folders;
    // Only the first twenty levels exist, so each link's walk begins in real folders and continues
    // through names that are not there.
    for (int i = 0; i < 20; ++i) folders += "a/";
    std::vector<Entry> entries = {{folders, Entry::Folder, ""}};
    for (int i = 0; i < 10; ++i) entries.push_back({"link" + std::to_string(i), Entry::Link, deep});
    writeZip(pathFor("long.zip"), entries);
    double started = threadCpuSeconds();
    EXPECT_EQ(extract(pathFor("long.zip"), pathFor("long")), "");
    EXPECT_LT(threadCpuSeconds() - started, 1.0);
    // The target is stored as written, neither shortened nor resolved, although most of it leads
    // nowhere.
    EXPECT_EQ(fs::read_symlink(pathFor("long/link9")), deep);

    // Enough such links to walk past the budget: refused at once, nothing left behind.
    const uint64_t links = ArchiveCopier::kMaximumLinkPartsWalked / 2040 + 1;
    // Keeps the folder entry and drops the ten links, whose names the loop uses again from link0.
    entries.resize(1);
    for (uint64_t i = 0; i < links; ++i) entries.push_back({"link" + std::to_string(i), Entry::Link, deep});
    writeZip(pathFor("many.zip"), entries);
    started = threadCpuSeconds();
    const std::string message = extract(pathFor("many.zip"), pathFor("many"));
    EXPECT_LT(threadCpuSeconds() - started, 1.0);
    EXPECT_NE(message.find("steps to follow"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(pathFor("many")));
}

TEST_F(Archives, ExtractionMergesIntoFoldersAndKeepsWhatTheArchiveDoesNotHold) {
    // "Notes" has an entry of its own but "Notes/inner" is only implied by a file's path; both
    // must merge into the folders already there.
    writeZip(pathFor("notes.zip"), {{"Notes/", Entry::Folder, ""},
                                    {"Notes/a.txt", Entry::File, "new a"},
                                    {"Notes/inner/new.txt", Entry::File, "new"},
                                    {"top.txt", Entry::File, "top"}});
    const fs::path destination = pathFor("dest");
    fs::create_directories(destination / "Notes/inner");
    std::ofstream(destination / "Notes/a.txt") << "old a";
    std::ofstream(destination / "Notes/mine.txt") << "mine";
    std::ofstream(destination / "Notes/inner/keep.txt") << "keep";
    ASSERT_EQ(extract(pathFor("notes.zip"), destination), "");
    // The full listing catches a lost file as well as a stray one left over from the extraction.
    EXPECT_EQ(listing(destination), (std::vector<std::string>{"Notes", "Notes/a.txt", "Notes/inner", "Notes/inner/keep.txt",
                                                              "Notes/inner/new.txt", "Notes/mine.txt", "top.txt"}));
    EXPECT_EQ(contents(destination / "Notes/a.txt"), "new a");
    EXPECT_EQ(contents(destination / "Notes/mine.txt"), "mine");
    EXPECT_EQ(contents(destination / "Notes/inner/keep.txt"), "keep");
}

TEST_F(Archives, AnEntryThatWouldReplaceAFolderOrGoThroughALinkOfTheDestinationIsRefused) {
    // Sits beside the destinations, so "../outside", resolved from the folder that holds the link,
    // leads here from each of them.
    fs::create_directories(pathFor("outside"));
    // Here the obstacle is in the destination and not in the archive: every name reads as inside
    // it. "plain.txt/inner.txt" needs plain.txt to be a folder, and "elsewhere/evil.txt" would
    // pass through a link that leaves the destination.
    const struct {
        const char* what;
        std::vector<Entry> entries;
        const char* message;
    } cases[] = {
        {"file over a folder", {{"fine.txt", Entry::File, "x"}, {"Notes", Entry::File, "flat"}}, "would replace the folder"},
        {"link over a folder", {{"Notes", Entry::Link, "fine.txt"}}, "would replace the folder"},
        {"folder over a file", {{"plain.txt/inner.txt", Entry::File, "x"}}, "would replace a file or link"},
        {"folder through a link", {{"elsewhere/evil.txt", Entry::File, "owned"}}, "would replace a file or link"},
        {"link through a link", {{"peek", Entry::Link, "elsewhere/secret.txt"}}, "points outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = pathFor(std::string(c.what) + ".zip");
        writeZip(zip, c.entries);
        const fs::path destination = pathFor(std::string("dest-") + c.what);
        fs::create_directories(destination / "Notes");
        std::ofstream(destination / "Notes/kept.txt") << "kept";
        std::ofstream(destination / "plain.txt") << "plain";
        fs::create_directory_symlink("../outside", destination / "elsewhere");
        std::ofstream(pathFor("outside/secret.txt")) << "secret";
        const std::string message = extract(zip, destination);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The link is listed by name only, so a file written through it would not show here; the
        // listing of the outside folder below covers that.
        EXPECT_EQ(listing(destination), (std::vector<std::string>{"Notes", "Notes/kept.txt", "elsewhere", "plain.txt"}));
        EXPECT_EQ(contents(destination / "plain.txt"), "plain");
        EXPECT_EQ(listing(pathFor("outside")), std::vector<std::string>{"secret.txt"});
    }
}

TEST_F(Archives, ABrokenArchiveLeavesNoFolderItMadeAndKeepsOnesThatWereThere) {
    std::string big;
    // The numbers run 0, 7919, 5831 and so on, a mixed sequence of digits that keeps the
    // compressed data from shrinking to almost nothing. The largest product is about 158 million,
    // well within an int.
    for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 10007);
    writeZip(pathFor("whole.zip"), {{"a.txt", Entry::File, big}, {"b.txt", Entry::File, big}});
    const std::string whole = contents(pathFor("whole.zip"));
    // Two equal files take about equal space, so half the archive ends near the border between
    // them, and the central directory at the end is lost.
    std::ofstream(pathFor("truncated.zip"), std::ios::binary) << whole.substr(0, whole.size() / 2);

    // Neither level of this path exists yet, so both are the extraction's to remove. Next, only
    // the inner one is new and its parent must stay; last, the destination itself was there and
    // must remain, empty.
    EXPECT_NE(extract(pathFor("truncated.zip"), pathFor("fresh/inner")), "");
    EXPECT_FALSE(fs::exists(pathFor("fresh")));
    fs::create_directories(pathFor("existing"));
    EXPECT_NE(extract(pathFor("truncated.zip"), pathFor("existing/inner")), "");
    EXPECT_TRUE(listing(pathFor("existing")).empty());
    EXPECT_NE(extract(pathFor("truncated.zip"), pathFor("existing")), "");
    EXPECT_TRUE(fs::is_directory(pathFor("existing")));
    EXPECT_TRUE(listing(pathFor("existing")).empty());
}

// The archive is opened once and read through that descriptor: what is not a regular file is refused
// at once with the reason (a pipe is never waited on) and no destination is made.
TEST_F(Archives, AnArchiveThatIsNoRegularFileIsRefusedAtOnceAndMakesNothing) {
    for (const HostileFile kind : {HostileFile::Pipe, HostileFile::Folder}) {
        SCOPED_TRACE(nameOf(kind));
        // Both rounds share one temporary folder, so each kind gets a path of its own.
        const std::string zip = pathFor(std::string("archive-") + nameOf(kind) + ".zip");
        placeHostileFile(kind, zip);
        std::string message;
        // The destination is two missing levels deep, so the check on "out" below also catches a
        // parent folder made too early.
        EXPECT_TRUE(endsWithoutWaiting(zip, [&] { message = extract(zip, pathFor("out/inner")); }));
        EXPECT_NE(message.find("The archive cannot be read: "), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(pathFor("out")));
    }
}
