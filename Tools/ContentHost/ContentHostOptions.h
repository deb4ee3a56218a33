#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The content host's settings, from its command line.
struct ContentHostOptions {
    static constexpr int kDefaultPort = 8642;

    int port = kDefaultPort;     // 0 picks a free port
    std::string root;            // the content root: data/ (catalogue source) and public/ (static files)
    size_t catalogueSize = 150;  // movies
    size_t theaterCount = 25;
    int latencyMs = 0;    // added before every answer
    int requestTimeoutMs = 10000;  // from a connection to the last byte of its request
    double failRate = 0;  // share of requests answered 503 with an empty body, 0..1
    bool tokenCheck = true;
    uint64_t failSeed = 1;    // which requests fail, for a given rate (not a command-line option)
    // The bytes the documents made for the day may take in memory (not a command-line option).
    size_t documentCacheBytes = size_t{64} << 20;
    std::string downloadKey;  // the key the application signs with, by default
    std::string cacheDir;     // where encoded sample trailers are kept between runs
    std::string builtClipsDir;  // sample trailers the build made, copied rather than encoded; empty: none
    std::string makeClipsDir;   // --make-clips: make the sample trailers in this folder, then exit
    bool help = false;

    // The root used when --root is not given: the project's Resources/SampleContent (or, with
    // MB_RESOURCES_DIR set, its SampleContent folder).
    static std::string defaultRoot();
    // The cache folder used when --cache-dir is not given: the user's folder shared by every home on
    // the machine (sharedCacheDir), so that a new home finds the trailers an earlier one encoded; where
    // that folder cannot be had safely, the user's own (userCacheDir).
    static std::string defaultCacheDir();
    // The user's caches: $XDG_CACHE_HOME, else ~/.cache, else the temporary folder.
    static std::string userCachesRoot();
    // userCachesRoot() + /movie-browser-content-host.
    static std::string userCacheDir();
    // `parent`/movie-browser-content-host-<uid>, made 0700 when missing. nullopt when it cannot be made
    // or what is there is not a folder of this user's alone (a link, a file, another owner, a folder
    // others may enter): in a folder every user writes to, someone else may have put it there first.
    static std::optional<std::string> sharedCacheDir(const std::string& parent);
    // The folder the build made the sample trailers in: $MB_BUILT_CLIPS_DIR when set (empty: none),
    // else the build tree's.
    static std::string defaultBuiltClipsDir();
    // Where the shared folder is made: $MB_SHARED_CACHE_ROOT (tests name a folder of their own), else
    // /var/tmp, which outlives a restart.
    static std::string sharedCacheRoot();

    // Parses the arguments after the program name. On a bad option: nullopt and a message.
    static std::optional<ContentHostOptions> parse(const std::vector<std::string>& arguments, std::string* error);

    static const char* usage();
};
