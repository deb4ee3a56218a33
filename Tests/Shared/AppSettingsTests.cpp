#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "AppSettings.h"
#include "PJDownloadToken.h"

namespace {

// Clears the settings' environment variables for the test and puts them back afterwards.
class AppSettingsTest : public ::testing::Test {
protected:
    static constexpr const char* kVariables[] = {"MB_CONTENT_HOST", "MB_PROBE_HOST", "MB_BAG_HOST", "MB_DOWNLOAD_KEY",
                                                 "MB_TICKETING_HOST", "MB_MAKER_HOST", "MB_MAX_FEED_BYTES",
                                                 "MB_MAX_IMAGE_BYTES"};

    void SetUp() override {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            ::unsetenv(name);
        }
        AppSettings::reloadFromEnvironment();
    }
    void TearDown() override {
        for (const char* name : kVariables) {
            if (auto it = saved_.find(name); it != saved_.end()) {
                ::setenv(name, it->second.c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        AppSettings::reloadFromEnvironment();
    }

    std::map<std::string, std::string> saved_;
};

TEST_F(AppSettingsTest, DefaultsPointAtTheSampleContentHost) {
    EXPECT_EQ(AppSettings::contentHostRoot(), "http://127.0.0.1:8642");
    EXPECT_EQ(AppSettings::probeHost(), "http://127.0.0.1:8642");
    EXPECT_EQ(AppSettings::probeHostName(), "127.0.0.1");
    EXPECT_EQ(AppSettings::bagHost(), "http://127.0.0.1:8642");
    EXPECT_EQ(AppSettings::bagURL(), "http://127.0.0.1:8642/trailers");
    EXPECT_EQ(AppSettings::downloadKey(), kPJDownloadTokenKey);
}

TEST_F(AppSettingsTest, EnvironmentThenSettersThenBack) {
    ::setenv("MB_CONTENT_HOST", "content.example.com:8080", 1);
    ::setenv("MB_PROBE_HOST", "https://probe.example.com/", 1);
    ::setenv("MB_BAG_HOST", "not a host", 1);  // ignored: the default stays
    ::setenv("MB_DOWNLOAD_KEY", "EnvironmentKey", 1);
    AppSettings::reloadFromEnvironment();
    EXPECT_EQ(AppSettings::contentHostRoot(), "http://content.example.com:8080");
    EXPECT_EQ(AppSettings::probeHost(), "https://probe.example.com");
    EXPECT_EQ(AppSettings::probeHostName(), "probe.example.com");
    EXPECT_EQ(AppSettings::bagHost(), "http://127.0.0.1:8642");
    EXPECT_EQ(AppSettings::downloadKey(), "EnvironmentKey");

    EXPECT_TRUE(AppSettings::setContentHostRoot("http://localhost:9000"));
    EXPECT_TRUE(AppSettings::setBagHost("bag.example.com"));
    AppSettings::setDownloadKey("SetKey");
    EXPECT_EQ(AppSettings::contentHostRoot(), "http://localhost:9000");
    EXPECT_EQ(AppSettings::bagURL(), "http://bag.example.com/trailers");
    EXPECT_EQ(AppSettings::downloadKey(), "SetKey");

    // A bad value keeps the current one; an empty one goes back to the environment.
    EXPECT_FALSE(AppSettings::setContentHostRoot("ftp://content.example.com"));
    EXPECT_EQ(AppSettings::contentHostRoot(), "http://localhost:9000");
    EXPECT_TRUE(AppSettings::setContentHostRoot(""));
    EXPECT_EQ(AppSettings::contentHostRoot(), "http://content.example.com:8080");
    AppSettings::setDownloadKey("");
    EXPECT_EQ(AppSettings::downloadKey(), "EnvironmentKey");
}

TEST_F(AppSettingsTest, PartnerAndMakerPagesFollowTheContentHostUntilSet) {
    EXPECT_EQ(AppSettings::ticketRedirectURL(), "http://127.0.0.1:8642/redirect.aspx");
    EXPECT_EQ(AppSettings::legalPageURL(), "http://127.0.0.1:8642/legal/");
    ASSERT_TRUE(AppSettings::setContentHostRoot("http://localhost:9000"));
    EXPECT_EQ(AppSettings::ticketingHost(), "http://localhost:9000");
    EXPECT_EQ(AppSettings::privacyPageURL(), "http://localhost:9000/privacy/");

    std::string error;
    EXPECT_TRUE(AppSettings::setOption("ticketing-host", "https://tickets.example.com", &error)) << error;
    EXPECT_TRUE(AppSettings::setOption("maker-host", "www.example.com", &error)) << error;
    EXPECT_FALSE(AppSettings::setOption("maker-host", "javascript:alert(1)", &error));
    EXPECT_EQ(AppSettings::ticketRedirectURL(), "https://tickets.example.com/redirect.aspx");
    EXPECT_EQ(AppSettings::legalPageURL(), "http://www.example.com/legal/");
    EXPECT_TRUE(AppSettings::setMakerHost(""));
    EXPECT_EQ(AppSettings::makerHost(), "http://localhost:9000");

    ::setenv("MB_TICKETING_HOST", "tickets.example.org", 1);
    AppSettings::reloadFromEnvironment();
    EXPECT_EQ(AppSettings::ticketingHost(), "http://tickets.example.org");
    EXPECT_EQ(AppSettings::makerHost(), "http://127.0.0.1:8642");
}

TEST_F(AppSettingsTest, HostSettingsAreSchemeHostAndPort) {
    struct Case {
        const char* text;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8642", "http://127.0.0.1:8642"},
        {"127.0.0.1:8642", "http://127.0.0.1:8642"},
        {"localhost", "http://localhost"},
        {"HTTPS://Example.com/", "https://Example.com"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"ftp://example.com", std::nullopt},
        {"http://example.com/feeds", std::nullopt},
        {"http://example.com/?q=1", std::nullopt},
        {"http://user:secret@example.com", std::nullopt},
        {"http://example.com:99999", std::nullopt},
        {"http://example.com:", "http://example.com"},  // an empty port is the default one
        {"http://", std::nullopt},
        {"exa mple.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppSettings::normalizedHost(c.text), c.host);
    }
}

TEST_F(AppSettingsTest, OptionsOfTheCommandLine) {
    struct Case {
        const char* name;
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"content-host", "http://10.0.0.2:8642", true},
        {"probe-host", "10.0.0.3", true},
        {"bag-host", "https://bag.example.com", true},
        {"download-key", "OptionKey", true},
        {"download-key", "", false},
        {"content-host", "gopher://x", false},
        {"content-host", "", false},
        {"colour", "blue", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        std::string error;
        EXPECT_EQ(AppSettings::setOption(c.name, c.value, &error), c.accepted);
        EXPECT_EQ(error.empty(), c.accepted);
    }
    EXPECT_EQ(AppSettings::contentHostRoot(), "http://10.0.0.2:8642");
    EXPECT_EQ(AppSettings::probeHostName(), "10.0.0.3");
    EXPECT_EQ(AppSettings::bagURL(), "https://bag.example.com/trailers");
    EXPECT_EQ(AppSettings::downloadKey(), "OptionKey");

    // The key never shows in a message.
    std::string error;
    EXPECT_FALSE(AppSettings::setOption("download-kee", "SecretValue", &error));
    EXPECT_EQ(error.find("SecretValue"), std::string::npos);
}

TEST_F(AppSettingsTest, ByteLimitsAreCountsFromTheEnvironmentOrTheCommandLine) {
    EXPECT_EQ(AppSettings::maximumFeedBytes(), 16 << 20);
    EXPECT_EQ(AppSettings::maximumImageBytes(), 8 << 20);
    const std::pair<const char*, std::optional<int64_t>> texts[] = {
        {"1", 1},
        {"4194304", 4194304},
        {"1099511627776", AppSettings::kLargestByteLimit},
        {"1099511627777", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"16M", std::nullopt},
        {" 100", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, bytes] : texts) EXPECT_EQ(AppSettings::parsedByteLimit(text), bytes) << text;

    ::setenv("MB_MAX_FEED_BYTES", "2000000", 1);
    ::setenv("MB_MAX_IMAGE_BYTES", "lots", 1);  // ignored: the default stays
    AppSettings::reloadFromEnvironment();
    EXPECT_EQ(AppSettings::maximumFeedBytes(), 2000000);
    EXPECT_EQ(AppSettings::maximumImageBytes(), 8 << 20);

    std::string error;
    EXPECT_TRUE(AppSettings::setOption("max-image-bytes", "65536", &error)) << error;
    EXPECT_FALSE(AppSettings::setOption("max-feed-bytes", "-1", &error));
    EXPECT_NE(error.find("max-feed-bytes"), std::string::npos);
    EXPECT_EQ(AppSettings::maximumImageBytes(), 65536);
    EXPECT_EQ(AppSettings::maximumFeedBytes(), 2000000);
    // 0 goes back to the environment's value.
    EXPECT_TRUE(AppSettings::setMaximumFeedBytes(5000));
    EXPECT_EQ(AppSettings::maximumFeedBytes(), 5000);
    EXPECT_TRUE(AppSettings::setMaximumFeedBytes(0));
    EXPECT_EQ(AppSettings::maximumFeedBytes(), 2000000);
}

}  // namespace
