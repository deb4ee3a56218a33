#include <gtest/gtest.h>

#include <string>

#include "AppSettings.h"
#include "MovieBuilderServices.h"
#include "PersistentCacheManager.h"
#include "RottenTomatoesCommand.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "WebServicesAdaptor.h"

namespace {

// Answers with a success status that are no feed (an HTML page, truncated JSON) must not be kept in
// the file cache, or they would be served from it for the next 300 s; answers that parse are kept.
class UnparsedAnswers : public TemporaryDirectoryTest {
protected:
    void SetUp() override { WebServicesAdaptor::instance()->setRootUrl(server_.baseURL()); }
    void TearDown() override { WebServicesAdaptor::instance()->setRootUrl(AppSettings::contentHostRoot()); }

    struct Body {
        const char* label;
        std::string text;
        bool kept;
    };
    static std::vector<Body> bodies() {
        return {
            {"html page", "<html><body>Service unavailable</body></html>", false},
            {"truncated json", R"({"gallery": [{"thumb": "/a.jpg", "image": )", false},
            {"json", R"({"gallery": [], "reviews": []})", true},
        };
    }

    TestHTTPServer server_;  // declared last: stopped before anything its handlers could read goes
};

TEST_F(UnparsedAnswers, GalleryTextIsKeptOnlyOnceItParses) {
    const auto services = MovieBuilderServices::applicationServices();
    const auto files = PersistentCacheManager::sharedInstance();
    int n = 0;
    for (const Body& body : bodies()) {
        SCOPED_TRACE(body.label);
        const std::string path = "/trailers/s/m" + std::to_string(n++) + "/gallery/data.json";
        server_.serve(path, 200, body.text, "application/json");
        EXPECT_EQ(services.galleryText(server_.url(path)), body.text);
        EXPECT_EQ(files->hasUpToDateCachedFile(server_.url(path)), body.kept);
    }
}

TEST_F(UnparsedAnswers, ReviewsAreKeptOnlyOnceTheyParse) {
    const auto files = PersistentCacheManager::sharedInstance();
    int n = 0;
    for (const Body& body : bodies()) {
        SCOPED_TRACE(body.label);
        const std::string uid = std::to_string(30000 + n++);
        server_.serve("/trailers/feeds/rottentomatoes/" + uid + ".json", 200, body.text, "application/json");
        (void)RottenTomatoesCommand::tomatoesForId(uid);
        EXPECT_EQ(files->hasUpToDateCachedFile(uid + "_tomatoes.json"), body.kept);
    }
}

}  // namespace
