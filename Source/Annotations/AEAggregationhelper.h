#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Annotations/AEPlugin.h"

// A helper over several plugins: each request makes each member's helper afresh, in order.
class AEAggregationhelper : public AEHelper {
public:
    AEAggregationhelper(std::vector<std::shared_ptr<AEPlugin>> plugins, std::string url, Value options)
        : plugins_(std::move(plugins)), url_(std::move(url)), options_(std::move(options)) {}

    std::shared_ptr<UIImage> helperCoverImage() override;
    // Plugin by plugin: a helper's 1005 error passes on to the next; the completion runs on the
    // main queue with the first view controller or the last error (1006 without plugins).
    void helperViewControllerWithCompletion(ViewControllerCompletion completion) override;
    Value helperMetadataForKey(const std::string& key) override;
    void helperDeletePersistentCache() override;
    bool respondsToSetMetadata() const override { return true; }
    void setMetadata_forKey(const Value& value, const std::string& key) override;
    std::optional<bool> acknowledgeAnnotationProvider_willMergeAnnotationsWithAssertVersionMismatch_assetID_assetURL(
        AEAnnotationProvider& provider, const std::optional<std::string>& version, const std::string& assetID,
        const std::string& url) override;
    std::optional<std::shared_ptr<AEAnnotationProvider>> annotationProvider() override;

private:
    void viewControllerFromPluginIndex_withCompletion(size_t index, ViewControllerCompletion completion);
    std::vector<std::shared_ptr<AEHelper>> helpers() const;

    std::vector<std::shared_ptr<AEPlugin>> plugins_;
    std::string url_;
    Value options_;
};
