#include "ContentHost/ContentHostOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "Foundation/NSBundle.h"
#include "PJDownloadToken.h"

namespace {

template <class T>
bool parseNumber(const std::string& text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string ContentHostOptions::defaultRoot() {
    return NSBundle::mainBundle()->resourcePath() + "/SampleContent";
}

std::string ContentHostOptions::defaultCacheDir() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::string(home) + "/.cache";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp == '/' ? tmp : "/tmp";
    }
    return base + "/movie-browser-content-host";
}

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
           "                        (default $XDG_CACHE_HOME/movie-browser-content-host)\n"
           "  --help                show this text\n";
}

std::optional<ContentHostOptions> ContentHostOptions::parse(const std::vector<std::string>& arguments,
                                                            std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    ContentHostOptions options;
    options.downloadKey = std::string(kPJDownloadTokenKey);

    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < arguments.size()) return arguments[++i];
            *error = "option " + name + " needs a value";
            return std::nullopt;
        };
        auto flag = [&]() {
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
            auto v = value();
            if (!v) return std::nullopt;
            if (v->empty()) {
                *error = "--root must name a directory";
                return std::nullopt;
            }
            options.root = *v;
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
            if (!parseNumber(*v, options.failRate) || !std::isfinite(options.failRate) || options.failRate < 0 ||
                options.failRate > 1) {
                *error = "--fail-rate must be a number from 0 to 1, not \"" + *v + "\"";
                return std::nullopt;
            }
        } else if (name == "--cache-dir") {
            auto v = value();
            if (!v) return std::nullopt;
            if (v->empty()) {
                *error = "--cache-dir must name a directory";
                return std::nullopt;
            }
            options.cacheDir = *v;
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
    if (options.root.empty()) options.root = defaultRoot();
    if (options.cacheDir.empty()) options.cacheDir = defaultCacheDir();
    return options;
}
