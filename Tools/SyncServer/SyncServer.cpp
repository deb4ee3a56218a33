/*
 * Runs the sync server: reads the command line, opens the store, sets up the gated HTTP service
 * and answers its three POST routes with XML property lists. A sync request passes the latency,
 * the fault draw, the sign-in and the memory charge before its body is parsed, and only then
 * reaches the store. Most protocol outcomes travel as a status number inside an HTTP 200 answer.
 * Requests share the session tables, which one mutex guards. A helper that reports failure has
 * already filled in the response, so its caller just returns.
 */
#include "SyncServer/SyncServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>

#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "LocalHTTP/GatedHTTPServer.h"

namespace {

constexpr char kSessionCookie[] = "SyncSession";
constexpr char kContentType[] = "text/xml; charset=UTF-8";
// Sessions kept at most: only holders of an account's secret make them, but many user agents would
// still make many; past this the oldest go first.
constexpr size_t kMostSessions = 100000;
// Sessions one account keeps: one per client (address and user agent), so a person's devices and
// programs with room to spare. A client that sends a new user agent with every request then churns
// through its own account's sessions and leaves every other account's alone.
constexpr size_t kMostSessionsPerAccount = 100;

// EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero bytes,
// so the padding has to be cut off afterwards: "YTo=" decodes to 3 bytes, less 1, which leaves
// "a:". Text that is empty, not a multiple of four or longer than 4096 characters is refused
// before anything is allocated.
std::optional<std::string> decodeBase64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4096) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(length) - padding);
    return out;
}

// Walks the header from one semicolon to the next and returns the first match: "a=1;
// SyncSession=ab" gives "ab" for SyncSession. The equals sign is part of the comparison, so a
// longer cookie name with the same beginning does not match. A cookie with an empty value returns
// an empty string, not nullopt.
std::optional<std::string> cookieValue(const std::string& header, const std::string& name) {
    size_t position = 0;
    while (position < header.size()) {
        size_t end = header.find(';', position);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(position, end - position);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        if (part.starts_with(name + "=")) return part.substr(name.size() + 1);
        position = end + 1;
    }
    return std::nullopt;
}

// The whole text has to be a decimal number: "12" passes, "12x" fails. On failure the value is
// left untouched, and the get route relies on that to keep its default of 0. A number too large
// for 64 bits becomes INT64_MAX, which the lower upper bounds of the options then reject.
bool parseNumber(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (!end || *end != '\0') return false;
    value = parsed;
    return true;
}

// A bound of what a worker holds at once while it makes an answer, beside the request's own buffer
// (which the gate counts): the property list read from the request's body (its parser's tree and the
// values made of it), and the stored values an answer holds (`extent`) with the text they are written in,
// base64 in indented lines (1.41 times their bytes) and each entry's own elements. The text becomes the
// answer's body, which the gate then charges in place of all this.
size_t answerMakingBytes(size_t requestBytes, SyncStore::Extent extent) {
    // The factor 3/2 rounds 1.41 up in whole numbers. An answer of 2 entries with 10000 bytes is
    // charged 10000 + 15000 + 2048 = 27048; a request body of 1000 bytes alone is charged 3000.
    // The handler uses it in these two separate steps, passing zero for the part that does not
    // apply.
    return 3 * requestBytes + extent.bytes + extent.bytes / 2 * 3 + 1024 * extent.entries;
}

// Clients may send a version as a string or as an integer; both end up as the same text. Another
// type gives an empty string, which a get then treats as version 0.
std::string versionText(const Value& version) {
    if (version.isString()) return std::string(*version.asString());
    if (version.isInteger()) return std::to_string(version.integerValue());
    return "";
}

}  // namespace

// ---- Options --------------------------------------------------------------------------------------

const char* SyncServerOptions::usage() {
    return "usage: sync-server --data DIR [--port N] [options]\n"
           "       sync-server --data DIR --add-account NAME    (prints the new account's secret once)\n"
           "options:\n"
           "  --port N               port on 127.0.0.1 (default 8643; 0 picks a free one)\n"
           "  --max-body BYTES       largest request body (default 1048576)\n"
           "  --max-value BYTES      largest value, as sent (default 262144)\n"
           "  --max-keys N           most keys in one request (default 1000)\n"
           "  --max-answer BYTES     most bytes of values in one answer, as stored (default 10485760)\n"
           "  --max-account BYTES    most bytes one account stores (default 67108864)\n"
           "  --timeout MS           time a client has to send its request (default 10000)\n"
           "  --workers N            requests answered at once (default 16)\n"
           "  --session-seconds N    life of a session cookie (default 3600)\n"
           "  --fault-rate P         share of answers replaced by a fault, 0..1 (default 0)\n"
           "  --faults LIST          which faults, comma-separated: 1197,1101,-2,-3,-4,511 (default all)\n"
           "  --retry-seconds N      the retry seconds of a 1197 fault (default 2)\n"
           "  --latency MS           delay before every answer (default 0)\n"
           "  --seed N               seed of the fault draws (default 1)\n"
           "  --quiet                no line per request\n";
}

// Reads the arguments from left to right and stops at the first bad one, with the reason in error
// if the caller passed one. A repeated option overwrites its earlier value, except --faults, whose
// lists add up.
std::optional<SyncServerOptions> SyncServerOptions::parse(const std::vector<std::string>& arguments, std::string* error) {
    SyncServerOptions options;
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return std::nullopt;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Moves the loop's own index past the value, so the value is not read again as an option
        // name. Whatever follows the option is taken, even text that starts with dashes.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        // A missing value, text that is no number and a number outside the inclusive bounds all
        // come back as nullopt, so each option needs just one message.
        auto number = [&](int64_t low, int64_t high) -> std::optional<int64_t> {
            auto text = value();
            int64_t parsed = 0;
            if (!text || !parseNumber(*text, parsed) || parsed < low || parsed > high) return std::nullopt;
            return parsed;
        };
        std::optional<int64_t> n;
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--data") {
            auto text = value();
            if (!text || text->empty()) return fail("--data needs a folder");
            options.dataFolder = *text;
        } else if (name == "--add-account") {
            auto text = value();
            if (!text || text->empty()) return fail("--add-account needs a name");
            // Checked while parsing, so a bad name is reported before a store is opened.
            if (auto problem = SyncStore::accountNameProblem(*text)) return fail("--add-account: " + *problem);
            options.addAccount = *text;
        } else if (name == "--port") {
            // The assignment is tested as an optional, not as a number, so port 0 counts as given.
            if (!(n = number(0, 65535))) return fail("--port needs a number from 0 to 65535");
            options.port = static_cast<int>(*n);
        } else if (name == "--max-body") {
            if (!(n = number(1024, 1 << 30))) return fail("--max-body needs a number of bytes (at least 1024)");
            options.maxBodyBytes = static_cast<size_t>(*n);
        } else if (name == "--max-value") {
            if (!(n = number(1, 1 << 30))) return fail("--max-value needs a number of bytes");
            options.maxValueBytes = static_cast<size_t>(*n);
        } else if (name == "--max-keys") {
            if (!(n = number(1, 1000000))) return fail("--max-keys needs a number");
            options.maxKeysPerRequest = static_cast<size_t>(*n);
        } else if (name == "--max-answer") {
            // The limit is 4294967296, past what a 32-bit int can hold, so the shift has to be
            // done in 64 bits.
            if (!(n = number(1, int64_t{1} << 32))) return fail("--max-answer needs a number of bytes");
            options.maxAnswerBytes = static_cast<size_t>(*n);
        } else if (name == "--max-account") {
            if (!(n = number(1, INT64_MAX))) return fail("--max-account needs a number of bytes");
            options.maxAccountBytes = static_cast<size_t>(*n);
        } else if (name == "--timeout") {
            if (!(n = number(1, 3600000))) return fail("--timeout needs milliseconds");
            options.requestTimeoutMs = static_cast<int>(*n);
        } else if (name == "--workers") {
            if (!(n = number(1, 1024))) return fail("--workers needs a number from 1 to 1024");
            options.workers = static_cast<size_t>(*n);
        } else if (name == "--session-seconds") {
            if (!(n = number(1, 86400 * 365))) return fail("--session-seconds needs a number");
            options.sessionSeconds = static_cast<int>(*n);
        } else if (name == "--fault-rate") {
            auto text = value();
            char* end = nullptr;
            double rate = text ? std::strtod(text->c_str(), &end) : -1;
            // Written as a negated range so that "nan", which strtod accepts, is refused too: both
            // of its comparisons are false.
            if (!text || !end || *end != '\0' || !(rate >= 0 && rate <= 1)) return fail("--fault-rate needs a share from 0 to 1");
            options.faultRate = rate;
        } else if (name == "--faults") {
            auto text = value();
            if (!text) return fail("--faults needs a list");
            size_t start = 0;
            // The comparison includes the text's size so that an empty last name is still looked
            // at: in "1197," the second round starts at 5, finds "" and fails. For "511" the start
            // moves to 4, past the size of 3, and the loop ends. A kind listed twice is kept
            // twice, which makes it twice as likely to be drawn.
            while (start <= text->size()) {
                size_t end = text->find(',', start);
                if (end == std::string::npos) end = text->size();
                auto kind = SyncFaults::kindNamed(text->substr(start, end - start));
                if (!kind) return fail("--faults takes 1197, 1101, -2, -3, -4 and 511");
                options.faultKinds.push_back(*kind);
                start = end + 1;
            }
        } else if (name == "--retry-seconds") {
            if (!(n = number(1, 86400))) return fail("--retry-seconds needs a number from 1 to 86400");
            options.retrySeconds = static_cast<uint32_t>(*n);
        } else if (name == "--latency") {
            if (!(n = number(0, 60000))) return fail("--latency needs milliseconds");
            options.latencyMs = static_cast<int>(*n);
        } else if (name == "--seed") {
            if (!(n = number(0, INT64_MAX))) return fail("--seed needs a number");
            options.seed = static_cast<uint64_t>(*n);
        } else {
            return fail("unknown option " + name);
        }
    }
    // Help is the one request that needs no folder.
    if (!options.help && options.dataFolder.empty()) return fail("--data is required");
    return options;
}

// ---- Server ---------------------------------------------------------------------------------------

std::unique_ptr<SyncServer> SyncServer::create(const SyncServerOptions& options, std::string* error, Logger logger) {
    // The store is opened first, so a server object exists only with a store behind it. On failure
    // the error text is whatever the store wrote. Nothing listens until bind is called.
    auto store = SyncStore::open(options.dataFolder, error);
    if (!store) return nullptr;
    return std::unique_ptr<SyncServer>(new SyncServer(options, std::move(store), std::move(logger)));
}

// Sets up everything a request needs before the service can be bound: the fault settings, the
// latency, the gate's limits and then the routes. The handlers and loggers capture this, so the
// server object has to outlive them.
SyncServer::SyncServer(SyncServerOptions options, std::unique_ptr<SyncStore> store, Logger logger)
    : options_(std::move(options)), store_(std::move(store)), logger_(std::move(logger)) {
    faults_.configure(options_.faultRate, options_.faultKinds, options_.retrySeconds, options_.seed);
    latencyMs_ = options_.latencyMs;
    GatedHTTPServer::Limits limits;
    limits.requestTimeout = std::chrono::milliseconds(options_.requestTimeoutMs);
    limits.workers = options_.workers;
    limits.maxBodyBytes = options_.maxBodyBytes;
    service_ = std::make_unique<LocalHTTPService>(limits);
    GatedHTTPServer& server = service_->server();
    server.Post("/sync/get", [this](const httplib::Request& q, httplib::Response& r) { handle(Route::Get, q, r); });
    server.Post("/sync/set", [this](const httplib::Request& q, httplib::Response& r) { handle(Route::Set, q, r); });
    server.Post("/account", [this](const httplib::Request& q, httplib::Response& r) { handle(Route::Account, q, r); });
    // Quiet drops only the two lines written per request. Messages about bad requests and store
    // failures go through log directly and still appear.
    if (!options_.quiet) {
        server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
            log(request.method + " " + request.path + " " + std::to_string(response.status));
        });
        // Requests refused before any route saw them (too large, unreadable), with the client's address.
        server.setRefusalLogger([this](const std::string& address, std::string_view requestLine, int status) {
            log(address + " " + std::string(GatedHTTPServer::methodAndTarget(requestLine)) + " " + std::to_string(status));
        });
    }
}

SyncServer::~SyncServer() {
    // Serving has to end before the members go, since the route handlers use the store, the
    // session tables and the fault settings through this.
    stop();
}

bool SyncServer::bind(std::string* error) {
    return service_->bind(options_.port, error);
}

// Takes no lock, and several requests can be answered at once, so the logger has to cope with
// calls from different threads.
void SyncServer::log(const std::string& line) {
    if (logger_) logger_(line);
}

// On false the response already holds the busy answer; the caller must return without writing to
// it again.
bool SyncServer::chargeMaking(size_t bytes, httplib::Response& response) {
    if (service_->server().chargeAnswerMaking(bytes)) return true;
    GatedHTTPServer::answerBusy(response);
    return false;
}

// Success here means only that the property list could be written: the HTTP status is 200 even
// when the list itself reports an error such as -3. Callers put their protocol status into the
// list beforehand.
void SyncServer::answer(httplib::Response& response, const Value& plist) {
    // The text is the body: a long answer is held once.
    NSError error;
    auto bytes = NSPropertyListSerialization::bytesWithPropertyList_format_options_error(plist, NSPropertyListXMLFormat_v1_0, 0, &error);
    if (!bytes) {
        // Never an empty body as if it were an answer (a name stored before such names were refused).
        log("cannot answer: " + error.localizedDescription());
        response.status = 500;
        response.set_content("the answer could not be written\n", "text/plain; charset=utf-8");
        return;
    }
    response.status = 200;
    response.body = std::move(*bytes);
    response.set_header("Content-Type", kContentType);
}

void SyncServer::answerStatus(httplib::Response& response, int64_t status) {
    answer(response, Value::dictionary({{"status", status}}));
}

// Expired sessions are counted until a later sign-in with credentials sweeps them out.
size_t SyncServer::sessionCount() {
    std::lock_guard lock(sessionsMutex_);
    return sessions_.size();
}

// Removes one session from all four tables; the caller must hold sessionsMutex_. The session keeps
// its own positions in both order lists, so neither has to be searched. The main entry goes last,
// because each step before it still reads from it.
void SyncServer::dropSession(Sessions::iterator it) {
    auto client = sessionOfClient_.find(it->second.client);
    // The client's entry is erased only if it still names this token, so that a mapping to another
    // session is left alone.
    if (client != sessionOfClient_.end() && client->second == it->first) sessionOfClient_.erase(client);
    order_.erase(it->second.inOrder);
    auto account = sessionsOfAccount_.find(it->second.caller.account);
    account->second.erase(it->second.inAccount);
    // An account without sessions keeps no empty list behind, so this table does not grow with
    // every account that ever signed in.
    if (account->second.empty()) sessionsOfAccount_.erase(account);
    sessions_.erase(it);
}

// Needs sessionsMutex_ held. Sessions all get the same lifetime and are not extended by use, so
// the order they were made in is also the order they expire in, and the sweep can stop at the
// first live one. Above the total cap it goes on through live sessions, oldest first.
void SyncServer::dropExpiredSessions(std::chrono::steady_clock::time_point now) {
    while (!order_.empty()) {
        auto oldest = sessions_.find(order_.front());
        if (oldest->second.expires > now && sessions_.size() <= kMostSessions) break;
        dropSession(oldest);
    }
}

// Finds a session for a caller whose credentials have just been checked: first the one its cookie
// names, then the one kept for the same account, address and user agent, and only then a new one.
// A client that ignores cookies thus gets the same token again instead of a new session per
// request.
std::string SyncServer::sessionFor(const Caller& caller, const httplib::Request& request, bool* created) {
    *created = false;
    const auto now = clock_();
    std::string client = std::to_string(caller.account) + "\n" + request.remote_addr + "\n" +
                         request.get_header_value("User-Agent").substr(0, 256);
    std::lock_guard lock(sessionsMutex_);
    // Has to come before the lookups, which do not check the expiry themselves.
    dropExpiredSessions(now);
    if (auto token = cookieValue(request.get_header_value("Cookie"), kSessionCookie)) {
        auto it = sessions_.find(*token);
        // A cookie left over from another account is passed over; reusing it would let later
        // requests act as that account.
        if (it != sessions_.end() && it->second.caller.account == caller.account) return *token;
    }
    if (auto it = sessionOfClient_.find(client); it != sessionOfClient_.end()) return it->second;

    unsigned char bytes[24];
    RAND_bytes(bytes, sizeof bytes);
    // Two hex digits per byte make a token of 48 characters; 0x3f becomes "3f". None of them is a
    // semicolon or a space, so cookieValue reads the token back whole.
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    // Makes room first: at 100 sessions the account's oldest goes, which leaves 99, and the new
    // one brings it back to 100.
    if (auto mine = sessionsOfAccount_.find(caller.account);
        mine != sessionsOfAccount_.end() && mine->second.size() >= kMostSessionsPerAccount) {
        dropSession(sessions_.find(mine->second.front()));
    }
    const auto expires = now + std::chrono::seconds(options_.sessionSeconds);
    auto& accountTokens = sessionsOfAccount_[caller.account];
    // The token joins both lists before the session is stored, because the session records its
    // positions there for dropSession. The client text is moved only afterwards, since the session
    // takes a copy of it.
    order_.push_back(token);
    accountTokens.push_back(token);
    sessions_[token] = Session{caller, expires, client, std::prev(order_.end()), std::prev(accountTokens.end())};
    sessionOfClient_[std::move(client)] = token;
    *created = true;
    return token;
}

// Returns who is calling, or nullopt with the response already filled in. Basic credentials take
// precedence over a cookie: if they are wrong the answer is 401, even when the cookie would have
// been good. Without them a live session is needed, and its absence is told as status -4.
std::optional<SyncServer::Caller> SyncServer::authenticate(const httplib::Request& request, httplib::Response& response) {
    const std::string authorization = request.get_header_value("Authorization");
    if (authorization.starts_with("Basic ")) {
        auto decoded = decodeBase64(authorization.substr(6));
        // Splits at the first colon, so a secret may contain colons but a name may not: "ann:a:b"
        // is the name "ann" with the secret "a:b". Text that cannot be decoded or has no colon
        // skips the store and ends in the same 401.
        size_t colon = decoded ? decoded->find(':') : std::string::npos;
        std::optional<SyncStore::Account> account;
        bool readFailed = false;
        if (colon != std::string::npos)
            account = store_->authenticate(decoded->substr(0, colon), decoded->substr(colon + 1), &readFailed);
        // A store that could not be read says nothing of the credentials: the client tries again
        // later, and is not told to sign in afresh.
        if (readFailed) {
            log("cannot read the store to sign a client in");
            answerStatus(response, -3);
            return std::nullopt;
        }
        if (!account) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"sync\"");
            response.set_content("", kContentType);
            return std::nullopt;
        }
        Caller caller{account->identifier, account->name};
        bool created = false;
        const std::string token = sessionFor(caller, request, &created);
        // The cookie is sent only when the client does not already hold this token. A missing
        // cookie compares as unequal, so it is sent then too.
        if (created || token != cookieValue(request.get_header_value("Cookie"), kSessionCookie)) {
            response.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly");
        }
        return caller;
    }
    if (auto token = cookieValue(request.get_header_value("Cookie"), kSessionCookie)) {
        const auto now = clock_();
        std::lock_guard lock(sessionsMutex_);
        auto it = sessions_.find(*token);
        // This path does not sweep, so an expired session may still be in the table and has to be
        // refused here.
        if (it != sessions_.end() && it->second.expires > now) return it->second.caller;
    }
    answerStatus(response, -4);
    return std::nullopt;
}

// Carries out one request on any route. The steps run from cheap to costly, and each one that
// fails leaves a complete answer behind and returns.
void SyncServer::handle(Route route, const httplib::Request& request, httplib::Response& response) {
    ++requests_;
    // Read anew for every request. The sleep keeps this request's thread occupied, so a latency
    // also lowers how many requests are answered per second.
    if (int latency = latencyMs_.load(); latency > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    // The account route gets no faults and takes none from the forced queue. For the other routes
    // the draw comes before the sign-in, so a faulted set stores nothing and a faulted request
    // makes no session.
    if (route != Route::Account) {
        if (auto fault = faults_.next()) {
            switch (fault->kind) {
                case SyncFaults::Kind::Backoff:
                    answer(response, Value::dictionary({{"status", 1197}, {"retry-seconds", int64_t(fault->retrySeconds)}}));
                    break;
                case SyncFaults::Kind::UnsupportedClient: answerStatus(response, 1101); break;
                case SyncFaults::Kind::Validation: answerStatus(response, -2); break;
                case SyncFaults::Kind::Generic: answerStatus(response, -3); break;
                case SyncFaults::Kind::Authentication: answerStatus(response, -4); break;
                case SyncFaults::Kind::NetworkAuthentication:
                    // Unlike the other kinds, this one is a real HTTP status with a plain text
                    // body, not a number inside a property list.
                    response.status = 511;
                    response.set_content("network authentication required", "text/plain");
                    break;
            }
            return;
        }
    }
    auto caller = authenticate(request, response);
    if (!caller) return;
    if (route == Route::Account) {
        answer(response, Value::dictionary({{"status", 0}, {"account-id", caller->account}, {"account-name", caller->name}}));
        return;
    }

    // The reason goes only to the log; the client sees no more than status -2.
    auto refuse = [&](const std::string& reason) {
        log("bad request from account " + std::to_string(caller->account) + ": " + reason);
        answerStatus(response, -2);
    };
    // Charged before parsing, since the parser's tree is itself part of what the budget has to
    // cover. The answer's values are charged separately once their size is known.
    if (!chargeMaking(answerMakingBytes(request.body.size(), {}), response)) return;
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(std::string_view(request.body));
    if (!plist || !plist->isDictionary()) return refuse("the body is not a property-list dictionary");
    const Value& domain = (*plist)["domain"];
    const Value& keys = (*plist)["keys"];
    if (!domain.isString() || domain.asString()->empty()) return refuse("no domain");
    if (!keys.isArray()) return refuse("no key list");
    if (keys.count() > options_.maxKeysPerRequest) return refuse("too many keys");
    // Answers and the clients' stores are XML property lists: a domain or key holding a character XML
    // forbids (our reader takes one raw, as older builds wrote it) could be neither answered nor kept by
    // any client.
    if (NSString::characterXMLForbids(*domain.asString())) return refuse("the domain holds a character XML does not allow");
    // Runs over the whole list before either route starts. An entry whose key is not a string
    // passes here and is refused by the route's own loop.
    for (const auto& node : *keys.asArray()) {
        if (const auto key = node["key"].asString(); key && NSString::characterXMLForbids(*key)) {
            return refuse("a key holds a character XML does not allow");
        }
    }

    if (route == Route::Get) {
        std::vector<std::pair<std::string, int64_t>> wanted;
        for (const auto& node : *keys.asArray()) {
            const Value& key = node["key"];
            if (!key.isString()) return refuse("a key entry without a key");
            int64_t since = 0;
            // The result is ignored on purpose: a missing or unreadable version leaves since at 0,
            // which asks for the value whatever its version.
            parseNumber(versionText(node["since-version"]), since);
            wanted.emplace_back(*key.asString(), since);
        }
        // The values' lengths first: an answer past the cap, or past what the memory budget takes, costs
        // no copies.
        const std::string domainName(*domain.asString());
        const auto extent = store_->extentNewerThan(caller->account, domainName, wanted);
        // No extent means the store could not be read, which is kept apart from an answer that is
        // too large: the first ends in status -3, the second in -2.
        bool overBudget = extent && extent->bytes > options_.maxAnswerBytes, readFailed = !extent;
        if (overBudget) return refuse("the values asked for pass the answer's cap");
        if (extent && !chargeMaking(answerMakingBytes(0, *extent), response)) return;
        std::vector<SyncStore::Entry> entries;
        if (!readFailed) {
            // The cap is passed again because this is a second call to the store, and a write from
            // another request may have come between the two.
            entries = store_->entriesNewerThan(caller->account, domainName, wanted, options_.maxAnswerBytes, &overBudget, &readFailed);
        }
        if (overBudget) return refuse("the values asked for pass the answer's cap");
        // Never the entries that could be read as if they were all: the client would take the rest
        // for unchanged.
        if (readFailed) {
            log("cannot read the store for a get of account " + std::to_string(caller->account));
            answerStatus(response, -3);
            return;
        }
        Value values = Value(Value::Array());
        for (auto& entry : entries) {
            // Versions go out as strings, and versionText accepts them in that form when the
            // client sends them back.
            values.append(Value::dictionary(
                {{"key", entry.key}, {"version", std::to_string(entry.version)}, {"value", std::move(entry.value)}}));
        }
        answer(response, Value::dictionary({{"status", 0}, {"values", values}}));
        return;
    }

    // All entries are checked and collected before the store is touched, so one bad entry refuses
    // the request with none of its writes made.
    std::vector<SyncStore::Write> writes;
    std::vector<std::pair<std::string, int64_t>> written;
    for (const auto& node : *keys.asArray()) {
        const Value& key = node["key"];
        const Value::Data* value = node["value"].asData();
        if (!key.isString()) return refuse("a key entry without a key");
        if (!value) return refuse("a key entry without a value");
        if (value->size() > options_.maxValueBytes) return refuse("a value larger than the server accepts");
        writes.push_back({std::string(*key.asString()), versionText(node["since-version"]), *value});
        // Version 0 makes the extent below count the stored value of each key, whatever version
        // the client named.
        written.emplace_back(writes.back().key, 0);
    }
    // A stale write is answered the stored values of its keys: at most all of them.
    const std::string domainName(*domain.asString());
    // The charge has to come before the write: a busy answer after it would hide from the client
    // that its values were stored. If the extent cannot be read, the write is not attempted.
    const auto extent = store_->extentNewerThan(caller->account, domainName, written);
    if (extent && !chargeMaking(answerMakingBytes(0, *extent), response)) return;
    auto result = extent ? store_->write(caller->account, domainName, writes, options_.maxAccountBytes) : SyncStore::WriteResult{};
    if (result.overLimit) {
        return refuse("a write that would take what the account stores past " + std::to_string(options_.maxAccountBytes) +
                      " bytes");
    }
    // Not applied has two meanings. With current entries it is a conflict, answered below; with
    // none the store failed, and the client must not take that for a conflict.
    if (!result.applied && result.current.empty()) {
        log("cannot store a write of account " + std::to_string(caller->account));
        answerStatus(response, -3);
        return;
    }
    Value values = Value(Value::Array());
    for (auto& entry : result.current) {
        Value item = Value::dictionary({{"key", entry.key}, {"version", std::to_string(entry.version)}});
        // After an applied write the client already has the values, so keys and versions are
        // enough. After a stale one it needs the stored value too: a key stored at version 7 is
        // answered under status 1198 with version "7" and its value.
        if (!result.applied) item.set("value", std::move(entry.value));
        values.append(item);
    }
    answer(response, Value::dictionary({{"status", result.applied ? 0 : 1198}, {"values", values}}));
}
