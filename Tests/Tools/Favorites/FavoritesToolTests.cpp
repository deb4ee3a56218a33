// The favourites tool run as a child process. On a disk that is full: a change that was not written is
// reported as a failure with its cause, and nothing claims it was saved. The full disk is a real one: a
// small tmpfs mounted in a mount namespace of its own (unshare), so no privilege and no cleanup are
// needed. And its command line's refusals.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Support/ChildSanitizerOptions.h"
#include "Support/ShellCommand.h"
#include "Support/TemporaryDirectory.h"

namespace {

[[maybe_unused]] std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

#ifdef FAVORITES_PROGRAM
// The tool run with its folders and the cloud under `home`, signed in as alice: its status and output.
ShellCommandRun runFavorites(const std::string& home, const std::string& arguments) {
    return runShellCommand("env " + childLeakSuppressions() + " HOME='" + home + "' XDG_CONFIG_HOME='" + home +
                           "/config' XDG_DATA_HOME='" + home + "/data' XDG_CACHE_HOME='" + home + "/cache' MB_CLOUD_ROOT='" + home +
                           "/cloud' MB_CLOUD_ACCOUNT=alice '" FAVORITES_PROGRAM "' " + arguments + " 2>&1");
}
#endif

}  // namespace

TEST(FavoritesTool, AChangeThatCannotBeWrittenOnAFullDiskFailsWithItsCause) {
#ifndef FAVORITES_PROGRAM
    GTEST_SKIP() << "this tree does not build the favorites tool";
#else
    if (std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace can be made here, so no small file system to fill";
    TemporaryDirectory directory;
    const std::string root = directory.pathFor("cloud");
    const std::string out = directory.path();
    ASSERT_EQ(std::system(("mkdir -p " + root).c_str()), 0);
    // Inside the namespace: a 256 KiB tmpfs as the cloud, one favourite added while there is room,
    // the disk filled, then the add that cannot be written and a listing.
    const std::string script =
        "set -u; mount -t tmpfs -o size=256k tmpfs \"$ROOT\" || exit 77; "
        "export MB_CLOUD_ROOT=\"$ROOT\" MB_CLOUD_ACCOUNT=alice; "
        "\"$TOOL\" add theater 7001 > \"$OUT/first\" 2>&1 || exit 78; "
        "yes > \"$ROOT/filler\" 2>/dev/null; "
        "\"$TOOL\" add theater 7002 > \"$OUT/stdout\" 2> \"$OUT/stderr\"; echo $? > \"$OUT/status\"; "
        "\"$TOOL\" list > \"$OUT/list\" 2>/dev/null";
    const std::string command = "ROOT='" + root + "' OUT='" + out + "' TOOL='" FAVORITES_PROGRAM "' " +
                                "unshare --user --map-root-user --mount sh -c '" + script + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "tmpfs cannot be mounted in the namespace";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the first add failed: " << fileText(out + "/first");

    EXPECT_NE(fileText(out + "/status"), "0\n") << "the unsaved add exited 0";
    const std::string error = fileText(out + "/stderr");
    EXPECT_NE(error.find("favorites: the change was not saved"), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(fileText(out + "/stdout").find("7002"), std::string::npos) << "an unsaved favourite was listed as saved";
    const std::string list = fileText(out + "/list");
    EXPECT_NE(list.find("7001"), std::string::npos) << list;
    EXPECT_EQ(list.find("7002"), std::string::npos) << list;
#endif
}

// `watch --seconds` takes a number of seconds from 0 to a day: anything else (not a number, negative,
// not finite, beyond a day, missing) is refused with exit 2 and the accepted range, instead of a watch
// that ends at once or a time that overflows. 0 prints the favourites once and ends.
TEST(FavoritesTool, WatchRefusesSecondsOutsideItsRange) {
#ifndef FAVORITES_PROGRAM
    GTEST_SKIP() << "this tree does not build the favorites tool";
#else
    TemporaryDirectory directory;
    auto watch = [&](const std::string& seconds) { return runFavorites(directory.path(), "watch " + seconds); };
    for (const char* bad : {"--seconds abc", "--seconds -1", "--seconds nan", "--seconds inf", "--seconds 1e308",
                            "--seconds 86401", "--seconds ''", "--seconds ' 5'", "--seconds 5s", "--seconds"}) {
        SCOPED_TRACE(bad);
        const auto refused = watch(bad);
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find("favorites: --seconds"), std::string::npos) << refused.output;
        EXPECT_EQ(refused.output.find("favorite movies:"), std::string::npos) << refused.output;
    }
    EXPECT_NE(watch("--seconds abc").output.find("a number from 0 to 86400"), std::string::npos);
    const auto once = watch("--seconds 0");
    EXPECT_EQ(once.status, 0) << once.output;
    EXPECT_NE(once.output.find("favorite movies: (none)"), std::string::npos) << once.output;
#endif
}
