/*
 * Packs a small folder tree into two zip archives, one with its parent folder and one without,
 * unpacks both, and then gives the same static calls bad input. Each outcome shows in two places:
 * the boolean result, and a failure reason shared by the calls, which must be empty after the
 * successes and filled after the last failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Storage/QVCompressedArchive.h"
#include "Support/TemporaryDirectory.h"

namespace fs = std::filesystem;

using CompressedArchive = TemporaryDirectoryTest;

TEST_F(CompressedArchive, RoundTripsAndAnswersNoWithAReasonForEmptyPathsAndBadArchives) {
    fs::create_directories(pathFor("Notes/inner"));
    std::ofstream(pathFor("Notes/inner/a.txt")) << "alpha";
    auto url = [&](const std::string& relative) { return NSURL::fileURLWithPath(pathFor(relative)); };

    ASSERT_TRUE(QVCompressedArchive::createZipArchiveFromSource_toDestination(url("Notes"), url("with.zip")));
    // Leaving the parent out lifts the tree one level: a.txt lands in out/Notes/inner from the
    // first archive but in out2/inner from this one.
    ASSERT_TRUE(QVCompressedArchive::createZipArchiveExcludingParentFromSource_toDestination(url("Notes"), url("without.zip")));
    ASSERT_TRUE(QVCompressedArchive::extractZipArchiveFromSource_toDestination(url("with.zip"), url("out")));
    ASSERT_TRUE(QVCompressedArchive::extractZipArchiveFromSource_toDestination(url("without.zip"), url("out2")));
    EXPECT_TRUE(fs::exists(pathFor("out/Notes/inner/a.txt")));
    EXPECT_TRUE(fs::exists(pathFor("out2/inner/a.txt")));
    EXPECT_TRUE(QVCompressedArchive::lastFailureReason().empty());

    EXPECT_FALSE(QVCompressedArchive::extractZipArchiveFromSource_toDestination(nullptr, url("out")));
    EXPECT_FALSE(QVCompressedArchive::runCopierWithOptions_source_destination(Value::dictionary({{"extractPKZip", true}}),
                                                                             NSURL::URLWithString("file://"), url("out")));
    std::ofstream(pathFor("bad.zip")) << "not a zip";
    EXPECT_FALSE(QVCompressedArchive::extractZipArchiveFromSource_toDestination(url("bad.zip"), url("out3")));
    EXPECT_FALSE(QVCompressedArchive::lastFailureReason().empty());
}
