// `annotations` run as a child process on stores in a temporary folder, with XDG folders of its own:
// the sample book, listing, adding a note, a sidecar written by one store and read by another, the
// HTML export, and command lines it refuses with their exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CoreData/SQLiteConnection.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "NoteThatIsNotUTF8.h"
#include "Support/ChildSanitizerOptions.h"
#include "Support/ShellCommand.h"
#include "Support/TemporaryDirectory.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string output;  // standard output only
    std::string errors;  // standard error
};

class AnnotationsTool : public ::testing::Test {
protected:
    // Runs the tool with `arguments` (already quoted for the shell); `shell` runs first in the same
    // shell (a limit the tool inherits).
    ToolRun run(const std::string& arguments, const std::string& shell = "") {
        ToolRun result;
#ifdef ANNOTATIONS_PROGRAM
        const std::string errors = directory_.pathFor("stderr");
        const std::string home = directory_.path();
        const std::string command = shell + "env -u MB_ANNOTATION_STORE -u MB_ANNOTATION_SIDECAR_DIR " + childLeakSuppressions() + " XDG_CONFIG_HOME='" + home +
                                    "/config' XDG_DATA_HOME='" + home + "/data' XDG_CACHE_HOME='" + home + "/cache' '" ANNOTATIONS_PROGRAM
                                    "' " + arguments + " 2>'" + errors + "'";
        const ShellCommandRun ran = runShellCommand(command);
        result.output = ran.output;
        result.status = ran.status;
        std::ifstream in(errors);
        result.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#else
        (void)arguments;
        (void)shell;
#endif
        return result;
    }
    std::string store(const std::string& name) const { return "--store '" + directory_.pathFor(name) + "' "; }

    // The listing's annotations, by uuid, as JSON values; a failure when the output is not a JSON list.
    std::map<std::string, Value> listed(const std::string& storeName, const std::string& asset) {
        std::map<std::string, Value> out;
        const auto listing = run(store(storeName) + "list " + asset);
        EXPECT_EQ(listing.status, 0) << listing.errors;
        const auto json = NSJSONSerialization::JSONObjectWithData_options_error(std::string_view(listing.output));
        EXPECT_TRUE(json && json->asArray()) << listing.output;
        if (!json || !json->asArray()) return out;
        for (const auto& row : *json->asArray())
            if (const auto uuid = row["annotationUuid"].asString()) out.emplace(*uuid, row);
        return out;
    }

    TemporaryDirectory directory_;
};

#ifndef ANNOTATIONS_PROGRAM
#define SKIP_WITHOUT_TOOL() GTEST_SKIP() << "this tree does not build the annotations command"
#else
#define SKIP_WITHOUT_TOOL() (void)0
#endif

// A person's path through the command: the sample book into one store, a note added, the user
// annotations exported as a sidecar and imported into a second store, which then lists the same
// annotations and exports them as HTML with the note's markup escaped.
TEST_F(AnnotationsTool, SampleNoteSidecarRoundTripAndHTMLExport) {
    SKIP_WITHOUT_TOOL();
    const auto sample = run(store("first") + "--sample");
    ASSERT_EQ(sample.status, 0) << sample.errors;
    EXPECT_NE(sample.output.find("added 6 annotations to sample-book"), std::string::npos) << sample.output;

    const auto added = run(store("first") + "add sample-book --text 'A line of the book' --note '<script>alert(1)</script> & why'");
    ASSERT_EQ(added.status, 0) << added.errors;
    std::string uuid = added.output;
    while (!uuid.empty() && (uuid.back() == '\n' || uuid.back() == ' ')) uuid.pop_back();
    ASSERT_FALSE(uuid.empty());

    const auto first = listed("first", "sample-book");
    ASSERT_EQ(first.size(), 8u) << "six highlights, the reading location and the added note";
    ASSERT_TRUE(first.count(uuid));
    EXPECT_EQ(*first.at(uuid)["annotationNote"].asString(), "<script>alert(1)</script> & why");
    EXPECT_EQ(*first.at(uuid)["annotationSelectedText"].asString(), "A line of the book");
    EXPECT_TRUE(first.count("Reading Location"));
    EXPECT_TRUE(listed("first", "another-book").empty());

    const std::string sidecar = directory_.pathFor("Books/notes.plist");
    std::filesystem::create_directories(directory_.pathFor("Books"));
    const auto exported = run(store("first") + "export-sidecar '" + sidecar + "'");
    ASSERT_EQ(exported.status, 0) << exported.errors;
    ASSERT_TRUE(std::filesystem::exists(sidecar));

    const auto imported = run(store("second") + "import '" + sidecar + "'");
    ASSERT_EQ(imported.status, 0) << imported.errors;
    EXPECT_NE(imported.output.find("merged 7 annotations"), std::string::npos) << imported.output;
    // The sidecar carries user annotations only: the reading location stays in the first store.
    const auto second = listed("second", "sample-book");
    std::set<std::string> expected, got;
    for (const auto& [key, row] : first)
        if (key != "Reading Location") expected.insert(key);
    for (const auto& [key, row] : second) got.insert(key);
    EXPECT_EQ(got, expected);
    ASSERT_TRUE(second.count(uuid));
    for (const char* key : {"annotationNote", "annotationSelectedText", "annotationStyle", "annotationModificationDate"})
        EXPECT_TRUE(second.at(uuid)[key] == first.at(uuid)[key]) << key;

    // Imported again: nothing is newer, nothing changes.
    const auto again = run(store("second") + "import '" + sidecar + "'");
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(listed("second", "sample-book").size(), second.size());

    const auto html = run(store("second") + "html sample-book");
    ASSERT_EQ(html.status, 0) << html.errors;
    EXPECT_NE(html.output.find("The Keeper of Gull Point"), std::string::npos);
    EXPECT_NE(html.output.find("Opening line sets up the whole book"), std::string::npos);
    EXPECT_NE(html.output.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; why"), std::string::npos);
    EXPECT_EQ(html.output.find("<script>alert"), std::string::npos) << "a note's markup reached the document";
}

// A file that is not a sidecar is refused with its reason and a failing exit, nothing merged, and the
// store keeps what it had; the log line goes to standard error, standard output stays empty.
TEST_F(AnnotationsTool, ANonSidecarFileIsRefusedWithItsReason) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    const std::string junk = directory_.pathFor("junk.plist");
    std::ofstream(junk) << "this is not a property list";
    const std::string foreign = directory_.pathFor("foreign.plist");
    ASSERT_TRUE(NSPropertyListSerialization::writePropertyList_toFile_format_error(Value::dictionary({{"Other", 1}}), foreign));
    const std::pair<std::string, std::string> cases[] = {
        {junk, "it cannot be read as a property list: Unrecognized property list format."},
        {foreign, "it has no \"Bookmark-Container-12202011\" container"},
        {directory_.pathFor("s"), "not a file"},
    };
    for (const auto& [file, reason] : cases) {
        const auto imported = run(store("s") + "import '" + file + "'");
        EXPECT_EQ(imported.status, 1) << file << "\n" << imported.errors;
        EXPECT_NE(imported.errors.find("annotations: refusing " + file + ": " + reason), std::string::npos) << imported.errors;
        EXPECT_EQ(imported.output, "") << "results only on standard output";
    }
    EXPECT_EQ(listed("s", "sample-book").size(), 7u);
}

// The sample is added once: a second run adds nothing, and the HTML export lists each note once.
TEST_F(AnnotationsTool, TheSampleIsAddedOnce) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    const auto again = run(store("s") + "sample");
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_NE(again.output.find("sample-book already has the sample annotations"), std::string::npos) << again.output;
    EXPECT_EQ(listed("s", "sample-book").size(), 7u);
    const auto html = run(store("s") + "html sample-book");
    ASSERT_EQ(html.status, 0) << html.errors;
    size_t notes = 0;
    for (size_t at = html.output.find("Opening line sets up"); at != std::string::npos; at = html.output.find("Opening line sets up", at + 1))
        ++notes;
    EXPECT_EQ(notes, 1u);
}

// Each noted highlight shows the passage it marks; the header and the footer cite the book the
// command line names, and the sample's imprint only for the sample's own title page.
TEST_F(AnnotationsTool, HTMLShowsThePassagesAndCitesTheNamedBook) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    const auto named = run(store("s") + "html sample-book --title 'Another Book' --author 'Jane Doe'");
    ASSERT_EQ(named.status, 0) << named.errors;
    EXPECT_NE(named.output.find("The lamp had not gone out in forty years, and Marta meant to keep it that way."), std::string::npos);
    EXPECT_NE(named.output.find("class=\"passage\""), std::string::npos);
    const size_t footer = named.output.rfind("class=\"citation\"");
    ASSERT_NE(footer, std::string::npos);
    EXPECT_NE(named.output.find("Jane Doe", footer), std::string::npos) << named.output.substr(footer);
    EXPECT_NE(named.output.find("Another Book", footer), std::string::npos) << named.output.substr(footer);
    for (const char* invented : {"Tidewater Press", "Portsmouth", "Halloran", "Gull Point"})
        EXPECT_EQ(named.output.find(invented), std::string::npos) << invented;
    const auto sample = run(store("s") + "html sample-book");
    ASSERT_EQ(sample.status, 0) << sample.errors;
    EXPECT_NE(sample.output.find("Tidewater Press"), std::string::npos);
}

// The export names a book the store holds: a name it has nothing of is an error (exit 1, nothing on
// standard output), while a book whose only highlight has no note is a document without blocks.
TEST_F(AnnotationsTool, HTMLOfABookTheStoreDoesNotHoldIsAnError) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    const auto missing = run(store("s") + "html nosuch-book");
    EXPECT_EQ(missing.status, 1) << missing.errors;
    EXPECT_NE(missing.errors.find("annotations: no book nosuch-book in the store"), std::string::npos) << missing.errors;
    EXPECT_EQ(missing.output, "");
    ASSERT_EQ(run(store("s") + "add quiet-book --text 'A passage without a note'").status, 0);
    const auto quiet = run(store("s") + "html quiet-book");
    EXPECT_EQ(quiet.status, 0) << quiet.errors;
    EXPECT_NE(quiet.output.find("</html>"), std::string::npos) << quiet.output;
    EXPECT_EQ(quiet.output.find("class=\"note\""), std::string::npos) << "a highlight without a note has no block";
}

// A sidecar's numbers outside their range are refused key by key (logged): the entry merges without
// them and the store never holds a style of 2^62.
TEST_F(AnnotationsTool, OutOfRangeSidecarValuesAreRefused) {
    SKIP_WITHOUT_TOOL();
    const std::string sidecar = directory_.pathFor("hostile.plist");
    const auto entry = Value::dictionary({{"annotationUuid", "hostile-1"},
                                          {"annotationAssetID", "book"},
                                          {"annotationCreatorIdentifier", "com.kestrum.rodudi"},
                                          {"annotationType", 2},
                                          {"annotationStyle", int64_t(1) << 62},
                                          {"annotationNote", "kept"},
                                          {"annotationModificationDate", 1700000000}});
    const auto root = Value::dictionary(
        {{"Bookmark-Container-12202011", Value::dictionary({{"Wrapper-Revision", "4"}, {"4", Value::array({entry})}})}});
    ASSERT_TRUE(NSPropertyListSerialization::writePropertyList_toFile_format_error(root, sidecar));
    const auto imported = run(store("s") + "import '" + sidecar + "'");
    ASSERT_EQ(imported.status, 0) << imported.errors;
    EXPECT_NE(imported.output.find("merged 1 annotation"), std::string::npos) << imported.output;
    EXPECT_NE(imported.errors.find("out of range for annotationStyle"), std::string::npos) << imported.errors;
    const auto rows = listed("s", "book");
    ASSERT_TRUE(rows.count("hostile-1"));
    EXPECT_EQ(*rows.at("hostile-1")["annotationNote"].asString(), "kept");
    EXPECT_LE(rows.at("hostile-1")["annotationStyle"].integerValue(), 6);
}

// A store another program holds the write lock of is waited for, then reported busy (exit 1) and left
// as it is: no backup, no empty store in its place, every annotation there once the lock is gone.
TEST_F(AnnotationsTool, ABusyStoreIsReportedAndKept) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    const std::string file = directory_.pathFor("s/AEAnnotation_v10312011_1727.sqlite");
    std::string message;
    auto holder = SQLiteConnection::open(file, false, &message);
    ASSERT_TRUE(holder) << message;
    ASSERT_TRUE(holder->execute("BEGIN IMMEDIATE"));
    for (const char* command : {"list sample-book", "add sample-book --note 'while busy'"}) {
        const auto busy = run(store("s") + "--wait 1 " + command);
        EXPECT_EQ(busy.status, 1) << command << "\n" << busy.errors;
        EXPECT_NE(busy.errors.find("the store is busy"), std::string::npos) << busy.errors;
        EXPECT_EQ(busy.output, "");
    }
    holder->execute("ROLLBACK");
    holder.reset();
    for (const auto& entry : std::filesystem::directory_iterator(directory_.pathFor("s")))
        EXPECT_FALSE(entry.path().string().ends_with(".bak")) << entry.path();
    EXPECT_EQ(listed("s", "sample-book").size(), 7u);
}

// On a full disk (a file-size limit the tool inherits) the store is never moved aside (a `list` used
// to replace it with an empty one): an add is refused with the reason, and a `list`, which writes
// nothing, still reads the store and says it could not be written.
TEST_F(AnnotationsTool, AFullDiskLeavesTheStoreAsItIsAndStillLists) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    // 16 blocks of 512 bytes: less than the store's shared-memory index needs.
    const std::string noRoom = "trap '' XFSZ; ulimit -f 16; ";
    const auto add = run(store("s") + "add sample-book --note 'no room'", noRoom);
    EXPECT_EQ(add.status, 1) << add.errors;
    EXPECT_NE(add.errors.find("annotations: cannot open the store"), std::string::npos) << add.errors;
    EXPECT_EQ(add.output, "");
    const auto list = run(store("s") + "list sample-book", noRoom);
    EXPECT_EQ(list.status, 0) << list.errors;
    EXPECT_NE(list.errors.find("cannot be written"), std::string::npos) << list.errors;
    const auto json = NSJSONSerialization::JSONObjectWithData_options_error(std::string_view(list.output));
    ASSERT_TRUE(json && json->asArray()) << list.output;
    EXPECT_EQ(json->asArray()->size(), 7u);
    for (const auto& entry : std::filesystem::directory_iterator(directory_.pathFor("s")))
        EXPECT_FALSE(entry.path().string().ends_with(".bak")) << entry.path();
    EXPECT_EQ(listed("s", "sample-book").size(), 7u);
}

// A store on a file system that cannot be written (a read-only home) is still listed and exported; an
// add says why it fails. The store's folder is bound read-only in a mount namespace of the tool's own
// (unshare, no privilege needed), which holds for the super-user too, as permissions would not.
TEST_F(AnnotationsTool, AStoreThatCannotBeWrittenIsStillRead) {
    SKIP_WITHOUT_TOOL();
    if (std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace can be made here, so no read-only file system";
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    const std::string folder = directory_.pathFor("s");
    const std::string readOnly = "unshare --user --map-root-user --mount sh -c 'mount --bind \"$0\" \"$0\" && "
                                 "mount -o remount,bind,ro \"$0\" && exec \"$@\"' '" + folder + "' ";
    const auto list = run(store("s") + "list sample-book", readOnly);
    const auto exported = run(store("s") + "export-sidecar '" + directory_.pathFor("out.plist") + "'", readOnly);
    const auto add = run(store("s") + "add sample-book --note 'read-only'", readOnly);
    EXPECT_EQ(list.status, 0) << list.errors;
    EXPECT_NE(list.errors.find("cannot be written"), std::string::npos) << list.errors;
    const auto json = NSJSONSerialization::JSONObjectWithData_options_error(std::string_view(list.output));
    ASSERT_TRUE(json && json->asArray()) << list.output;
    EXPECT_EQ(json->asArray()->size(), 7u);
    EXPECT_EQ(exported.status, 0) << exported.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(directory_.pathFor("out.plist")));
    EXPECT_EQ(add.status, 1) << add.errors;
    EXPECT_NE(add.errors.find("annotations: cannot open the store"), std::string::npos) << add.errors;
    // The store is as it was.
    EXPECT_EQ(listed("s", "sample-book").size(), 7u);
}

// A pipe beside the store where SQLite looks for a journal would hold every command past its wait:
// each ends at once with the reason, and the pipe and the store are left as they were.
TEST_F(AnnotationsTool, APipeBesideTheStoreIsRefusedWithTheReason) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    const std::string journal = directory_.pathFor("s/AEAnnotation_v10312011_1727.sqlite-journal");
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    for (const char* command : {"list sample-book", "add sample-book --note 'beside a pipe'"}) {
        // Bounded, so that a command held by the pipe fails the test instead of hanging it.
        const auto refused = run(store("s") + "--wait 1 " + command, "timeout -s KILL 60 ");
        EXPECT_EQ(refused.status, 1) << command << "\n" << refused.errors;
        EXPECT_NE(refused.errors.find(journal + " is not a regular file"), std::string::npos) << refused.errors;
        EXPECT_EQ(refused.output, "");
    }
    struct stat info {};
    ASSERT_EQ(::lstat(journal.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    std::filesystem::remove(journal);
    EXPECT_EQ(listed("s", "sample-book").size(), 7u);
}

// A store that holds a record whose text is not UTF-8 (stored before such text was refused) still
// lists, exports and writes its HTML page with every other record, and says which it left out, in the
// same words each time. (The command line refuses such text: ToolTextArguments.)
TEST_F(AnnotationsTool, AStoreHoldingTextThatIsNotUTF8StillListsExportsAndWritesItsPage) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    EXPECT_EQ(listed("s", "sample-book").size(), 7u);

    // A record written before such text was refused.
    const std::string bad = "5A3C61E2-0B7D-4C8E-9F10-5A3C61E20001";
    storeNoteThatIsNotUTF8(directory_.pathFor("s/AEAnnotation_v10312011_1727.sqlite"), bad);
    if (HasFatalFailure()) return;
    const std::string warning = "Warning: leaving out annotation " + bad + " of book sample-book: its text is not valid UTF-8";
    const auto listing = run(store("s") + "list sample-book");
    EXPECT_EQ(listing.status, 0) << listing.errors;
    EXPECT_NE(listing.errors.find(warning), std::string::npos) << listing.errors;
    const auto rows = listed("s", "sample-book");
    EXPECT_EQ(rows.size(), 6u);
    EXPECT_FALSE(rows.count(bad));

    const std::string sidecar = directory_.pathFor("notes.plist");
    const auto exported = run(store("s") + "export-sidecar '" + sidecar + "'");
    ASSERT_EQ(exported.status, 0) << exported.errors;
    ASSERT_EQ(run(store("t") + "import '" + sidecar + "'").status, 0);
    const auto imported = listed("t", "sample-book");
    EXPECT_EQ(imported.size(), 5u);
    EXPECT_FALSE(imported.count(bad));

    // The page is UTF-8 text: the note is not written into it, the other notes are.
    const auto page = run(store("s") + "html sample-book");
    EXPECT_EQ(page.status, 0) << page.errors;
    EXPECT_NE(page.errors.find(warning), std::string::npos) << page.errors;
    EXPECT_TRUE(NSString::isValidUTF8(page.output));
    EXPECT_EQ(page.output.find("bad\xff"), std::string::npos);
    EXPECT_NE(page.output.find("Superstition theme: ask the reading group about this."), std::string::npos) << page.output;
}

// A store that fails its integrity check is moved aside and reported (exit 1, the backup named); the
// next run works on the new store.
TEST_F(AnnotationsTool, ADamagedStoreIsMovedAsideAndReported) {
    SKIP_WITHOUT_TOOL();
    std::filesystem::create_directories(directory_.pathFor("s"));
    std::ofstream(directory_.pathFor("s/AEAnnotation_v10312011_1727.sqlite")) << std::string(8192, 'x');
    const auto damaged = run(store("s") + "list");
    EXPECT_EQ(damaged.status, 1) << damaged.errors;
    EXPECT_NE(damaged.errors.find("failed its integrity check: it was moved aside to"), std::string::npos) << damaged.errors;
    EXPECT_EQ(damaged.output, "");
    size_t backups = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.pathFor("s")))
        if (entry.path().string().ends_with(".bak")) ++backups;
    EXPECT_EQ(backups, 1u);
    EXPECT_TRUE(listed("s", "sample-book").empty());
}

// An export says whether its own write succeeded: a folder, or a file that cannot be replaced, already
// at the path is a failure (exit 1, the reason), never "wrote".
TEST_F(AnnotationsTool, AnExportThatCannotBeWrittenFails) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    std::filesystem::create_directories(directory_.pathFor("folder"));
    const std::pair<std::string, std::string> cases[] = {
        {directory_.pathFor("folder"), "annotations: could not write " + directory_.pathFor("folder") + ": "},
        {directory_.pathFor("folder") + "/", "annotations: could not write " + directory_.pathFor("folder") + "/: it names no file"},
        // A file that exists in a folder nobody may add to, whoever runs the test.
        {"/proc/version", "annotations: could not write /proc/version: "},
    };
    for (const auto& [file, message] : cases) {
        const auto exported = run(store("s") + "export-sidecar '" + file + "'");
        EXPECT_EQ(exported.status, 1) << file << "\n" << exported.errors;
        EXPECT_NE(exported.errors.find(message), std::string::npos) << exported.errors;
        EXPECT_EQ(exported.output, "") << file;
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory_.pathFor("folder")));
    EXPECT_TRUE(std::filesystem::is_empty(directory_.pathFor("folder"))) << "a failed write left a file behind";
}

// Command lines the tool refuses: the exit code says whether the command line (2) or the work (1)
// failed, and the message says what to do.
TEST_F(AnnotationsTool, BadCommandLinesFailWithTheirExitCodeAndMessage) {
    SKIP_WITHOUT_TOOL();
    std::filesystem::create_directories(directory_.pathFor("s"));
    std::ofstream(directory_.pathFor("a-file")) << "x";
    // A sidecar that cannot be looked at (a link that leads to itself) is no missing one.
    std::filesystem::create_symlink("loop.plist", directory_.pathFor("loop.plist"));
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {store("s"), 2, "annotations: no command given"},
        {store("s") + "list one two", 2, "wrong number of arguments for list"},
        {store("s") + "frobnicate", 2, "annotations: unknown command: frobnicate"},
        {store("s") + "add sample-book --colour red", 2, "bad option for add"},
        {store("s") + "add sample-book --note", 2, "usage: annotations"},
        {store("s") + "add sample-book --style 9", 2, "--style must be a whole number from 0 to 6: 9"},
        {store("s") + "add sample-book --style 3x", 2, "--style must be a whole number from 0 to 6: 3x"},
        {store("s") + "add sample-book --style -1", 2, "--style must be a whole number from 0 to 6: -1"},
        {store("s") + "add sample-book --style 4611686018427387904", 2, "--style must be"},
        {store("s") + "--wait soon list", 2, "--wait must be a whole number of seconds"},
        {store("s") + "list --wait", 2, "--wait needs a value"},
        {store("s") + "show sample-book --device watch", 2, "--device must be phone or tablet: watch"},
        {store("s") + "import", 2, "usage: annotations"},
        {store("s") + "import '" + directory_.pathFor("missing.plist") + "'", 1, "annotations: no such file"},
        {store("s") + "import '" + directory_.pathFor("loop.plist") + "'", 1,
         "annotations: could not read " + directory_.pathFor("loop.plist") + ": Too many levels of symbolic links"},
        {store("a-file/store") + "list", 1, "annotations: cannot open the store"},
        // An empty name names nothing.
        {store("s") + "add ''", 2, "annotations: add: ASSET must not be empty"},
        {store("s") + "add '' --note n", 2, "annotations: add: ASSET must not be empty"},
        {store("s") + "list ''", 2, "annotations: list: ASSET must not be empty"},
        {store("s") + "html ''", 2, "annotations: html: ASSET must not be empty"},
        {store("s") + "show '' --snapshot x", 2, "annotations: show: ASSET must not be empty"},
        {store("s") + "import ''", 2, "annotations: import: SIDECAR must not be empty"},
        {store("s") + "export-sidecar ''", 2, "annotations: export-sidecar: FILE must not be empty"},
        {store("s") + "sync --asset ''", 2, "annotations: sync: --asset must not be empty"},
        // An empty folder is no store (the documents folder's would be used without a word).
        {"--store '' list", 2, "annotations: --store must name a folder"},
        {"--store '' add sample-book", 2, "annotations: --store must name a folder"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.arguments << "\n" << result.errors;
        if (c.status == 2) {
            EXPECT_NE(result.errors.find("usage: annotations"), std::string::npos) << c.arguments;
        }
        // Standard output carries results only: nothing for a refused command, logs included.
        EXPECT_EQ(result.output, "") << c.arguments;
    }
    EXPECT_TRUE(listed("s", "sample-book").empty()) << "a refused command wrote to the store";

    // A screen scale in the environment that no window takes is refused whether the page is drawn
    // into pictures or for a script, as the window refuses it.
    const std::string pictures = directory_.pathFor("pictures"), dump = directory_.pathFor("dump.txt");
    for (const std::string scale : {"0", "nan"}) {
        for (const std::string& mode : {"--snapshot '" + pictures + "'", "--ax-dump '" + dump + "'"}) {
            const auto result = run(store("s") + "show sample-book " + mode, "MB_SCREEN_SCALE=" + scale + " ");
            EXPECT_EQ(result.status, 2) << scale << " " << mode << "\n" << result.errors;
            EXPECT_NE(result.errors.find("annotations: --scale (MB_SCREEN_SCALE) must be a number from 1 to 4, not " + scale),
                      std::string::npos)
                << result.errors;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(pictures));
    EXPECT_FALSE(std::filesystem::exists(dump));
}

// The help lists every command, option and setting the tool reads.
TEST_F(AnnotationsTool, HelpListsEveryCommandAndOption) {
    SKIP_WITHOUT_TOOL();
    const auto help = run("--help");
    ASSERT_EQ(help.status, 0);
    for (const char* word : {"list", "add ASSET", "--text", "--note", "--style 0-6", "--chapter", "--location", "html ASSET", "--title",
                             "--author", "--inline-images", "import SIDECAR", "export-sidecar FILE", "sync", "--server", "--asset",
                             "--sample", "show ASSET", "--device", "--night", "--snapshot", "--store DIR", "--wait SECONDS", "--help",
                             "MB_ANNOTATION_STORE", "MB_SYNC_SERVER", "FXNimbrelEnabled"})
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
}

}  // namespace
