/*
 * Requests trailer clips over HTTP from the content host that the fixture provides and checks what
 * comes back: the container and frame size of each variant, byte ranges, HEAD, and 404 for paths
 * that name no clip. The paths are built from the first movie of the host's own catalogue, so that
 * catalogue needs at least one movie. The last test needs no host: it asks directly which quality
 * a variant name stands for.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "ContentHost/TrailerClips.h"
#include "Support/ContentHostFixture.h"

namespace {

// The first value of a two-byte unsigned WebM element with that id (0xB0 pixel width, 0xBA pixel
// height) in the file's header; -1 when there is none.
int headerNumber(const std::string& webm, unsigned char id) {
    // Only the first 4096 bytes are searched. The loop's i + 3 < end keeps all four bytes of a
    // match in bounds, and a body shorter than four bytes gives -1.
    const size_t end = std::min<size_t>(webm.size(), 4096);
    for (size_t i = 0; i + 3 < end; ++i) {
        // 0x82 is the EBML size byte for a payload of two bytes, which follow high byte first:
        // 0x05 0x00 gives 5 * 256 + 0 = 1280. The casts matter where char is signed, as 0xB0 would
        // otherwise compare as a negative number.
        if (static_cast<unsigned char>(webm[i]) == id && static_cast<unsigned char>(webm[i + 1]) == 0x82)
            return static_cast<unsigned char>(webm[i + 2]) << 8 | static_cast<unsigned char>(webm[i + 3]);
    }
    return -1;
}

class TrailerVideoTest : public ContentHostTest {
protected:
    httplib::Client client() { return httplib::Client("127.0.0.1", host().port()); }
    // The first movie's first trailer, in a variant.
    std::string videoPath(const std::string& variant) {
        return "/videos/" + host().catalogue().movies().front().uid + "/1/" + variant + ".m4v";
    }
};

TEST_F(TrailerVideoTest, EachVariantIsAWebMClipOfItsQualityUnderOneMegabyte) {
    struct Case {
        const char* variant;
        int width, height;
    };
    const Case cases[] = {{"720p", 1280, 720},        {"ipad_hd", 1280, 720},      {"iphone_retina_hd", 1280, 720},
                          {"480p", 854, 480},         {"ipad_wifi", 854, 480},     {"iphone_wifi", 854, 480},
                          {"320p", 568, 320},         {"iphone_ota", 568, 320},    {"ipad_retina_ota", 568, 320}};
    auto http = client();
    http.set_read_timeout(300);  // the first request of a quality encodes it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        auto answer = http.Get(videoPath(c.variant));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Type"), "video/webm");
        EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
        const std::string& body = answer->body;
        ASSERT_GT(body.size(), 4u);
        EXPECT_EQ(body.substr(0, 4), std::string("\x1A\x45\xDF\xA3", 4));  // EBML
        // Other Matroska files start with the same four bytes; the document type tells a WebM
        // apart.
        EXPECT_NE(body.find("webm"), std::string::npos);
        EXPECT_LT(body.size(), 1u << 20);
        EXPECT_EQ(headerNumber(body, 0xB0), c.width);
        EXPECT_EQ(headerNumber(body, 0xBA), c.height);
    }
}

TEST_F(TrailerVideoTest, AnswersByteRangesAndHead) {
    auto http = client();
    http.set_read_timeout(300);
    const std::string path = videoPath("320p");
    auto whole = http.Get(path);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    const std::string& bytes = whole->body;
    const size_t n = bytes.size();

    struct Case {
        std::string range;
        int status;
        size_t first, length;
    };
    // With n = 1000 the fourth range is 990-1500, which is cut at the last byte, 999, and so
    // yields 10 bytes. A range starting at n or later has nothing to give and is a 416. The sizes
    // are unsigned, so the clip must be longer than 100 bytes for n - 100 to make sense.
    const Case cases[] = {
        {"bytes=0-99", 206, 0, 100},
        {"bytes=100-", 206, 100, n - 100},
        {"bytes=-50", 206, n - 50, 50},
        {"bytes=" + std::to_string(n - 10) + "-" + std::to_string(n + 500), 206, n - 10, 10},
        {"bytes=" + std::to_string(n) + "-", 416, 0, 0},
        {"bytes=" + std::to_string(n + 1000) + "-" + std::to_string(n + 2000), 416, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        auto answer = http.Get(path, {{"Range", c.range}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status != 206) continue;
        EXPECT_EQ(answer->body, bytes.substr(c.first, c.length));
        // The last position in Content-Range is inclusive, hence the - 1: 100 bytes from 0 are
        // 0-99.
        EXPECT_EQ(answer->get_header_value("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                                 std::to_string(c.first + c.length - 1) + "/" +
                                                                 std::to_string(n));
    }

    auto head = http.Head(path);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // HEAD must announce the length a GET delivers, without sending the body.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(n));
    EXPECT_TRUE(head->body.empty());
}

TEST_F(TrailerVideoTest, UnknownVideosAreNotFound) {
    const std::string uid = host().catalogue().movies().front().uid;
    // Trailers are numbered from 1 in the path, so 0 and the count plus one are the nearest
    // numbers outside the range.
    const size_t trailers = host().catalogue().movies().front().trailers.size();
    for (const std::string& path : std::vector<std::string>{"/videos/99999999/1/720p.m4v", "/videos/" + uid + "/0/720p.m4v",
                                    "/videos/" + uid + "/" + std::to_string(trailers + 1) + "/720p.m4v",
                                    "/videos/" + uid + "/1/1080p.m4v", "/videos/" + uid + "/1/720p.mov",
                                    "/videos/" + uid + "/x/720p.m4v"}) {
        EXPECT_EQ(fetch(path).status, 404) << path;
    }
}

TEST(TrailerClipsTest, NamesTheQualityOfEachVariant) {
    using Q = TrailerClips::Quality;
    EXPECT_EQ(TrailerClips::qualityForVariant("ipad_retina_hd"), Q::HD720);
    EXPECT_EQ(TrailerClips::qualityForVariant("iphone_wifi"), Q::SD480);
    EXPECT_EQ(TrailerClips::qualityForVariant("ipad_ota"), Q::Low320);
    // Several variant names end in "hd", but the ending alone is not a variant.
    EXPECT_EQ(TrailerClips::qualityForVariant("hd"), std::nullopt);
    EXPECT_EQ(TrailerClips::qualityForVariant(""), std::nullopt);
}

}  // namespace
