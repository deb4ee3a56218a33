/*
 * Lets a group of plugins stand behind the AEPlugin interface as if it were one. A factory fixes
 * the extension or scheme the group answers for, members are added afterwards, and their order
 * decides who is asked first. Helpers made from the group work over the members present at that
 * moment.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Annotations/AEPlugin.h"

// The plugins registered for one file extension or URL scheme, asked in registration order.
class AEAggregationPlugin : public AEPlugin {
public:
    static std::shared_ptr<AEAggregationPlugin> initWithFileExtension(const std::string& extension);
    static std::shared_ptr<AEAggregationPlugin> initWithUrlScheme(const std::string& scheme);
    void addPlugin(const std::shared_ptr<AEPlugin>& plugin) { plugins_.push_back(plugin); }
    const std::vector<std::shared_ptr<AEPlugin>>& plugins() const { return plugins_; }

    std::optional<std::string> associatedAssetType() override { return std::nullopt; }
    std::vector<std::string> supportedFileExtensions() override;
    std::vector<std::string> supportedUrlSchemes() override;
    std::shared_ptr<AEHelper> helperForURL_withOptions(const std::string& url, const Value& options) override;
    // Null whatever the members support: proofing is not passed on to them.
    std::shared_ptr<AEHelper> proofingHelperForMetadata(const Value&) override { return nullptr; }
    // The first member's YES; NO when none says YES.
    std::optional<bool> deleteAssetAtURL(const std::string& url) override;

private:
    std::optional<std::string> extension_, scheme_;
    std::vector<std::shared_ptr<AEPlugin>> plugins_;
};
