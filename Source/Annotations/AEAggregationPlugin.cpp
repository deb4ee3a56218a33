/*
 * Builds an aggregate for either a file extension or a URL scheme and answers on behalf of its
 * member plugins. Each factory sets one of the two optionals, so the other supported list comes
 * back empty.
 */
#include "Annotations/AEAggregationPlugin.h"

#include "Annotations/AEAggregationhelper.h"

std::shared_ptr<AEAggregationPlugin> AEAggregationPlugin::initWithFileExtension(const std::string& extension) {
    auto p = std::make_shared<AEAggregationPlugin>();
    p->extension_ = extension;
    return p;
}

std::shared_ptr<AEAggregationPlugin> AEAggregationPlugin::initWithUrlScheme(const std::string& scheme) {
    auto p = std::make_shared<AEAggregationPlugin>();
    p->scheme_ = scheme;
    return p;
}

std::vector<std::string> AEAggregationPlugin::supportedFileExtensions() {
    return extension_ ? std::vector<std::string>{*extension_} : std::vector<std::string>{};
}

std::vector<std::string> AEAggregationPlugin::supportedUrlSchemes() {
    return scheme_ ? std::vector<std::string>{*scheme_} : std::vector<std::string>{};
}

std::shared_ptr<AEHelper> AEAggregationPlugin::helperForURL_withOptions(const std::string& url, const Value& options) {
    // The helper takes its own copy of the member list, so plugins added later do not reach it.
    return std::make_shared<AEAggregationhelper>(plugins_, url, options);
}

std::optional<bool> AEAggregationPlugin::deleteAssetAtURL(const std::string& url) {
    // A member's empty answer compares unequal to true, so it passes the request on just as NO
    // does.
    for (const auto& p : plugins_)
        if (p->deleteAssetAtURL(url) == true) return true;
    return false;
}
