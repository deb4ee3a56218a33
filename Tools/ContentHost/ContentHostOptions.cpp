/*
 * Turns the command line into a ContentHostOptions and works out the folders used when none is
 * given. parse reads the arguments from left to right, stops at the first bad one with a message
 * in *error, and fills in the folders at the end. The cache folder is looked for in steps: a
 * private folder under a shared parent if sharedCacheDir accepts it, else one under the user's own
 * caches. Asking for the default cache folder is more than a lookup, since it may create the
 * shared one on disk.
 */
#include "ContentHost/ContentHostOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "Foundation/NSBundle.h"
#include "PJDownloadToken.h"
#include "System/FileCalls.h"

namespace {

// True only if the whole text is one number in range for T: "80x" stops early, and "" or " 80"
// does not start. out may have changed even then, so callers must drop it on false.
template <class T>
bool parseNumber(const std::string& text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string ContentHostOptions::defaultRoot() {
    return NSBundle::mainBundle()->resourcePath() + "/SampleContent";
}

// Tries XDG_CACHE_HOME, HOME, TMPDIR and /tmp in that order, passing over a variable that is
// unset, empty or not an absolute path. With XDG_CACHE_HOME=cache and HOME=/home/me the result is
// /home/me/.cache.
std::string ContentHostOptions::userCachesRoot() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache";
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? tmp : "/tmp";
}

std::string ContentHostOptions::userCacheDir() { return userCachesRoot() + "/movie-browser-content-host"; }

std::string ContentHostOptions::sharedCacheRoot() {
    const char* root = std::getenv("MB_SHARED_CACHE_ROOT");
    return root && *root == '/' ? root : "/var/tmp";
}

std::optional<std::string> ContentHostOptions::sharedCacheDir(const std::string& parent) {
    if (parent.empty() || parent.front() != '/') return std::nullopt;
    // The user id in the name gives users who share the parent a folder each.
    const uid_t user = ::geteuid();
    const std::string folder = parent + "/movie-browser-content-host-" + std::to_string(user);
    // A folder that exists already is fine here, as one made by an earlier run does; the checks
    // below decide whether it will do.
    if (FileCalls::makeFolder(folder, 0700) != 0 && errno != EEXIST) return std::nullopt;
    // Whatever was made or found, by whoever: only a real folder of this user's, closed to everyone
    // else, is used. lstat, so that a link planted under the name is refused rather than followed.
    struct stat found {};
    if (::lstat(folder.c_str(), &found) != 0) return std::nullopt;
    // 07777 takes in the set-id and sticky bits, so the mode must be 0700 exactly: 0750 and 01700
    // are both refused.
    if (!S_ISDIR(found.st_mode) || found.st_uid != user || (found.st_mode & 07777) != 0700) return std::nullopt;
    return folder;
}

std::string ContentHostOptions::defaultBuiltClipsDir() {
    // Unlike the variables above, this one counts even when it is empty or relative, and it then
    // hides the built-in path.
    if (const char* set = std::getenv("MB_BUILT_CLIPS_DIR")) return set;
#ifdef MB_BUILT_CLIPS_DIR
    return MB_BUILT_CLIPS_DIR;
#else
    return {};
#endif
}

std::string ContentHostOptions::defaultCacheDir() { return sharedCacheDir(sharedCacheRoot()).value_or(userCacheDir()); }

// The defaults in this text are typed by hand and must be changed along with the real ones.
const char* ContentHostOptions::usage() {
    return "usage: content-host [options]\n"
           "  --port N              listen on 127.0.0.1:N (default 8642; 0 picks a free port)\n"
           "  --root DIR            content root holding data/ and public/ (default Resources/SampleContent)\n"
           "  --catalogue-size N    number of made-up movies (default 150)\n"
           "  --latency-ms N        wait N milliseconds before every answer (default 0)\n"
           "  --request-timeout-ms N  close a client that has not sent its whole request N ms after\n"
           "                        connecting (default 10000)\n"
           "  --fail-rate R         answer a share R (0..1) of requests with 503 and no body (default 0)\n"
           "  --no-token-check      accept signed paths without a valid download token\n"
           "  --download-key KEY    the key download tokens are checked with (default: the application's)\n"
           "  --cache-dir DIR       where the encoded sample trailers are kept\n"
           "                        (default /var/tmp/movie-browser-content-host-UID, else\n"
           "                        $XDG_CACHE_HOME/movie-browser-content-host)\n"
           "  --make-clips DIR      make the sample trailers in DIR, then exit (the build does, so that\n"
           "                        the first launch need not wait for an encoding)\n"
           "  --help                show this text\n";
}

// A repeated option overrides the earlier one. --help only sets a flag, so the arguments after it
// are still checked.
std::optional<ContentHostOptions> ContentHostOptions::parse(const std::vector<std::string>& arguments,
                                                            std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    ContentHostOptions options;
    // The application's key stands until --download-key replaces it.
    options.downloadKey = std::string(kPJDownloadTokenKey);

    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so --root=/a=b gives /a=b. Only names with two dashes
        // are split.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            // Moving i on makes the loop skip the value. It is taken whatever it looks like: in
            // "--root --port" the root becomes "--port".
            if (i + 1 < arguments.size()) return arguments[++i];
            *error = "option " + name + " needs a value";
            return std::nullopt;
        };
        // A folder's name, which must not be empty.
        auto directory = [&](std::string& out) {
            auto v = value();
            if (!v) return false;
            if (v->empty()) {
                *error = name + " must name a directory";
                return false;
            }
            out = *v;
            return true;
        };
        auto flag = [&]() {
            // An inline value would otherwise be dropped unseen, as in --help=no.
            if (inlineValue) {
                *error = "option " + name + " takes no value";
                return false;
            }
            return true;
        };

        if (name == "--help" || name == "-h") {
            if (!flag()) return std::nullopt;
            options.help = true;
        } else if (name == "--no-token-check") {
            if (!flag()) return std::nullopt;
            options.tokenCheck = false;
        } else if (name == "--port") {
            auto v = value();
            if (!v) return std::nullopt;
            if (!parseNumber(*v, options.port) || options.port < 0 || options.port > 65535) {
                *error = "--port must be a number from 0 to 65535, not \"" + *v + "\"";
                return std::nullopt;
            }
        } else if (name == "--root") {
            if (!directory(options.root)) return std::nullopt;
        } else if (name == "--catalogue-size") {
            auto v = value();
            if (!v) return std::nullopt;
            if (!parseNumber(*v, options.catalogueSize) || options.catalogueSize < 1 ||
                options.catalogueSize > 1000000) {
                *error = "--catalogue-size must be a number from 1 to 1000000, not \"" + *v + "\"";
                return std::nullopt;
            }
        } else if (name == "--latency-ms") {
            auto v = value();
            if (!v) return std::nullopt;
            if (!parseNumber(*v, options.latencyMs) || options.latencyMs < 0 || options.latencyMs > 600000) {
                *error = "--latency-ms must be a number of milliseconds from 0 to 600000, not \"" + *v + "\"";
                return std::nullopt;
            }
        } else if (name == "--request-timeout-ms") {
            auto v = value();
            if (!v) return std::nullopt;
            if (!parseNumber(*v, options.requestTimeoutMs) || options.requestTimeoutMs < 100 ||
                options.requestTimeoutMs > 600000) {
                *error = "--request-timeout-ms must be a number of milliseconds from 100 to 600000, not \"" + *v + "\"";
                return std::nullopt;
            }
        } else if (name == "--fail-rate") {
            auto v = value();
            if (!v) return std::nullopt;
            // from_chars also reads "nan", which is neither below 0 nor above 1 and would pass the
            // range tests without isfinite.
            if (!parseNumber(*v, options.failRate) || !std::isfinite(options.failRate) || options.failRate < 0 ||
                options.failRate > 1) {
                *error = "--fail-rate must be a number from 0 to 1, not \"" + *v + "\"";
                return std::nullopt;
            }
        } else if (name == "--cache-dir") {
            if (!directory(options.cacheDir)) return std::nullopt;
        } else if (name == "--make-clips") {
            if (!directory(options.makeClipsDir)) return std::nullopt;
        } else if (name == "--download-key") {
            auto v = value();
            if (!v) return std::nullopt;
            if (v->empty()) {
                *error = "--download-key must not be empty";
                return std::nullopt;
            }
            options.downloadKey = *v;
        } else {
            *error = "unknown option \"" + arguments[i] + "\"";
            return std::nullopt;
        }
    }
    // directory refuses empty names, so an empty root or cacheDir here was not set by an option.
    // Waiting until now means that defaultCacheDir, which may make a folder, runs only if it is
    // needed.
    if (options.root.empty()) options.root = defaultRoot();
    if (options.cacheDir.empty()) options.cacheDir = defaultCacheDir();
    // No option sets this one; it comes from the environment or the build.
    options.builtClipsDir = defaultBuiltClipsDir();
    return options;
}
