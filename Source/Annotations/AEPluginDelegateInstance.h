/*
 * Declares a helper for one asset URL that leaves its answers to a delegate, and the interface
 * that delegate implements. Forwarded requests carry the helper itself, so one delegate can serve
 * several helpers and tell them apart. The helper doesn't keep its delegate alive, so some other
 * owner must do so for as long as real answers are wanted.
 */
#pragma once

#include <memory>
#include <string>

#include "Annotations/AEPlugin.h"

class AEPluginDelegateInstance;

// The object a delegate helper forwards to, with the helper and its URL.
class AEInstanceDelegate {
public:
    virtual ~AEInstanceDelegate() = default;
    virtual std::shared_ptr<UIImage> helper_coverImageForURL(AEPluginDelegateInstance& helper, const std::string& url) = 0;
    virtual Value helper_metadataForKey_forURL(AEPluginDelegateInstance& helper, const std::string& key, const std::string& url) = 0;
    virtual void helper_deletePersistentCacheForURL(AEPluginDelegateInstance& helper, const std::string& url) = 0;
    // No URL is passed here; an implementation that needs it can read helper.url().
    virtual void helper_viewControllerWithCompletion(AEPluginDelegateInstance& helper, AEHelper::ViewControllerCompletion completion) = 0;
    // Optional.
    virtual bool respondsToSetMetadata() const { return false; }
    // The helper calls this only when respondsToSetMetadata answers true, so a delegate that takes
    // metadata must override both.
    virtual void helper_setMetadata_forKey_forURL(AEPluginDelegateInstance&, const Value&, const std::string&, const std::string&) {}
    // The default nullopt reaches the helper's caller as a null provider.
    virtual std::optional<std::shared_ptr<AEAnnotationProvider>> helper_annotationProviderForURL(AEPluginDelegateInstance&,
                                                                                                 const std::string&) {
        return std::nullopt;
    }
};

// A helper that forwards every request to a delegate object (not retained).
class AEPluginDelegateInstance : public AEHelper {
public:
    // Both must be given (a programming error otherwise).
    AEPluginDelegateInstance(const std::shared_ptr<AEInstanceDelegate>& delegate, std::string url);
    const std::string& url() const { return url_; }

    std::shared_ptr<UIImage> helperCoverImage() override;
    void helperViewControllerWithCompletion(ViewControllerCompletion completion) override;
    Value helperMetadataForKey(const std::string& key) override;
    void helperDeletePersistentCache() override;
    bool respondsToSetMetadata() const override;
    void setMetadata_forKey(const Value& value, const std::string& key) override;
    std::optional<std::shared_ptr<AEAnnotationProvider>> annotationProvider() override;

private:
    // Weak, so a delegate that owns its helpers forms no reference cycle.
    std::weak_ptr<AEInstanceDelegate> delegate_;
    std::string url_;
};
