/*
 * Checks the parsing of the content host's options, the choice of its cache folder, the catalogue
 * generator, and the built program as a whole. The option, cache and generator tests call the code
 * directly, while the program tests start CONTENT_HOST_PROGRAM as a child and judge it by its
 * port, its answers and its exit code. The cache test builds on its own earlier steps, as its last
 * part relies on the folder left by the cases before, and it changes an environment variable of
 * the whole process that it puts back at the end.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ContentHost/CatalogueGenerator.h"
#include "ContentHost/ContentHostOptions.h"
#include "PJDownloadToken.h"
#include "Support/HostileFiles.h"
#include "Support/ServerProgram.h"
#include "Support/TemporaryDirectory.h"

namespace {

// Uses both spellings, "--name value" and "--name=value", and gives every option a value other
// than its default, so an option that was read but not stored would show.
TEST(ContentHostOptions, ReadsEveryOption) {
    std::string error;
    auto options =
        ContentHostOptions::parse({"--port", "0", "--root", "/srv/content", "--catalogue-size=500", "--latency-ms",
                                   "250", "--fail-rate", "0.25", "--no-token-check", "--download-key", "k3y",
                                   "--request-timeout-ms", "1500"},
                                  &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->root, "/srv/content");
    EXPECT_EQ(options->catalogueSize, 500u);
    EXPECT_EQ(options->latencyMs, 250);
    EXPECT_DOUBLE_EQ(options->failRate, 0.25);
    EXPECT_FALSE(options->tokenCheck);
    EXPECT_EQ(options->downloadKey, "k3y");
    EXPECT_EQ(options->requestTimeoutMs, 1500);

    auto defaults = ContentHostOptions::parse({}, &error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->port, 8642);
    EXPECT_EQ(defaults->catalogueSize, 150u);
    EXPECT_TRUE(defaults->tokenCheck);
    EXPECT_EQ(defaults->requestTimeoutMs, 10000);
    EXPECT_EQ(defaults->downloadKey, kPJDownloadTokenKey);
    // The folder before this name depends on where the project lies, so only the end is compared.
    EXPECT_TRUE(defaults->root.ends_with("/SampleContent")) << defaults->root;
}

TEST(ContentHostOptions, RefusesBadOptionsWithAClearMessage) {
    // Each case pairs arguments with a part of the message they must give. 70000 lies above 65535,
    // the highest port. "nan" needs a case of its own because it compares false with both bounds,
    // so a test for "below 0 or above 1" alone would let it through.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--port"}, "needs a value"},
        {{"--port", "http"}, "--port must be"},
        {{"--port", "70000"}, "--port must be"},
        {{"--catalogue-size", "0"}, "--catalogue-size must be"},
        {{"--catalogue-size", "-5"}, "--catalogue-size must be"},
        {{"--latency-ms", "1.5"}, "--latency-ms must be"},
        {{"--fail-rate", "2"}, "--fail-rate must be"},
        {{"--request-timeout-ms", "50"}, "--request-timeout-ms must be"},
        {{"--fail-rate", "nan"}, "--fail-rate must be"},
        {{"--no-token-check=yes"}, "takes no value"},
        {{"--download-key", ""}, "must not be empty"},
        {{"--root", ""}, "--root must"},
        {{"--verbose"}, "unknown option \"--verbose\""},
    };
    for (const auto& [arguments, message] : cases) {
        std::string error;
        EXPECT_FALSE(ContentHostOptions::parse(arguments, &error)) << arguments[0];
        EXPECT_NE(error.find(message), std::string::npos) << arguments[0] << ": " << error;
    }
}

TEST(CatalogueGenerator, SameSeedSameCatalogue) {
    std::string error;
    auto source = CatalogueSource::load(ContentHostOptions::defaultRoot() + "/data", &error);
    ASSERT_TRUE(source) << error;
    // Each catalogue comes from a new generator, so equal results can't stem from state left over
    // from an earlier run. The first two use the default seed, the third seed 7.
    const Catalogue a = CatalogueGenerator(*source).generate(60, 10);
    const Catalogue b = CatalogueGenerator(*source).generate(60, 10);
    const Catalogue other = CatalogueGenerator(*source, 7).generate(60, 10);
    ASSERT_EQ(a.movies().size(), 60u);
    ASSERT_EQ(a.theaters().size(), 10u);
    size_t differ = 0;
    for (size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(a.movies()[i].uid, b.movies()[i].uid);
        EXPECT_EQ(a.movies()[i].title, b.movies()[i].title);
        EXPECT_EQ(a.movies()[i].releaseDay, b.movies()[i].releaseDay);
        differ += a.movies()[i].title != other.movies()[i].title ? 1 : 0;
    }
    // Two seeds may give the same title at the same place by chance, so more than half of the 60
    // must differ, not all.
    EXPECT_GT(differ, 30u);
    for (size_t t = 0; t < 10; ++t) EXPECT_EQ(a.theaters()[t].name, b.theaters()[t].name);

    // The whole folder is missing, and the error is expected to name titles.json in it.
    EXPECT_FALSE(CatalogueSource::load("/nonexistent", &error));
    EXPECT_NE(error.find("/nonexistent/titles.json"), std::string::npos) << error;
}

TEST(CatalogueGenerator, TitlesTakeTheArticleTheirNextWordWants) {
    std::string error;
    auto source = CatalogueSource::load(ContentHostOptions::defaultRoot() + "/data", &error);
    ASSERT_TRUE(source) << error;
    const Catalogue catalogue = CatalogueGenerator(*source).generate(1500, 1);
    size_t withAn = 0;
    for (const auto& movie : catalogue.movies()) {
        const std::string& title = movie.title;
        // For "An Old River" the space is at 2, so next is 3 and points to the "O". In a title
        // without a space, npos + 1 wraps to 0, which the test for next > 0 below rules out.
        const size_t next = title.find(' ') + 1;
        const bool vowelNext = next > 0 && next < title.size() && std::string_view("AEIOU").find(title[next]) != std::string_view::npos;
        if (title.starts_with("A ")) {
            EXPECT_FALSE(vowelNext) << title;
        }
        if (title.starts_with("An ")) {
            EXPECT_TRUE(vowelNext) << title;
            ++withAn;
        }
    }
    // Makes sure that the "An" branch was reached at all; without it the loop could pass with no
    // such title.
    EXPECT_GT(withAn, 0u);
}

TEST(ContentHostProgram, ExitsWithTwoOnABadOption) {
    // A root whose source file leads to an endless file: refused at once, never read.
    TemporaryDirectory root;
    std::filesystem::copy(ContentHostOptions::defaultRoot() + "/data", root.pathFor("data"));
    placeHostileFile(HostileFile::LinkToZero, root.pathFor("data/titles.json"));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--bogus"}, {"--port", "x"}, {"--root", "/nonexistent"}, {"--root", root.path()}}) {
        ServerProgram child(CONTENT_HOST_PROGRAM, arguments);
        EXPECT_EQ(child.waitForExit(std::chrono::seconds(60)), std::optional<int>(2)) << arguments[0];
    }
}

// The folder every home of a user shares is made closed to others, and taken only when it is a real
// folder of this user's alone: in /var/tmp anyone may have put something under its name first.
TEST(ContentHostOptions, SharesTheCacheBetweenHomesOnlyInAFolderOfTheUsersAlone) {
    TemporaryDirectory parent;
    // Ends in the effective user id, for example "movie-browser-content-host-1000", and must match
    // the name that sharedCacheDir builds.
    const std::string name = "movie-browser-content-host-" + std::to_string(::geteuid());
    const std::string folder = parent.pathFor(name);
    auto mode = [](const std::string& path) {
        // lstat describes a link itself and not what it points to. The mask keeps the permission
        // bits along with the set-id and sticky bits, and a missing path gives 0.
        struct stat found {};
        return ::lstat(path.c_str(), &found) == 0 ? (found.st_mode & 07777) : 0u;
    };

    ASSERT_EQ(ContentHostOptions::sharedCacheDir(parent.path()), folder);
    EXPECT_EQ(mode(folder), 0700u);
    // A marker file: if the second call made the folder anew, it would be gone.
    std::ofstream(folder + "/kept") << "x";
    EXPECT_EQ(ContentHostOptions::sharedCacheDir(parent.path()), folder) << "found again, as it was";
    EXPECT_TRUE(std::filesystem::exists(folder + "/kept"));

    struct Case {
        const char* name;
        std::function<void()> plant;  // puts something under the folder's name
    };
    const std::string elsewhere = parent.pathFor("elsewhere");
    const Case refused[] = {
        {"a link to a folder of the user's", [&] {
             // The target belongs to the user and has mode 0700, so the link is the only ground
             // left for refusal.
             std::filesystem::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             std::filesystem::create_directory_symlink(elsewhere, folder);
         }},
        {"a dangling link", [&] { std::filesystem::create_directory_symlink(parent.pathFor("nowhere"), folder); }},
        {"a file", [&] { std::ofstream(folder) << "x"; }},
        {"a folder others may enter", [&] {
             std::filesystem::create_directory(folder);
             ::chmod(folder.c_str(), 0755);
         }},
        {"a folder others may write to", [&] {
             std::filesystem::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
         }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link without following it, so the folder it pointed to has to be
        // removed separately.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        c.plant();
        EXPECT_EQ(ContentHostOptions::sharedCacheDir(parent.path()), std::nullopt);
    }
    // Another user's folder can only be planted by the super-user.
    if (::geteuid() == 0) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(ContentHostOptions::sharedCacheDir(parent.path()), std::nullopt) << "another user's folder";
    }
    EXPECT_EQ(ContentHostOptions::sharedCacheDir(parent.pathFor("missing")), std::nullopt);
    EXPECT_EQ(ContentHostOptions::sharedCacheDir("relative"), std::nullopt);

    // The default is the shared folder, else the user's own caches.
    const char* savedRoot = std::getenv("MB_SHARED_CACHE_ROOT");
    // Copied before setenv, which may invalidate the pointer that getenv returned. Afterwards
    // savedRoot only tells whether the variable was set.
    const std::string saved = savedRoot ? savedRoot : "";
    ::setenv("MB_SHARED_CACHE_ROOT", parent.path().c_str(), 1);
    // The last folder planted above still stands under the shared name, so the default has to fall
    // back to the user's own caches.
    EXPECT_EQ(ContentHostOptions::defaultCacheDir(), ContentHostOptions::userCacheDir()) << "the planted folder is passed over";
    std::filesystem::remove_all(folder);
    EXPECT_EQ(ContentHostOptions::defaultCacheDir(), folder);
    // A variable that was unset is removed again and not set to an empty string, which getenv
    // would report as present.
    if (savedRoot) ::setenv("MB_SHARED_CACHE_ROOT", saved.c_str(), 1);
    else ::unsetenv("MB_SHARED_CACHE_ROOT");
}

TEST(ContentHostProgram, PrintsItsPortServesAndStopsOnSignals) {
    for (int signal : {SIGTERM, SIGINT}) {
        // Port 0 lets the system pick a free port, so the test must learn the number from the
        // child before it can connect.
        ServerProgram child(CONTENT_HOST_PROGRAM, {"--port", "0", "--catalogue-size", "20"});
        const int port = child.waitUntilListening();
        ASSERT_GT(port, 0);

        httplib::Client client("127.0.0.1", port);
        auto result = client.Get("/trailers");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);

        // Exit code 0 shows that the program handled the signal and ended in order; a process
        // killed by the signal would have no such exit code.
        EXPECT_EQ(child.signalAndWait(signal, std::chrono::seconds(60)), std::optional<int>(0)) << signal;
    }
}

}  // namespace
