// Byte ranges as every gated server answers them (the content host, the sync server and
// movie-browser's host share the gate's planning): a table of Range headers, each asked of a body held
// in memory and of one made piece by piece, by GET, HEAD and POST, and of answers that take no ranges.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LocalHTTP/LocalHTTPService.h"

namespace {

constexpr size_t kRangesBodyBytes = 100000;

const std::string& rangesBody() {
    static const auto* bytes = [] {
        auto* made = new std::string(kRangesBodyBytes, '\0');
        for (size_t i = 0; i < made->size(); ++i) (*made)[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
        return made;
    }();
    return *bytes;
}

class GateRangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        GatedHTTPServer::Limits limits;
        limits.workers = 4;
        service_ = std::make_unique<LocalHTTPService>(limits);
        GatedHTTPServer& server = service_->server();
        server.Get("/held", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(rangesBody(), "text/plain");
        });
        server.Post("/held", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(rangesBody(), "text/plain");
        });
        server.Get("/provided", [](const httplib::Request&, httplib::Response& response) {
            // Never past the body, whatever it is asked for.
            response.set_content_provider(rangesBody().size(), "text/plain",
                                          [](size_t offset, size_t length, httplib::DataSink& sink) {
                                              const std::string& body = rangesBody();
                                              if (offset >= body.size()) return false;
                                              const size_t n = std::min({length, body.size() - offset, size_t{10000}});
                                              return sink.write(body.data() + offset, n);
                                          });
        });
        server.Get("/unknown-length", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                const std::string& body = rangesBody();
                if (offset < body.size()) return sink.write(body.data() + offset, std::min<size_t>(body.size() - offset, 10000));
                sink.done();
                return true;
            });
        });
        server.Get("/small", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("small\n", "text/plain");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("not here\n", "text/plain");
        });
        std::string error;
        ASSERT_TRUE(service_->bind(0, &error)) << error;
        service_->start();
    }
    void TearDown() override { service_->stop(); }

    httplib::Client client() {
        httplib::Client made("127.0.0.1", service_->port());
        made.set_connection_timeout(10);
        made.set_read_timeout(30);
        return made;
    }
    static httplib::Headers ranges(const std::vector<std::string>& values) {
        httplib::Headers headers;
        for (const std::string& value : values) headers.emplace("Range", value);
        return headers;
    }

    std::unique_ptr<LocalHTTPService> service_;
};

// The answer a Range header should get: 200 with the whole body, 416, or 206 with these parts (first
// byte and count) in this order, one as it is, several as multipart/byteranges.
struct RangeCase {
    std::vector<std::string> range;  // the header lines
    int status;
    std::vector<std::pair<size_t, size_t>> parts;
};

std::string rangeLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : " | ") + line.substr(0, 40);
    return joined;
}

std::string contentRangeOf(size_t first, size_t count, size_t size) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/" + std::to_string(size);
}

// Checks one answer against the case, for a body `whole` of type `type`.
void expectAnswer(const httplib::Result& answer, const RangeCase& c, const std::string& whole, const std::string& type) {
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    ASSERT_EQ(answer->status, c.status) << answer->body.substr(0, 200);
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(answer->body.size()));
    if (c.status == 200) {
        EXPECT_TRUE(answer->body == whole) << answer->body.size();
        EXPECT_FALSE(answer->has_header("Content-Range"));
        EXPECT_EQ(answer->get_header_value("Content-Type"), type);
        return;
    }
    if (c.status == 416) {
        EXPECT_EQ(answer->get_header_value("Content-Range"), "bytes */" + std::to_string(whole.size()));
        EXPECT_TRUE(answer->body.empty());
        return;
    }
    if (c.parts.size() == 1) {
        const auto [first, count] = c.parts.front();
        EXPECT_EQ(answer->get_header_value("Content-Range"), contentRangeOf(first, count, whole.size()));
        EXPECT_EQ(answer->get_header_value("Content-Type"), type);
        EXPECT_TRUE(answer->body == whole.substr(first, count)) << answer->body.size();
        return;
    }
    const std::string partsType = answer->get_header_value("Content-Type");
    const std::string kMultipart = "multipart/byteranges; boundary=";
    ASSERT_EQ(partsType.substr(0, kMultipart.size()), kMultipart) << partsType;
    const std::string boundary = partsType.substr(kMultipart.size());
    std::string expected;
    for (const auto& [first, count] : c.parts) {
        expected += "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: " +
                    contentRangeOf(first, count, whole.size()) + "\r\n\r\n" + whole.substr(first, count) + "\r\n";
    }
    expected += "--" + boundary + "--\r\n";
    EXPECT_TRUE(answer->body == expected) << answer->body.substr(0, 400);
}

TEST_F(GateRangesTest, RangesArePlannedForGetAloneMergedInTheOrderAskedAndNeverOutgrowTheBody) {
    const std::string& body = rangesBody();
    const size_t size = body.size();
    const std::string sizeText = std::to_string(size);
    std::string thousandWholes = "bytes=0-";
    for (int i = 1; i < 1000; ++i) thousandWholes += ",0-";
    std::string twentyApart = "bytes=0-0";
    for (int i = 1; i < 20; ++i) twentyApart += "," + std::to_string(2 * i) + "-" + std::to_string(2 * i);
    const std::vector<std::pair<size_t, size_t>> whole{{0, size}};

    const RangeCase cases[] = {
        {{"bytes=0-99"}, 206, {{0, 100}}},
        {{"bytes=-10"}, 206, {{size - 10, 10}}},
        {{"bytes=99990-"}, 206, {{99990, 10}}},
        {{"bytes=99000-9999999"}, 206, {{99000, 1000}}},
        {{"BYTES=5-9"}, 206, {{5, 5}}},
        {{"bytes= ,0-9,, "}, 206, {{0, 10}}},
        // Overlapping and touching ranges are one part, where the first of them was asked.
        {{"bytes=0-99,50-149"}, 206, {{0, 150}}},
        {{"bytes=100-199,0-99"}, 206, {{0, 200}}},
        {{"bytes=0-9,20-29,10-19"}, 206, {{0, 30}}},
        {{thousandWholes}, 206, whole},
        {{"bytes=0-99999999999999999999999"}, 206, whole},
        // Parts apart come in the order asked.
        {{"bytes=500-599,0-9"}, 206, {{500, 100}, {0, 10}}},
        {{"bytes=500-599, 0-9 ,550-650"}, 206, {{500, 151}, {0, 10}}},
        {{"bytes=-100,1000-1099,10-19"}, 206, {{size - 100, 100}, {1000, 100}, {10, 10}}},
        {{"bytes=" + sizeText + "-,0-0,-1"}, 206, {{0, 1}, {size - 1, 1}}},
        // Past a few parts the whole body, once.
        {{twentyApart}, 200, {}},
        // None within the body.
        {{"bytes=" + sizeText + "-"}, 416, {}},
        {{"bytes=" + sizeText + "-," + std::to_string(size + 5) + "-"}, 416, {}},
        {{"bytes=99999999999999999999-"}, 416, {}},
        {{"bytes=-0"}, 416, {}},
        // Headers that cannot be read are ignored.
        {{"bytes=abc"}, 200, {}},
        {{"bytes=5-1"}, 200, {}},
        {{"bytes=0-9,5-1"}, 200, {}},
        {{"items=0-5"}, 200, {}},
        {{"bytes="}, 200, {}},
        {{"bytes 0-5"}, 200, {}},
        {{"0-5"}, 200, {}},
        {{"bytes=-"}, 200, {}},
        {{"bytes=1-2-3"}, 200, {}},
        {{"bytes=0-9;x"}, 200, {}},
        {{"bytes=0-9", "bytes=20-29"}, 200, {}},
    };
    httplib::Client http = client();
    for (const std::string path : {"/held", "/provided"}) {
        for (const RangeCase& c : cases) {
            SCOPED_TRACE(path + " " + rangeLines(c.range));
            expectAnswer(http.Get(path.c_str(), ranges(c.range)), c, body, "text/plain");
        }
    }
    // Another method's answer is whole, whatever its Range asks.
    for (const RangeCase& c : cases) {
        SCOPED_TRACE("POST " + rangeLines(c.range));
        expectAnswer(http.Post("/held", ranges(c.range), "x", "text/plain"), {c.range, 200, {}}, body, "text/plain");
    }
}

// HEAD takes no ranges (they are defined for GET alone): its headers are the whole answer's. Answers
// that take no ranges (of unknown length, not a 200, or too small for their parts' headers) are sent
// as they are.
TEST_F(GateRangesTest, HeadAndAnswersThatTakeNoRanges) {
    httplib::Client http = client();
    auto head = http.Head("/held", ranges({"bytes=0-99"}));
    ASSERT_TRUE(head) << httplib::to_string(head.error());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(kRangesBodyBytes));
    EXPECT_FALSE(head->has_header("Content-Range"));

    auto whole = http.Get("/held");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

    auto unknown = http.Get("/unknown-length", ranges({"bytes=0-9"}));
    ASSERT_TRUE(unknown) << httplib::to_string(unknown.error());
    EXPECT_EQ(unknown->status, 200);
    EXPECT_TRUE(unknown->body == rangesBody()) << unknown->body.size();

    auto missing = http.Get("/missing", ranges({"bytes=0-2"}));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "not here\n");
    EXPECT_FALSE(missing->has_header("Content-Range"));

    expectAnswer(http.Get("/small", ranges({"bytes=1-3"})), {{}, 206, {{1, 3}}}, "small\n", "text/plain");
    expectAnswer(http.Get("/small", ranges({"bytes=0-0,2-2"})), {{}, 200, {}}, "small\n", "text/plain");
}

}  // namespace
