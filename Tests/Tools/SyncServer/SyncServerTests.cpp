#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "LocalHTTP/GatedHTTPServer.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Support/HeapInUse.h"
#include "Support/FailingFileCalls.h"
#include "Support/RawHTTPConnection.h"
#include "SyncTestSupport.h"
#include "Utilities/NSData+Gzip.h"

namespace {

// A request time-out that no test waits out, and the bound that only stops a test that would hang.
constexpr int kAnHourMs = 3'600'000;
constexpr int kHangSeconds = 120;

// Posts property lists to the server as a client would, with credentials or a session cookie.
class RawSyncClient {
public:
    // `readSeconds`: how long an answer may take to come (the library's default, or a bound that only
    // stops a hang).
    RawSyncClient(int port, std::string name = {}, std::string secret = {}, int readSeconds = 0) : client_("127.0.0.1", port) {
        if (!name.empty()) client_.set_basic_auth(name.c_str(), secret.c_str());
        if (readSeconds > 0) client_.set_read_timeout(readSeconds);
    }
    struct Answer {
        int http = 0;
        Value plist;
        std::string cookie;
    };
    Answer post(const std::string& path, const std::string& body, const std::string& cookie = {}) {
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        auto result = client_.Post(path.c_str(), headers, body, "text/xml; charset=UTF-8");
        Answer answer;
        if (!result) return answer;
        answer.http = result->status;
        answer.plist = NSPropertyListSerialization::propertyListWithData_options_format_error(std::string_view(result->body))
                           .value_or(Value());
        auto setCookie = result->get_header_value("Set-Cookie");
        answer.cookie = setCookie.substr(0, setCookie.find(';'));
        return answer;
    }
    Answer post(const std::string& path, const Value& plist, const std::string& cookie = {}) {
        auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(plist, NSPropertyListXMLFormat_v1_0);
        return post(path, std::string(bytes->begin(), bytes->end()), cookie);
    }

private:
    httplib::Client client_;
};

Value setBody(const std::string& domain, const std::string& key, const std::string& since, const std::string& value) {
    return Value::dictionary({{"domain", domain},
                              {"keys", Value::array({Value::dictionary({{"key", key},
                                                                        {"since-version", since},
                                                                        {"value", *NSData_Gzip::gzipDeflate(syncBytes(value))}})})}});
}

Value getBody(const std::string& domain, const std::string& key, const std::string& since = "0") {
    return Value::dictionary(
        {{"domain", domain}, {"keys", Value::array({Value::dictionary({{"key", key}, {"since-version", since}})})}});
}

// Bytes that do not compress, so a value stays large once deflated.
std::string noise(size_t length) {
    std::string text(length, '\0');
    uint32_t state = 12345;
    for (auto& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return text;
}

std::string inflated(const Value& value) {
    auto data = value.asData() ? NSData_Gzip::gzipInflate(*value.asData()) : std::nullopt;
    return data ? std::string(data->begin(), data->end()) : std::string();
}

}  // namespace

TEST_F(SyncServerTest, AuthenticatesByCredentialsOrSessionAndKeepsAccountsApart) {
    auto alice = addAccount("alice");
    auto bob = addAccount("bob");
    EXPECT_FALSE(server_->store().addAccount("alice", nullptr));  // names are unique

    RawSyncClient anonymous(server_->port());
    EXPECT_EQ(anonymous.post("/sync/get", getBody("d", "k")).plist["status"], Value(-4));
    RawSyncClient wrong(server_->port(), "alice", bob.secret);
    EXPECT_EQ(wrong.post("/sync/get", getBody("d", "k")).http, 401);

    RawSyncClient aliceClient(server_->port(), "alice", alice.secret);
    auto written = aliceClient.post("/sync/set", setBody("d", "k", "1", "alice's"));
    EXPECT_EQ(written.plist["status"], Value(0));
    EXPECT_EQ(written.plist["values"].at(0)["version"], Value("2"));
    ASSERT_FALSE(written.cookie.empty());
    // The session alone is enough afterwards.
    auto read = anonymous.post("/sync/get", getBody("d", "k"), written.cookie);
    EXPECT_EQ(read.plist["status"], Value(0));
    EXPECT_EQ(inflated(read.plist["values"].at(0)["value"]), "alice's");
    // Nothing newer than what the client holds.
    EXPECT_EQ(anonymous.post("/sync/get", getBody("d", "k", "2"), written.cookie).plist["values"].count(), 0u);
    EXPECT_EQ(anonymous.post("/sync/get", getBody("other", "k"), written.cookie).plist["values"].count(), 0u);
    EXPECT_EQ(anonymous.post("/sync/get", getBody("d", "k"), "SyncSession=forged").plist["status"], Value(-4));

    // Bob sees none of Alice's keys, and his write of the same key is his own.
    RawSyncClient bobClient(server_->port(), "bob", bob.secret);
    EXPECT_EQ(bobClient.post("/sync/get", getBody("d", "k")).plist["values"].count(), 0u);
    EXPECT_EQ(bobClient.post("/sync/set", setBody("d", "k", "1", "bob's")).plist["status"], Value(0));
    EXPECT_EQ(inflated(aliceClient.post("/sync/get", getBody("d", "k")).plist["values"].at(0)["value"]), "alice's");
    EXPECT_EQ(inflated(bobClient.post("/sync/get", getBody("d", "k")).plist["values"].at(0)["value"]), "bob's");
}

// A store that cannot be read just now (every read of its files failing, as on a failing disk) is a
// passing failure (-3: the client tries again later): never wrong credentials (401, after which a
// client asks its user to sign in again), nor a get with nothing newer (the client would keep its
// older value as current).
TEST_F(SyncServerTest, AStoreThatCannotBeReadIsAPassingFailureNotWrongCredentialsOrNothingNew) {
    auto alice = addAccount("alice");
    RawSyncClient client(server_->port(), "alice", alice.secret);
    auto written = client.post("/sync/set", setBody("d", "k", "1", "alice's"));
    ASSERT_EQ(written.plist["status"], Value(0));
    ASSERT_FALSE(written.cookie.empty());
    // A write through another connection leaves nothing of the server's own cached: its next reads
    // go to the files.
    const std::string folder = directory_.pathFor("server");
    {
        std::string error;
        auto other = SyncStore::open(folder, &error);
        ASSERT_TRUE(other) << error;
        ASSERT_TRUE(other->addAccount("bob", &error)) << error;
    }
    RawSyncClient anonymous(server_->port());
    {
        FailingFileCalls failing([&](FileCall call, const std::string& path) {
            return call == FileCall::Read && path.starts_with(folder + "/") ? EIO : 0;
        });
        const auto signIn = client.post("/sync/get", getBody("d", "k"));
        EXPECT_NE(signIn.http, 401);
        EXPECT_EQ(signIn.plist["status"], Value(-3));
        const auto get = anonymous.post("/sync/get", getBody("d", "k"), written.cookie);
        EXPECT_EQ(get.plist["status"], Value(-3));
        EXPECT_EQ(get.plist["values"].count(), 0u);
    }
    const auto read = anonymous.post("/sync/get", getBody("d", "k"), written.cookie);
    EXPECT_EQ(read.plist["status"], Value(0));
    EXPECT_EQ(inflated(read.plist["values"].at(0)["value"]), "alice's");
    EXPECT_EQ(client.post("/sync/get", getBody("d", "k")).plist["status"], Value(0));
}

TEST_F(SyncServerTest, AStaleWriteGetsTheCurrentEntriesAndChangesNothing) {
    auto alice = addAccount("alice");
    RawSyncClient client(server_->port(), "alice", alice.secret);
    ASSERT_EQ(client.post("/sync/set", setBody("d", "k", "1", "first")).plist["status"], Value(0));
    auto stale = client.post("/sync/set", setBody("d", "k", "1", "second"));
    EXPECT_EQ(stale.plist["status"], Value(1198));
    EXPECT_EQ(stale.plist["values"].at(0)["version"], Value("2"));
    EXPECT_EQ(inflated(stale.plist["values"].at(0)["value"]), "first");
    auto current = client.post("/sync/set", setBody("d", "k", "2", "second"));
    EXPECT_EQ(current.plist["status"], Value(0));
    EXPECT_EQ(current.plist["values"].at(0)["version"], Value("3"));
    EXPECT_EQ(inflated(client.post("/sync/get", getBody("d", "k")).plist["values"].at(0)["value"]), "second");
}

TEST_F(SyncServerTest, BadBodiesAreRefusedWithoutLoggingTheirContents) {
    auto alice = addAccount("alice");
    RawSyncClient client(server_->port(), "alice", alice.secret);
    const std::string secretWord = "do-not-log-me";
    struct Case {
        const char* name;
        std::string body;
    };
    auto bytesOf = [](const Value& plist) {
        auto data = NSPropertyListSerialization::dataWithPropertyList_format_options_error(plist, NSPropertyListXMLFormat_v1_0);
        return std::string(data->begin(), data->end());
    };
    const Case cases[] = {
        {"not a property list", "<" + secretWord},
        {"no domain", bytesOf(Value::dictionary({{"keys", Value::array({})}}))},
        {"keys not a list", bytesOf(Value::dictionary({{"domain", "d"}, {"keys", secretWord}}))},
        {"entry without key", bytesOf(Value::dictionary({{"domain", "d"}, {"keys", Value::array({Value::dictionary({})})}}))},
        {"write without value",
         bytesOf(Value::dictionary({{"domain", "d"}, {"keys", Value::array({Value::dictionary({{"key", secretWord}})})}}))},
        {"value over the cap", bytesOf(setBody("d", secretWord, "1", noise(300000)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client.post("/sync/set", c.body).plist["status"], Value(-2));
    }
    for (const auto& line : log()) EXPECT_EQ(line.find(secretWord), std::string::npos) << line;
    EXPECT_GE(log().size(), std::size(cases));
}

// A domain or key holding a character XML forbids reads (as a reference), but no answer could name it
// and no client's store could keep it: such a set or get is a bad request and stores nothing.
TEST_F(SyncServerTest, ADomainOrKeyXMLCannotHoldIsABadRequest) {
    auto alice = addAccount("alice");
    RawSyncClient client(server_->port(), "alice", alice.secret);
    auto body = [](const std::string& domain, const std::string& key, bool set) {
        std::string text = "<plist version=\"1.0\"><dict><key>domain</key><string>" + domain +
                           "</string><key>keys</key><array><dict><key>key</key><string>" + key +
                           "</string><key>since-version</key><string>0</string>";
        if (set) text += "<key>value</key><data>" + std::string("aGk=") + "</data>";
        return text + "</dict></array></dict></plist>";
    };
    const struct {
        const char* domain;
        const char* key;
    } cases[] = {{"d", "ctl&#1;x"}, {"d", "ctl\x1Fx"}, {"d", "nc&#xFFFF;"}, {"d&#8;", "k"}, {"d\xEF\xBF\xBE", "k"},
                 // No character at all (a surrogate, one past the last): two such keys must not be one.
                 {"d", "k&#xD800;"}, {"d&#57343;", "k"}, {"d", "k&#x110000;"},
                 // Spelt otherwise than XML has it, and read the same way.
                 {"d", "k&#XD800;"}, {"d&#+55296;", "k"}, {"d", "k&#x D800;"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + " " + c.key);
        for (const char* route : {"/sync/set", "/sync/get"}) {
            const auto answer = client.post(route, body(c.domain, c.key, std::string(route) == "/sync/set"));
            EXPECT_EQ(answer.http, 200);
            EXPECT_EQ(answer.plist["status"], Value(-2)) << route;
        }
    }
    size_t refusals = 0;
    for (const auto& line : log()) refusals += line.find("bad request from account") != std::string::npos;
    EXPECT_EQ(refusals, 2 * std::size(cases));
    // The rest of the account is served as before.
    EXPECT_EQ(client.post("/sync/set", setBody("d", "k", "0", "value")).plist["status"], Value(0));
    EXPECT_EQ(inflated(client.post("/sync/get", getBody("d", "k")).plist["values"].at(0)["value"]), "value");
}

TEST_F(SyncServerTest, FaultsReplaceAnswers) {
    auto alice = addAccount("alice");
    RawSyncClient client(server_->port(), "alice", alice.secret);
    server_->faults().force({{SyncFaults::Kind::Backoff, 7},
                             {SyncFaults::Kind::UnsupportedClient},
                             {SyncFaults::Kind::Validation},
                             {SyncFaults::Kind::Generic},
                             {SyncFaults::Kind::Authentication},
                             {SyncFaults::Kind::NetworkAuthentication}});
    auto backoff = client.post("/sync/get", getBody("d", "k"));
    EXPECT_EQ(backoff.plist["status"], Value(1197));
    EXPECT_EQ(backoff.plist["retry-seconds"], Value(7));
    for (int status : {1101, -2, -3, -4}) EXPECT_EQ(client.post("/sync/get", getBody("d", "k")).plist["status"], Value(status));
    EXPECT_EQ(client.post("/sync/get", getBody("d", "k")).http, 511);
    EXPECT_EQ(client.post("/sync/get", getBody("d", "k")).plist["status"], Value(0));

    std::string error;
    auto options = SyncServerOptions::parse({"--data", "x", "--faults", "1197,511", "--fault-rate", "0.5"}, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->faultKinds.size(), 2u);
    EXPECT_FALSE(SyncServerOptions::parse({"--data", "x", "--faults", "42"}, &error));
    EXPECT_FALSE(SyncServerOptions::parse({"--port", "1"}, &error));  // no data folder
}

namespace {

std::string basicAuthorization(const std::string& name, const std::string& secret) {
    const auto header = httplib::make_basic_authentication_header(name, secret);
    return header.first + ": " + header.second + "\r\n";
}

std::string chunked(const std::string& body, size_t chunkSize) {
    std::string text;
    char line[32];
    for (size_t at = 0; at < body.size(); at += chunkSize) {
        const size_t n = std::min(chunkSize, body.size() - at);
        std::snprintf(line, sizeof line, "%zx\r\n", n);
        text += line + body.substr(at, n) + "\r\n";
    }
    return text + "0\r\n\r\n";
}

std::string plistText(const Value& plist) {
    auto data = NSPropertyListSerialization::dataWithPropertyList_format_options_error(plist, NSPropertyListXMLFormat_v1_0);
    return std::string(data->begin(), data->end());
}

// A server of the test's own options, on a free port, serving from its own folder.
std::unique_ptr<SyncServer> startSyncServer(SyncServerOptions options, const std::string& folder,
                                            SyncServer::Logger logger = {}) {
    options.port = 0;
    options.quiet = true;
    options.dataFolder = folder;
    std::string error;
    auto server = SyncServer::create(options, &error, std::move(logger));
    EXPECT_TRUE(server) << error;
    if (!server || !server->bind(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    server->start();
    return server;
}

}  // namespace

// The database holds every account's secret hash and data: its folder and files are the owner's only,
// however permissive the process's umask, and a database left readable by others is closed down.
TEST_F(SyncServerTest, TheDataFolderAndDatabaseAreTheOwnersOnly) {
    auto alice = addAccount("alice");
    RawSyncClient client(server_->port(), "alice", alice.secret);
    ASSERT_EQ(client.post("/sync/set", setBody("d", "k", "1", "v")).plist["status"], Value(0));  // the log files exist
    auto modeOf = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
    };
    const std::string folder = directory_.pathFor("server");
    EXPECT_EQ(modeOf(folder), 0700);
    for (const char* file : {"/sync.sqlite", "/sync.sqlite-wal", "/sync.sqlite-shm"}) {
        EXPECT_EQ(modeOf(folder + file), 0600) << file;
    }

    // A folder made by an older server, open to all, in a shared parent left as it is.
    const std::string older = directory_.pathFor("older");
    ASSERT_EQ(::mkdir(older.c_str(), 0755), 0);
    ASSERT_EQ(::close(::open((older + "/sync.sqlite").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_EQ(::chmod((older + "/sync.sqlite").c_str(), 0644), 0);
    std::string error;
    ASSERT_TRUE(SyncStore::open(older, &error)) << error;
    EXPECT_EQ(modeOf(older + "/sync.sqlite"), 0600);
    EXPECT_EQ(modeOf(older), 0755);  // a folder that exists may be shared: left as it is
    const std::string nested = directory_.pathFor("a/b/c");
    ASSERT_TRUE(SyncStore::open(nested, &error)) << error;
    EXPECT_EQ(modeOf(directory_.pathFor("a")), 0700);
    EXPECT_EQ(modeOf(nested), 0700);

    // A data folder that cannot be made is a clear error.
    EXPECT_FALSE(SyncStore::open(folder + "/sync.sqlite/inside", &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST_F(SyncServerTest, AnAccountNameTakenTwiceSaysTheAccountExists) {
    addAccount("alice");
    std::string error;
    EXPECT_FALSE(server_->store().addAccount("alice", &error));
    EXPECT_EQ(error, "account exists");
    EXPECT_TRUE(server_->store().addAccount("alice2", &error)) << error;
}

// Credentials go as "name:secret" in a header line: a name that holds a colon, a character a header
// line cannot carry, or bytes that are not UTF-8 text would make an account nobody could sign in to.
TEST_F(SyncServerTest, AnAccountNameThatCouldNotSignInIsRefused) {
    const std::pair<std::string, const char*> refused[] = {
        {"a:b", "cannot hold ':'"},
        {":", "cannot hold ':'"},
        {"line\nbreak", "control characters"},
        {"tab\tname", "control characters"},
        {std::string("nul\0name", 8), "control characters"},
        // No client could keep it (a property list holds UTF-8 text only) nor read it in an answer.
        {"bad\xff", "the account name is not valid UTF-8 text"},
        // Nor one XML forbids.
        {"nc\uFFFF", "cannot hold U+FFFF"},
    };
    for (const auto& [name, reason] : refused) {
        std::string error;
        EXPECT_FALSE(server_->store().addAccount(name, &error)) << name;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    // Spaces and letters beyond ASCII are fine, and such an account signs in.
    for (const std::string name : {"Ann Lee", "Zo\u00eb"}) {
        std::string error;
        const auto secret = server_->store().addAccount(name, &error);
        ASSERT_TRUE(secret) << error;
        EXPECT_TRUE(server_->store().authenticate(name, *secret));
    }
}

// With SO_REUSEPORT a second server could bind the port and take every other connection of the
// first one's clients, answering them with accounts of its own.
TEST_F(SyncServerTest, ASecondServerOnAPortInUseIsRefused) {
    SyncServerOptions options;
    options.port = server_->port();
    options.dataFolder = directory_.pathFor("second");
    std::string error;
    auto second = SyncServer::create(options, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_FALSE(second->bind(&error));
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(server_->port()) + ": the port is in use");

    // The first one answers every request itself.
    auto alice = addAccount("alice");
    for (int i = 0; i < 20; ++i) {
        RawSyncClient client(server_->port(), "alice", alice.secret);
        ASSERT_EQ(client.post("/sync/get", getBody("d", "k")).plist["status"], Value(0)) << i;
    }
}

// The body limit and the request time-out hold for chunked bodies as for announced ones, before any
// credentials are looked at: nothing past the limit is held, and the handler never runs.
TEST_F(SyncServerTest, ChunkedBodiesAreHeldToTheBodyLimit) {
    SyncServerOptions options;
    options.maxBodyBytes = 64 * 1024;
    auto server = startSyncServer(options, directory_.pathFor("small"));
    ASSERT_TRUE(server);
    std::string error;
    const auto secret = server->store().addAccount("alice", &error);
    ASSERT_TRUE(secret) << error;
    const std::string head = "POST /sync/set HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" +
                             basicAuthorization("alice", *secret);

    struct Case {
        const char* name;
        std::string request;
        const char* answer;
    };
    const Case cases[] = {
        {"one chunk announced past the limit", head + "Transfer-Encoding: chunked\r\n\r\n1000000\r\n", "HTTP/1.1 413 "},
        {"a length past the limit", head + "Content-Length: 1000000\r\n\r\n", "HTTP/1.1 413 "},
        {"a chunk size that is not a number", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 "},
        {"a chunk without its line end", head + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 400 "},
        {"another transfer coding", head + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400 "},
        {"chunks beside a length", head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHTTPConnection connection(server->port());
        connection.send(c.request);
        bool closed = false;
        const std::string answer = connection.readUntilClosed(std::chrono::seconds(kHangSeconds), &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer.substr(0, 200);
    }
    // Chunks past the limit: refused once the limit is passed, while the client is still sending
    // (its unsent bytes may make the close a reset that takes the answer with it).
    {
        RawHTTPConnection connection(server->port());
        const std::string request = head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(noise(400 * 1024), 8 * 1024);
        for (size_t at = 0; at < request.size() && connection.send(request.substr(at, 16 * 1024)); at += 16 * 1024) {
        }
        bool closed = false;
        const std::string answer = connection.readUntilClosed(std::chrono::seconds(kHangSeconds), &closed);
        EXPECT_TRUE(closed);
        if (!answer.empty()) {
            EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer.substr(0, 200);
        }
    }
    EXPECT_EQ(server->requestCount(), 0u);

    // A chunked body within the limit is read whole, and the connection serves the next request.
    const std::string body = plistText(setBody("d", "k", "1", "chunked"));
    RawHTTPConnection connection(server->port());
    connection.send(head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body, 100) + "POST /sync/get HTTP/1.1\r\n" +
                    "Host: 127.0.0.1\r\nConnection: close\r\n" + basicAuthorization("alice", *secret) +
                    "Transfer-Encoding: chunked\r\n\r\n" + chunked(plistText(getBody("d", "k")), 7));
    bool closed = false;
    const std::string answers = connection.readUntilClosed(std::chrono::seconds(kHangSeconds), &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(server->requestCount(), 2u);
    EXPECT_NE(answers.find("<integer>0</integer>"), std::string::npos) << answers;
    EXPECT_NE(answers.find("<string>2</string>"), std::string::npos) << answers;  // the stored version, read back
}

// Clients that trickle a chunked body hold no worker: the fixture's four are free for others. They may
// take an hour here, so that a request waiting behind them would never be answered within the test.
TEST_F(SyncServerTest, SlowChunkedClientsHoldUpNobody) {
    stopServer();
    startServer(0, directory_.pathFor("server"), kAnHourMs);
    if (HasFatalFailure()) return;
    auto alice = addAccount("alice");
    std::vector<std::unique_ptr<RawHTTPConnection>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<RawHTTPConnection>(server_->port()));
        slow.back()->send("POST /sync/set HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123");
    }
    RawSyncClient client(server_->port(), "alice", alice.secret, kHangSeconds);
    EXPECT_EQ(client.post("/sync/get", getBody("d", "k")).plist["status"], Value(0));
}

// The headers end at their first empty line, whichever line break ends it, and a chunked body may end
// with trailer fields: each request below is answered at once, as any other, and its body read whole
// (an XML body may well hold empty lines of its own). A client may take an hour to send its request
// here, so that a server still waiting for the end of one would never answer within the test.
TEST_F(SyncServerTest, HeadersEndAtTheirOwnEmptyLineAndTrailersAreTaken) {
    stopServer();
    startServer(0, directory_.pathFor("server"), kAnHourMs);
    if (HasFatalFailure()) return;
    auto alice = addAccount("alice");
    RawSyncClient client(server_->port(), "alice", alice.secret);
    ASSERT_EQ(client.post("/sync/set", setBody("d", "k", "1", "stored")).plist["status"], Value(0));
    std::string body = plistText(getBody("d", "k"));
    body.insert(body.find("<dict>"), "\r\n\r\n");
    const std::string authorization = basicAuthorization("alice", alice.secret);
    const std::string length = "Content-Length: " + std::to_string(body.size());
    struct Case {
        const char* name;
        std::string request;
    };
    const Case cases[] = {
        {"lines ended by LF", "POST /sync/get HTTP/1.1\nHost: 127.0.0.1\nConnection: close\n" + length + "\n" +
                                  authorization.substr(0, authorization.size() - 2) + "\n\n" + body},
        {"CR LF lines, then an empty LF line", "POST /sync/get HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + length +
                                                   "\r\n" + authorization + "\n" + body},
        {"chunks with trailer fields", "POST /sync/get HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + authorization +
                                           "Transfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n\r\n" +
                                           chunked(body, 100).substr(0, chunked(body, 100).size() - 2) +
                                           "X-Checksum: 1234\r\nX-Other: 5\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHTTPConnection connection(server_->port());
        connection.send(c.request);
        bool closed = false;
        const std::string answer = connection.readUntilClosed(std::chrono::seconds(kHangSeconds), &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer.substr(0, 200);
        const size_t start = answer.find("<?xml");
        ASSERT_NE(start, std::string::npos) << answer;
        const auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(
            std::string_view(answer).substr(start));
        ASSERT_TRUE(plist) << answer;
        EXPECT_EQ((*plist)["status"], Value(0));
        EXPECT_EQ(inflated((*plist)["values"].at(0)["value"]), "stored");
    }
}

// A client that sends its credentials with every request keeps one session: by the cookie it sends
// back, else by its address and user agent. Expired sessions are dropped, and their cookies refused.
TEST_F(SyncServerTest, RequestsWithCredentialsKeepOneSessionPerClient) {
    auto now = std::chrono::steady_clock::now();
    std::mutex clockMutex;
    server_->setClock([&] {
        std::lock_guard lock(clockMutex);
        return now;
    });
    auto alice = addAccount("alice");
    auto bob = addAccount("bob");
    RawSyncClient aliceClient(server_->port(), "alice", alice.secret);
    const std::string cookie = aliceClient.post("/sync/get", getBody("d", "k")).cookie;
    ASSERT_FALSE(cookie.empty());
    for (int i = 0; i < 200; ++i) {
        auto answer = aliceClient.post("/sync/get", getBody("d", "k"));  // no cookie sent back
        ASSERT_EQ(answer.plist["status"], Value(0));
        ASSERT_EQ(answer.cookie, cookie) << i;
    }
    EXPECT_TRUE(aliceClient.post("/sync/get", getBody("d", "k"), cookie).cookie.empty());  // it has it already
    EXPECT_EQ(server_->sessionCount(), 1u);

    // Another account from the same client is a session of its own; so is another user agent.
    RawSyncClient bobClient(server_->port(), "bob", bob.secret);
    const std::string bobCookie = bobClient.post("/sync/get", getBody("d", "k"), cookie).cookie;
    EXPECT_FALSE(bobCookie.empty());
    EXPECT_NE(bobCookie, cookie);
    httplib::Client agent("127.0.0.1", server_->port());
    agent.set_basic_auth("alice", alice.secret.c_str());
    auto other = agent.Post("/sync/get", {{"User-Agent", "another machine"}}, plistText(getBody("d", "k")), "text/xml");
    ASSERT_TRUE(other);
    const std::string otherCookie = other->get_header_value("Set-Cookie");
    EXPECT_EQ(otherCookie.find(cookie + ";"), std::string::npos) << otherCookie;
    EXPECT_EQ(server_->sessionCount(), 3u);

    // An hour on, the sessions have expired: the next credentials drop them all and start one anew.
    {
        std::lock_guard lock(clockMutex);
        now += std::chrono::seconds(3601);
    }
    RawSyncClient anonymous(server_->port());
    EXPECT_EQ(anonymous.post("/sync/get", getBody("d", "k"), cookie).plist["status"], Value(-4));
    const std::string renewed = aliceClient.post("/sync/get", getBody("d", "k")).cookie;
    EXPECT_FALSE(renewed.empty());
    EXPECT_NE(renewed, cookie);
    EXPECT_EQ(server_->sessionCount(), 1u);
    EXPECT_EQ(anonymous.post("/sync/get", getBody("d", "k"), renewed).plist["status"], Value(0));
}

// A client that sends a new user agent with every request makes a session each time; they are its
// own account's to lose: past the account's share its oldest go, and another account's session lives on.
TEST_F(SyncServerTest, OneAccountsManyClientsPushOutNoOtherAccountsSession) {
    auto alice = addAccount("alice");
    auto bob = addAccount("bob");
    RawSyncClient bobClient(server_->port(), "bob", bob.secret);
    const std::string bobCookie = bobClient.post("/sync/get", getBody("d", "k")).cookie;
    ASSERT_FALSE(bobCookie.empty());

    httplib::Client agents("127.0.0.1", server_->port());
    agents.set_basic_auth("alice", alice.secret.c_str());
    const std::string body = plistText(getBody("d", "k"));
    std::vector<std::string> aliceCookies;
    for (int i = 0; i < 250; ++i) {
        auto answer = agents.Post("/sync/get", {{"User-Agent", "agent " + std::to_string(i)}}, body, "text/xml");
        ASSERT_TRUE(answer);
        const std::string setCookie = answer->get_header_value("Set-Cookie");
        ASSERT_FALSE(setCookie.empty()) << i;
        aliceCookies.push_back(setCookie.substr(0, setCookie.find(';')));
    }
    EXPECT_LE(server_->sessionCount(), 101u);

    RawSyncClient anonymous(server_->port());
    EXPECT_EQ(anonymous.post("/sync/get", getBody("d", "k"), bobCookie).plist["status"], Value(0));
    EXPECT_EQ(anonymous.post("/sync/get", getBody("d", "k"), aliceCookies.back()).plist["status"], Value(0));
    EXPECT_EQ(anonymous.post("/sync/get", getBody("d", "k"), aliceCookies.front()).plist["status"], Value(-4));
}

// The values one GET answers are capped: an answer that would pass the cap is refused (-2, logged
// without user data) before any value is read, and one within it is answered whole.
TEST_F(SyncServerTest, AGetAnswerIsCappedInSize) {
    SyncServerOptions options;
    options.maxAnswerBytes = 1 << 20;
    auto server = startSyncServer(options, directory_.pathFor("capped"));
    ASSERT_TRUE(server);
    std::string error;
    const auto secret = server->store().addAccount("alice", &error);
    ASSERT_TRUE(secret) << error;
    const auto account = server->store().authenticate("alice", *secret);
    ASSERT_TRUE(account);
    Value keys = Value(Value::Array());
    for (int i = 0; i < 8; ++i) {
        const std::string text = noise(200 * 1024);
        const std::string key = "big" + std::to_string(i);
        ASSERT_TRUE(server->store().write(account->identifier, "d", {{key, "1", syncBytes(text)}}).applied);
        keys.append(Value::dictionary({{"key", key}, {"since-version", "0"}}));
    }
    RawSyncClient client(server->port(), "alice", *secret);
    auto all = client.post("/sync/get", Value::dictionary({{"domain", "d"}, {"keys", keys}}));
    EXPECT_EQ(all.plist["status"], Value(-2));
    Value someKeys = Value(Value::Array());
    for (size_t i = 0; i < 4; ++i) someKeys.append(keys.at(i));
    auto some = client.post("/sync/get", Value::dictionary({{"domain", "d"}, {"keys", someKeys}}));
    EXPECT_EQ(some.plist["status"], Value(0));
    EXPECT_EQ(some.plist["values"].count(), 4u);

    ASSERT_TRUE(SyncServerOptions::parse({"--data", "x", "--max-answer", "2048"}, &error)) << error;
    EXPECT_EQ(SyncServerOptions::parse({"--data", "x", "--max-answer", "2048"}, &error)->maxAnswerBytes, 2048u);
    EXPECT_FALSE(SyncServerOptions::parse({"--data", "x", "--max-answer", "0"}, &error));
}

// A sync answer is a body in memory, asked for by POST: whatever Range a signed-in client sends, the
// answer is the whole body, once. The HTTP library used to cut it to the ranges, one copy of the body
// per range: one request of 2,000 ranges of a 2.9 MB answer took the server past a gigabyte and aborted it.
TEST_F(SyncServerTest, ARangeOnASyncRequestIsIgnored) {
    auto alice = addAccount("alice");
    ASSERT_TRUE(server_->store().write(static_cast<int64_t>(alice.identifier), "d", {{"k", "1", syncBytes(noise(100 * 1024))}}).applied);
    httplib::Client client("127.0.0.1", server_->port());
    client.set_basic_auth("alice", alice.secret.c_str());
    client.set_read_timeout(60);
    const std::string request = plistText(getBody("d", "k"));
    auto plain = client.Post("/sync/get", request, "text/xml");
    ASSERT_TRUE(plain) << httplib::to_string(plain.error());
    ASSERT_EQ(plain->status, 200);
    const std::string whole = plain->body;
    ASSERT_GT(whole.size(), 100u * 1024);

    std::string thousandWholes = "bytes=0-";
    for (int i = 1; i < 1000; ++i) thousandWholes += ",0-";
    for (const std::string& range : {thousandWholes, std::string("bytes=0-99"), std::string("bytes=500-599,0-9"),
                                    std::string("bytes=abc"), std::string("bytes=99999999-")}) {
        SCOPED_TRACE(range.substr(0, 40));
        auto answer = client.Post("/sync/get", {{"Range", range}}, request, "text/xml");
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        EXPECT_FALSE(answer->has_header("Content-Range"));
        EXPECT_TRUE(answer->body == whole) << answer->body.size() << " bytes against " << whole.size();
    }
}

namespace {

// A server whose gate has `budget` bytes of memory for unfinished requests and answers, and `workers`.
std::unique_ptr<SyncServer> startBudgetedSyncServer(size_t budget, size_t workers, const std::string& folder) {
    GatedHTTPServer::setLimitsAdjustmentForTesting([budget](GatedHTTPServer::Limits& limits) { limits.maxHeldBytes = budget; });
    SyncServerOptions options;
    options.workers = workers;
    auto server = startSyncServer(options, folder);
    GatedHTTPServer::setLimitsAdjustmentForTesting({});
    return server;
}

// Stores `count` values of 240 KB for a new account, and answers the requests whose answers hold them
// all: a GET of every key, and a SET of every key that is stale (its since-version is not the stored
// one), which is answered the stored values. Each is the whole text a client sends.
std::vector<std::string> requestsOfLongAnswers(SyncServer& server, int count) {
    std::string error;
    const auto secret = server.store().addAccount("reader", &error);
    const auto account = secret ? server.store().authenticate("reader", *secret) : std::nullopt;
    if (!account) {
        ADD_FAILURE() << error;
        return {};
    }
    Value wanted = Value(Value::Array()), stale = Value(Value::Array());
    for (int i = 0; i < count; ++i) {
        const std::string key = "long" + std::to_string(i);
        const std::string text = noise(240 * 1024) + std::to_string(i);
        EXPECT_TRUE(server.store().write(account->identifier, "d", {{key, "1", syncBytes(text)}}).applied);
        wanted.append(Value::dictionary({{"key", key}, {"since-version", "0"}}));
        stale.append(Value::dictionary({{"key", key}, {"since-version", "1"}, {"value", syncBytes("new")}}));
    }
    const auto credentials = httplib::make_basic_authentication_header("reader", *secret);
    std::vector<std::string> requests;
    for (const auto& [path, body] : {std::pair{"/sync/get", plistText(Value::dictionary({{"domain", "d"}, {"keys", wanted}}))},
                                     std::pair{"/sync/set", plistText(Value::dictionary({{"domain", "d"}, {"keys", stale}}))}}) {
        requests.push_back(std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + credentials.first + ": " +
                           credentials.second + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    return requests;
}

// The status an answer begins with; 0 when none began within a minute.
int answerStatus(RawHTTPConnection& connection) {
    const std::string start = connection.peek(12, std::chrono::seconds(60));
    return start.size() == 12 && start.starts_with("HTTP/1.1 ") ? std::atoi(start.c_str() + 9) : 0;
}

}  // namespace

// Workers making long answers at once hold no more memory than the gate's budget, whatever their
// clients do: what making an answer takes (the request read, the values read from the store, the
// text they are written in) is charged to the budget before it is made, and a request it cannot take
// is answered 503 with Retry-After. Here 24 clients ask at once for answers of 2.4 MB of values, by
// GET and by a stale SET, and read nothing; the heap is watched throughout. Each worker used to hold
// several copies of its answer while making it, counted nowhere.
TEST_F(SyncServerTest, AnswersMadeAtOnceHoldNoMoreThanTheMemoryBudget) {
    constexpr size_t kBudget = 16 << 20;
    auto server = startBudgetedSyncServer(kBudget, 8, directory_.pathFor("budget"));
    ASSERT_TRUE(server);
    const auto requests = requestsOfLongAnswers(*server, 10);
    ASSERT_EQ(requests.size(), 2u);
    // Each asked once and read whole first: what the server keeps between requests (its store's cache)
    // is in the heap before it is measured.
    for (const std::string& request : requests) {
        RawHTTPConnection client(server->port());
        client.send(request);
        const auto answer = client.receive(std::chrono::seconds(kHangSeconds));
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
        ASSERT_GT(answer->body.size(), 10u * 240 * 1024 * 4 / 3);
    }

    const size_t before = heapBytesInUse();
    std::atomic<size_t> peak{before};
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        while (watching) {
            peak = std::max(peak.load(), heapBytesInUse());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<RawHTTPConnection> clients;
    for (size_t i = 0; i < 24; ++i) {
        clients.emplace_back(server->port(), /*receiveBuffer*/ 16 * 1024);
        clients.back().send(requests[i % 2]);
    }
    std::vector<int> statuses;
    for (RawHTTPConnection& client : clients) statuses.push_back(answerStatus(client));
    watching = false;
    watcher.join();

    const size_t grown = peak.load() - before;
    EXPECT_LE(grown, kBudget + kBudget / 4) << "the heap grew by " << grown / 1024 << " KB; answers "
                                            << ::testing::PrintToString(statuses);
    EXPECT_GE(std::count(statuses.begin(), statuses.end(), 200), 1) << ::testing::PrintToString(statuses);
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(statuses[i] == 200 || statuses[i] == 503) << statuses[i];
        if (statuses[i] == 503) {
            const auto refused = clients[i].receive();
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->header("Retry-After"), "1");
        }
    }
}

// An answer whose making takes more than the budget's share for large buffers is still made and sent
// whole when nothing else large is held: a limit never turns away the one answer a user has. (Its own
// request's buffer, held until it is answered, is no other client's.)
TEST_F(SyncServerTest, AnAnswerLargerThanTheBudgetsShareIsMadeWhenTheServerIsIdle) {
    constexpr size_t kBudget = 4 << 20;
    auto server = startBudgetedSyncServer(kBudget, 2, directory_.pathFor("small-budget"));
    ASSERT_TRUE(server);
    const auto requests = requestsOfLongAnswers(*server, 10);
    for (const std::string& request : requests) {
        RawHTTPConnection client(server->port());
        client.send(request);
        const auto answer = client.receive(std::chrono::seconds(kHangSeconds));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        const auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(std::string_view(answer->body));
        ASSERT_TRUE(plist);
        EXPECT_EQ((*plist)["values"].count(), 10u);
    }
}

// What one account stores is bounded (`--max-account`): a SET that would take it past the limit is
// refused with -2 (a refusal of that request, not a passing failure) and a log line, and stores
// nothing; one that takes it no further (a value replaced by a shorter one) is kept; other accounts
// are not held to what this one stores; and the count survives the store being opened again.
TEST_F(SyncServerTest, WhatOneAccountStoresIsBounded) {
    std::mutex linesMutex;
    std::vector<std::string> lines;
    SyncServerOptions options;
    options.maxAccountBytes = 1 << 20;
    const std::string folder = directory_.pathFor("limited");
    auto server = startSyncServer(options, folder, [&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    ASSERT_TRUE(server);
    std::string error;
    const auto alice = server->store().addAccount("alice", &error);
    const auto bob = server->store().addAccount("bob", &error);
    ASSERT_TRUE(alice && bob) << error;
    RawSyncClient aliceClient(server->port(), "alice", *alice), bobClient(server->port(), "bob", *bob);
    std::vector<int64_t> statuses;
    for (int i = 0; i < 8; ++i) {
        statuses.push_back(aliceClient.post("/sync/set", setBody("d", "k" + std::to_string(i), "1", noise(200 * 1024)))
                               .plist["status"]
                               .integerValue());
    }
    // Five values of 200 KB fit in a megabyte; the sixth would not, nor would any after it.
    EXPECT_EQ(statuses, (std::vector<int64_t>{0, 0, 0, 0, 0, -2, -2, -2}));
    const auto account = server->store().authenticate("alice", *alice);
    ASSERT_TRUE(account);
    const size_t stored = server->store().accountBytes(account->identifier);
    EXPECT_LE(stored, options.maxAccountBytes);
    EXPECT_GT(stored, 5u * 200 * 1024);
    EXPECT_EQ(server->store().entriesNewerThan(account->identifier, "d", {{"k5", 0}}).size(), 0u);
    {
        std::lock_guard lock(linesMutex);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("past 1048576 bytes") != std::string::npos; }),
                  3)
            << ::testing::PrintToString(lines);
    }
    // A shorter value in place of a long one, and another account's write, are kept.
    EXPECT_EQ(aliceClient.post("/sync/set", setBody("d", "k0", "2", "short")).plist["status"], Value(0));
    EXPECT_LT(server->store().accountBytes(account->identifier), stored);
    EXPECT_EQ(bobClient.post("/sync/set", setBody("d", "k0", "1", noise(200 * 1024))).plist["status"], Value(0));
    // Opened again, the store counts what each account stores as it did.
    const size_t aliceStored = server->store().accountBytes(account->identifier);
    server.reset();
    auto reopened = SyncStore::open(folder, &error);
    ASSERT_TRUE(reopened) << error;
    EXPECT_EQ(reopened->accountBytes(account->identifier), aliceStored);

    ASSERT_TRUE(SyncServerOptions::parse({"--data", "x"}, &error)) << error;
    EXPECT_EQ(SyncServerOptions::parse({"--data", "x"}, &error)->maxAccountBytes, size_t{64} << 20);
    ASSERT_TRUE(SyncServerOptions::parse({"--data", "x", "--max-account", "2048"}, &error)) << error;
    EXPECT_EQ(SyncServerOptions::parse({"--data", "x", "--max-account", "2048"}, &error)->maxAccountBytes, 2048u);
    EXPECT_FALSE(SyncServerOptions::parse({"--data", "x", "--max-account", "0"}, &error));
}
