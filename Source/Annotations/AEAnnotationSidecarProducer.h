#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Annotations/AEAnnotationProvider.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// Writes the sidecar: a property-list file through which the store exchanges user annotations
// with the book application. Its root is a dictionary whose "Bookmark-Container-12202011" entry
// holds {"Generation": latest change in whole seconds since 1970, and the entries either under
// "Bookmarks" (legacy layout) or, with "Wrapper-Revision" V, under V}. Other root keys are kept.
// The file is rewritten only when the store changed since the last rewrite (the generation,
// remembered in the user defaults at sub-second resolution).
class AEAnnotationSidecarProducer : public NSObject {
public:
    // The file `name` in `directory` (the sidecar folder setting when none is given); an empty name
    // makes a producer without a file, which does nothing.
    explicit AEAnnotationSidecarProducer(const std::string& name, const std::optional<std::string>& directory = std::nullopt);
    ~AEAnnotationSidecarProducer() override;

    // The sidecar folder: MB_ANNOTATION_SIDECAR_DIR when set, else "Media/Books" in the
    // application's data folder (on a device this is the shared media folder's Books).
    static std::string defaultSidecarDirectory();
    static constexpr const char* legacyBookmarkKey() { return "Bookmarks"; }
    static constexpr const char* defaultBookmarkGenerationKey() { return "Generation"; }
    static constexpr const char* defaultWrapperRevisionKey() { return "Wrapper-Revision"; }
    static constexpr const char* defaultBookmarkContainerKey() { return "Bookmark-Container-12202011"; }
    // Files above this are refused unread.
    static constexpr uint64_t kMaximumFileSize = 64ull << 20;

    const std::optional<std::string>& filePath() const { return filePath_; }
    const std::optional<double>& generation() const { return generation_; }
    // Whether this object wrote to the user defaults (they are synchronized when it goes away).
    bool userDefaultsChanged() const { return userDefaultsChanged_; }

    std::string generationCacheKey() const;
    std::optional<double> cachedGeneration() const;
    void cacheGeneration();

    // Rewrites the file when the store changed; `completion` runs once in every case. A store that
    // could not be read is no store without annotations: the file is left as it is and writeFailure()
    // says why.
    void rewriteWithAnnotationProvider_completionBlock(const std::shared_ptr<AEAnnotationProvider>& provider,
                                                       const std::function<void()>& completion);
    // The user's annotations in their dictionary form; nullopt when the store could not be read, with
    // the reason in `readError` when given.
    std::optional<Value::Array> newBookmarkDictionarysArray_modern(const NSManagedObjectContextRef& context, bool modern,
                                                                   std::string* readError = nullptr) const;
    // The largest annotation version in the store (numeric comparison), nullopt when none has one or
    // when the store could not be read, which `readError` (when given) tells apart by the reason it receives.
    static std::optional<std::string> maxAnnotationVersionInMOC(const NSManagedObjectContextRef& context,
                                                                std::string* readError = nullptr);
    // Replaces the container in the file, keeping its other root keys; an atomic replacement. A file
    // that could not be read (no descriptor left, an I/O error) is left as it is, and the write fails.
    bool appendData(const Value::Dictionary& container);
    // Why the last write of the file failed (the file system's reason, or a store that could not be
    // opened or read); empty after one that succeeded.
    const std::optional<std::string>& writeFailure() const { return writeFailure_; }

protected:
    std::string fileName() const;
    // The file's root dictionary (logged when refused); nullopt when it is missing or refused (the reason in `refusal`).
    // `unreadable` tells a file whose look or read failed for a passing reason from one refused for what it holds.
    std::optional<Value::Dictionary> readRoot(bool logMissing, std::string* refusal = nullptr, bool* unreadable = nullptr) const;

    std::optional<std::string> filePath_;
    std::optional<double> generation_;
    std::optional<std::string> writeFailure_;
    bool userDefaultsChanged_ = false;
};
