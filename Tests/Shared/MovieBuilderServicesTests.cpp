#include <gtest/gtest.h>

#include "MovieBuilderServices.h"
#include "PersistentCacheManager.h"
#include "Support/ContentHostFixture.h"
#include "Support/TemporaryDirectory.h"

namespace {

// The application's gallery road against the sample content host: fetched once, then served from
// the file cache; an error answer is never kept.
class ApplicationBuilderServices : public ContentHostTest {
protected:
    TemporaryDirectory directory_;
};

TEST_F(ApplicationBuilderServices, GalleriesComeThroughTheFileCache) {
    const CatalogueMovie* withGallery = nullptr;
    for (const CatalogueMovie& m : host().catalogue().movies()) {
        if (m.galleryCount > 0) {
            withGallery = &m;
            break;
        }
    }
    ASSERT_NE(withGallery, nullptr);
    const std::string galleryURL = url(host().catalogue().pagePath(*withGallery) + "gallery/data.json");
    const auto services = MovieBuilderServices::applicationServices();

    const auto text = services.galleryText(galleryURL);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("http"), std::string::npos);
    const auto cache = PersistentCacheManager::sharedInstance();
    EXPECT_TRUE(cache->hasUpToDateCachedFile(galleryURL));
    const size_t requests = logLines(1).size();
    EXPECT_EQ(services.galleryText(galleryURL), text);
    EXPECT_EQ(logLines().size(), requests);  // the second answer came from the cache

    const std::string missing = url("/trailers/nobody/nothing/gallery/data.json");
    (void)services.galleryText(missing);
    EXPECT_FALSE(cache->hasUpToDateCachedFile(missing));
}

}  // namespace
