/*
 * Answers each helper request by asking the member plugins in order. Lookups stop at the first
 * usable answer, cache deletion and metadata writes go to all the helpers that can take them, and
 * a view controller is searched for one plugin at a time through callbacks.
 */
#include "Annotations/AEAggregationhelper.h"

#include "Dispatch/Dispatch.h"

// Makes every helper before the caller looks at the first, so later plugins do that work even when
// an earlier one answers. Null plugins and those without a helper for the URL are left out.
std::vector<std::shared_ptr<AEHelper>> AEAggregationhelper::helpers() const {
    std::vector<std::shared_ptr<AEHelper>> out;
    for (const auto& p : plugins_)
        if (auto h = p ? p->helperForURL_withOptions(url_, options_) : nullptr) out.push_back(std::move(h));
    return out;
}

std::shared_ptr<UIImage> AEAggregationhelper::helperCoverImage() {
    for (const auto& h : helpers())
        if (auto image = h->helperCoverImage()) return image;
    return nullptr;
}

Value AEAggregationhelper::helperMetadataForKey(const std::string& key) {
    for (const auto& h : helpers())
        if (Value v = h->helperMetadataForKey(key); !v.isNull()) return v;
    return Value();
}

void AEAggregationhelper::helperDeletePersistentCache() {
    for (const auto& h : helpers()) h->helperDeletePersistentCache();
}

void AEAggregationhelper::setMetadata_forKey(const Value& value, const std::string& key) {
    for (const auto& h : helpers())
        if (h->respondsToSetMetadata()) h->setMetadata_forKey(value, key);
}

std::optional<bool> AEAggregationhelper::acknowledgeAnnotationProvider_willMergeAnnotationsWithAssertVersionMismatch_assetID_assetURL(
    AEAnnotationProvider& provider, const std::optional<std::string>& version, const std::string& assetID, const std::string& url) {
    // Only an explicit false is a veto, and it ends the round; a helper with no answer counts as
    // consent.
    for (const auto& h : helpers())
        if (h->acknowledgeAnnotationProvider_willMergeAnnotationsWithAssertVersionMismatch_assetID_assetURL(provider, version, assetID, url) == false)
            return false;
    return true;
}

std::optional<std::shared_ptr<AEAnnotationProvider>> AEAggregationhelper::annotationProvider() {
    for (const auto& h : helpers())
        if (auto answer = h->annotationProvider(); answer && *answer) return answer;
    // An engaged optional around a null pointer: the question was answered, and there is no
    // provider.
    return std::shared_ptr<AEAnnotationProvider>();
}

void AEAggregationhelper::helperViewControllerWithCompletion(ViewControllerCompletion completion) {
    viewControllerFromPluginIndex_withCompletion(0, std::move(completion));
}

void AEAggregationhelper::viewControllerFromPluginIndex_withCompletion(size_t index, ViewControllerCompletion completion) {
    // Holds its own copy of the completion, since the original may be moved into the recursive
    // call below.
    auto deliver = [completion](std::shared_ptr<UIViewController> controller, std::optional<NSError> error) {
        if (!completion) return;
        dispatch_async(dispatch_get_main_queue(), [completion, controller, error] { completion(controller, error); });
    };
    if (index >= plugins_.size()) {
        deliver(nullptr, NSError::errorWithDomain(AssetEngineErrorDomain, AssetEngineErrorNoPlugin));
        return;
    }
    auto helper = plugins_[index] ? plugins_[index]->helperForURL_withOptions(url_, options_) : nullptr;
    if (!helper) {
        if (index + 1 < plugins_.size()) viewControllerFromPluginIndex_withCompletion(index + 1, std::move(completion));
        else deliver(nullptr, NSError::errorWithDomain(AssetEngineErrorDomain, AssetEngineErrorNoViewController));
        return;
    }
    // Keeps this helper alive until the member answers, as the callback needs plugins_ to go on.
    auto self = std::static_pointer_cast<AEAggregationhelper>(shared_from_this());
    helper->helperViewControllerWithCompletion([self, index, completion, deliver](std::shared_ptr<UIViewController> controller,
                                                                                  std::optional<NSError> error) {
        if (controller) {
            deliver(controller, std::nullopt);
            return;
        }
        // Only "no view controller" moves on. With three plugins, that error from index 0 leads to
        // index 1, but a different error from index 1 is delivered without asking index 2.
        if (error && error->domain == AssetEngineErrorDomain && error->code == AssetEngineErrorNoViewController &&
            index + 1 < self->plugins_.size()) {
            self->viewControllerFromPluginIndex_withCompletion(index + 1, completion);
            return;
        }
        deliver(nullptr, error);
    });
}
