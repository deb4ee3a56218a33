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
    std::string downloadKey;  // the key the application signs with, by default
    std::string cacheDir;     // where encoded sample trailers are kept between runs
    bool help = false;

    // The root used when --root is not given: the project's Resources/SampleContent (or, with
    // MB_RESOURCES_DIR set, its SampleContent folder).
    static std::string defaultRoot();
    // The cache folder used when --cache-dir is not given: $XDG_CACHE_HOME (else ~/.cache, else the
    // temporary folder) + /movie-browser-content-host.
    static std::string defaultCacheDir();

    // Parses the arguments after the program name. On a bad option: nullopt and a message.
    static std::optional<ContentHostOptions> parse(const std::vector<std::string>& arguments, std::string* error);

    static const char* usage();
};
