/*
 * Keeps tables from file extensions, URL schemes and asset types to plugins, and finds the plugin
 * for a URL by extension first, then by scheme. When a further plugin claims a taken extension or
 * scheme, an aggregation plugin holds the entry for them all, whereas an asset type keeps just the
 * plugin registered last. Lookups give null when nothing matches.
 */
#include "Annotations/AEPluginRegistry.h"

#include <algorithm>
#include <cctype>

#include "Annotations/AEAggregationPlugin.h"
#include "Foundation/NSURL.h"

namespace {

std::string lowercased(std::string s) {
    // tolower is undefined for negative values other than EOF, so bytes above 127 must arrive as
    // unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::shared_ptr<AEPluginRegistry> AEPluginRegistry::sharedInstance() {
    // The pointer is allocated and never freed, so the registry is still there for code that runs
    // during static destruction.
    static const auto& shared = *new std::shared_ptr<AEPluginRegistry>(std::make_shared<AEPluginRegistry>());
    return shared;
}

void AEPluginRegistry::registerAssetEnginePlugin(const std::shared_ptr<AEPlugin>& plugin) {
    if (!plugin) return;
    // Asset types are recorded inside this call, so a plugin that lists no extensions gets no
    // asset type entry.
    for (const auto& extension : plugin->supportedFileExtensions()) registerAssetEnginePlugin_forExtension(plugin, extension);
    for (const auto& scheme : plugin->supportedUrlSchemes()) {
        auto it = schemePlugins_.find(scheme);
        if (it == schemePlugins_.end()) {
            schemePlugins_[scheme] = plugin;
        } else if (auto aggregation = std::dynamic_pointer_cast<AEAggregationPlugin>(it->second)) {
            // A third plugin for a scheme joins the existing aggregation instead of wrapping it in
            // another.
            aggregation->addPlugin(plugin);
        } else {
            auto made = AEAggregationPlugin::initWithUrlScheme(scheme);
            made->addPlugin(it->second);
            made->addPlugin(plugin);
            it->second = made;
        }
    }
}

void AEPluginRegistry::registerAssetEnginePlugin_forExtension(const std::shared_ptr<AEPlugin>& plugin, const std::string& extension) {
    if (!plugin) return;
    // A plugin for files must name its asset type: the type table is keyed by it.
    if (auto type = plugin->associatedAssetType()) assetTypePlugins_[*type] = plugin;
    // Lookups lower their key too, so TXT and txt share one entry.
    const std::string key = lowercased(extension);
    auto it = extensionPlugins_.find(key);
    if (it == extensionPlugins_.end()) {
        extensionPlugins_[key] = plugin;
        return;
    }
    auto made = AEAggregationPlugin::initWithFileExtension(key);
    made->addPlugin(it->second);
    made->addPlugin(plugin);
    it->second = made;
}

std::shared_ptr<AEPlugin> AEPluginRegistry::pluginForExtension(const std::string& extension) const {
    if (extensionPlugins_.empty() || extension.empty()) return nullptr;
    auto it = extensionPlugins_.find(lowercased(extension));
    return it == extensionPlugins_.end() ? nullptr : it->second;
}

std::shared_ptr<AEPlugin> AEPluginRegistry::pluginForURL(const std::string& url) const {
    auto parsed = NSURL::URLWithString(url);
    if (!parsed) return nullptr;
    // An extension match wins: the scheme table is consulted only when the path's extension is
    // missing or unregistered.
    if (auto plugin = pluginForExtension(parsed->pathExtension())) return plugin;
    auto scheme = parsed->scheme();
    if (schemePlugins_.empty() || !scheme || scheme->empty()) return nullptr;
    auto it = schemePlugins_.find(*scheme);
    return it == schemePlugins_.end() ? nullptr : it->second;
}

std::shared_ptr<AEPlugin> AEPluginRegistry::pluginForAssetType(const std::string& assetType) const {
    auto it = assetTypePlugins_.find(assetType);
    return it == assetTypePlugins_.end() ? nullptr : it->second;
}
