// `annotations` run as a child process on stores in a temporary folder, with XDG folders of its own:
// the sample book, listing, adding a note, a sidecar written by one store and read by another, the
// HTML export, and command lines it refuses with their exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Foundation/NSJSONSerialization.h"
#include "Support/ChildSanitizerOptions.h"
#include "Support/TemporaryDirectory.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string output;  // standard output only
    std::string errors;  // standard error
};

class AnnotationsTool : public ::testing::Test {
protected:
    // Runs the tool with `arguments` (already quoted for the shell).
    ToolRun run(const std::string& arguments) {
        ToolRun result;
#ifdef ANNOTATIONS_PROGRAM
        const std::string errors = directory_.pathFor("stderr");
        const std::string home = directory_.path();
        const std::string command = "env -u MB_ANNOTATION_STORE -u MB_ANNOTATION_SIDECAR_DIR " + childLeakSuppressions() + " XDG_CONFIG_HOME='" + home +
                                    "/config' XDG_DATA_HOME='" + home + "/data' XDG_CACHE_HOME='" + home + "/cache' '" ANNOTATIONS_PROGRAM
                                    "' " + arguments + " 2>'" + errors + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(errors);
        result.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#else
        (void)arguments;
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

// A file that is not a sidecar is refused with nothing merged, and the store keeps what it had.
TEST_F(AnnotationsTool, ANonSidecarFileMergesNothing) {
    SKIP_WITHOUT_TOOL();
    ASSERT_EQ(run(store("s") + "--sample").status, 0);
    const std::string junk = directory_.pathFor("junk.plist");
    std::ofstream(junk) << "this is not a property list";
    const auto imported = run(store("s") + "import '" + junk + "'");
    EXPECT_EQ(imported.status, 0) << imported.errors;
    EXPECT_NE(imported.output.find("merged 0 annotations"), std::string::npos) << imported.output;
    EXPECT_EQ(listed("s", "sample-book").size(), 7u);
}

// Command lines the tool refuses: the exit code says whether the command line (2) or the work (1)
// failed, and the message says what to do.
TEST_F(AnnotationsTool, BadCommandLinesFailWithTheirExitCodeAndMessage) {
    SKIP_WITHOUT_TOOL();
    std::filesystem::create_directories(directory_.pathFor("s"));
    std::ofstream(directory_.pathFor("a-file")) << "x";
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {store("s"), 2, "usage: annotations"},
        {store("s") + "list one two", 2, "usage: annotations"},
        {store("s") + "frobnicate", 2, "usage: annotations"},
        {store("s") + "add sample-book --colour red", 2, "usage: annotations"},
        {store("s") + "add sample-book --note", 2, "usage: annotations"},
        {store("s") + "import", 2, "usage: annotations"},
        {store("s") + "import '" + directory_.pathFor("missing.plist") + "'", 1, "annotations: no such file"},
        {store("a-file/store") + "list", 1, "annotations: cannot open the store"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.arguments << "\n" << result.errors;
        // Standard output may carry the log's lines, never a listing.
        EXPECT_FALSE(result.output.starts_with("[")) << c.arguments << "\n" << result.output;
    }
    EXPECT_TRUE(listed("s", "sample-book").empty()) << "a refused command wrote to the store";
}

}  // namespace
