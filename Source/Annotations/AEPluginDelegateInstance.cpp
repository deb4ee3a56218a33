/*
 * Answers helper requests by passing them on, together with this object, to a delegate held
 * weakly. Each call locks the weak pointer first, which keeps the delegate alive until the call
 * returns. Once the delegate is gone, queries give a null, empty or false result.
 */
#include "Annotations/AEPluginDelegateInstance.h"

#include "Foundation/NSException.h"

AEPluginDelegateInstance::AEPluginDelegateInstance(const std::shared_ptr<AEInstanceDelegate>& delegate, std::string url)
    : delegate_(delegate), url_(std::move(url)) {
    NSParameterAssert(delegate && "delegate");
    NSParameterAssert(!url_.empty() && "url");
}

std::shared_ptr<UIImage> AEPluginDelegateInstance::helperCoverImage() {
    auto d = delegate_.lock();
    return d ? d->helper_coverImageForURL(*this, url_) : nullptr;
}

void AEPluginDelegateInstance::helperViewControllerWithCompletion(ViewControllerCompletion completion) {
    if (auto d = delegate_.lock()) d->helper_viewControllerWithCompletion(*this, std::move(completion));
}

Value AEPluginDelegateInstance::helperMetadataForKey(const std::string& key) {
    auto d = delegate_.lock();
    return d ? d->helper_metadataForKey_forURL(*this, key, url_) : Value();
}

void AEPluginDelegateInstance::helperDeletePersistentCache() {
    if (auto d = delegate_.lock()) d->helper_deletePersistentCacheForURL(*this, url_);
}

bool AEPluginDelegateInstance::respondsToSetMetadata() const {
    auto d = delegate_.lock();
    return d && d->respondsToSetMetadata();
}

void AEPluginDelegateInstance::setMetadata_forKey(const Value& value, const std::string& key) {
    // The delegate is asked again here, so a caller that skips respondsToSetMetadata still can't
    // reach one that declines.
    if (auto d = delegate_.lock(); d && d->respondsToSetMetadata()) d->helper_setMetadata_forKey_forURL(*this, value, key, url_);
}

std::optional<std::shared_ptr<AEAnnotationProvider>> AEPluginDelegateInstance::annotationProvider() {
    auto d = delegate_.lock();
    // This is a filled optional holding null, meaning answered with none. A delegate's own nullopt
    // becomes the same null below, so callers never see nullopt from this override.
    if (!d) return std::shared_ptr<AEAnnotationProvider>();
    return d->helper_annotationProviderForURL(*this, url_).value_or(nullptr);
}
