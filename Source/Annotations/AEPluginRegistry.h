#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Annotations/AEPlugin.h"

// Finds the plugin of a file extension (lowercased), a URL scheme (as given) or an asset type.
// Several plugins registered for one extension or scheme are gathered into an aggregation plugin
// that asks them in registration order. Hosts register before use; no locking.
class AEPluginRegistry : public NSObject {
public:
    static std::shared_ptr<AEPluginRegistry> sharedInstance();

    void registerAssetEnginePlugin(const std::shared_ptr<AEPlugin>& plugin);
    void registerAssetEnginePlugin_forExtension(const std::shared_ptr<AEPlugin>& plugin, const std::string& extension);
    void unregisterAssetEnginePlugin(const std::shared_ptr<AEPlugin>&) {}

    std::shared_ptr<AEPlugin> pluginForExtension(const std::string& extension) const;
    std::shared_ptr<AEPlugin> pluginForURL(const std::string& url) const;
    std::shared_ptr<AEPlugin> pluginForAssetType(const std::string& assetType) const;

    // The registrations: lowercased file extension, URL scheme (as given) and asset type to plugin.
    const std::map<std::string, std::shared_ptr<AEPlugin>>& extensionPlugins() const { return extensionPlugins_; }
    const std::map<std::string, std::shared_ptr<AEPlugin>>& schemePlugins() const { return schemePlugins_; }
    const std::map<std::string, std::shared_ptr<AEPlugin>>& assetTypePlugins() const { return assetTypePlugins_; }

private:
    std::map<std::string, std::shared_ptr<AEPlugin>> extensionPlugins_, schemePlugins_, assetTypePlugins_;
};
