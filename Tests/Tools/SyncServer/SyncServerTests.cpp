#include <httplib.h>

#include "Foundation/NSPropertyListSerialization.h"
#include "SyncTestSupport.h"
#include "Utilities/NSData+Gzip.h"

namespace {

// Posts property lists to the server as a client would, with credentials or a session cookie.
class RawSyncClient {
public:
    RawSyncClient(int port, std::string name = {}, std::string secret = {}) : client_("127.0.0.1", port) {
        if (!name.empty()) client_.set_basic_auth(name.c_str(), secret.c_str());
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
