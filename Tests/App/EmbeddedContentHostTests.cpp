#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Program/EmbeddedContentHost.h"
#include "Support/EnvironmentGuard.h"
#include "Support/TemporaryDirectory.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The built-in host moves the application's caches into a folder of the run's own; GStreamer's
// registry stays in the user's caches, or every run's first trailer waits for a scan of every plugin.
TEST(EmbeddedContentHost, KeepsGStreamersRegistryInTheUsersCaches) {
    EnvironmentGuard guard({"XDG_CACHE_HOME", "GST_REGISTRY", "GST_REGISTRY_1_0"});
    TemporaryDirectory folder;
    const std::string userCaches = folder.pathFor("user-caches");
    ::setenv("XDG_CACHE_HOME", userCaches.c_str(), 1);
    ::unsetenv("GST_REGISTRY");
    ::unsetenv("GST_REGISTRY_1_0");
    std::string error;
    auto host = EmbeddedContentHost::start(&error);
    ASSERT_NE(host, nullptr) << error;
    EXPECT_NE(environment("XDG_CACHE_HOME"), userCaches) << "the run's caches are its own";
    const std::string registry = environment("GST_REGISTRY_1_0");
    EXPECT_EQ(registry.rfind(userCaches + "/gstreamer-1.0/registry.", 0), 0u) << registry;
    EXPECT_TRUE(registry.ends_with(".bin")) << registry;
    host.reset();

    // A registry the user names is kept, under either name.
    for (const char* name : {"GST_REGISTRY_1_0", "GST_REGISTRY"}) {
        SCOPED_TRACE(name);
        ::unsetenv("GST_REGISTRY_1_0");
        ::setenv(name, "/elsewhere/registry.bin", 1);
        EXPECT_EQ(EmbeddedContentHost::keepGStreamerRegistryIn(userCaches), "/elsewhere/registry.bin");
        EXPECT_EQ(environment("GST_REGISTRY_1_0"), std::string(name) == "GST_REGISTRY" ? "" : "/elsewhere/registry.bin");
        ::unsetenv(name);
    }
}

}  // namespace
