#pragma once

#include <string>

#include "ContentHost/Catalogue.h"
#include "ContentHost/ServeDay.h"
#include "Foundation/Value.h"

// What every document writer needs: the catalogue, the day it is served on, and the host's root
// ("http://127.0.0.1:8642") for the URLs that must be complete.
struct FeedContext {
    const Catalogue& catalogue;
    const ServeDay& day;
    std::string root;

    std::string url(const std::string& path) const { return root + path; }
};

// The JSON text of a document (slashes left unescaped, keys in sorted order).
std::string FeedJSON(const Value& document);

#include <map>
#include <memory>

// Decoded query parameters of a request, each pair split at its first '=' (ContentHostServer reads them).
using QueryParameters = std::multimap<std::string, std::string>;

class StaticFile;

// What a script or route answers.
struct HostAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    // A file sent in pieces in place of `body` (the public folder's files, the clips and media).
    std::shared_ptr<StaticFile> file = nullptr;
    // Sent as Retry-After when not 0.
    int retryAfterSeconds = 0;
    // Why the answer is a refusal, with what only the host should see (its paths): for its log, never
    // the client. The body says what failed in the client's terms.
    std::string logNote = {};

    // A passing shortage of the host (no descriptor left): the client is asked to try again shortly.
    // `reason` is the client's to read.
    static HostAnswer busy(const std::string& reason) {
        return {503, reason + "\n", "text/plain; charset=utf-8", nullptr, 1};
    }
};
