#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Annotations/AEAnnotationSidecarProducer.h"

// Reads the sidecar and merges its newer entries into the store. The file is outside input: one
// that is too large, not a property list, or of the wrong shape is refused with a log line and
// nothing merged; an entry that is not a dictionary, is not a user annotation, has no asset ID, or
// would change the asset of the local annotation with its uuid is skipped with a log line. A
// deleted local annotation is never revived, and an entry no newer than the local copy is ignored.
class AEAnnotationSidecarConsumer : public AEAnnotationSidecarProducer {
public:
    using AEAnnotationSidecarProducer::AEAnnotationSidecarProducer;

    static constexpr const char* doesNotExistTimestamp() { return "DidNotExist"; }
    std::string timestampCacheKey() const { return fileName() + "-Timestamp"; }
    // "HH:mm:ss;yyyy-MM-dd" of the file's modification time, or "DidNotExist"; kept in timestamp().
    // Nothing when the file could not be looked at (an I/O error): it is not taken for a missing one.
    std::optional<std::string> fileTimestamp();
    const std::optional<std::string>& timestamp() const { return timestamp_; }
    bool isChangedTimestamp() const { return true; }
    bool isChangedGeneration() const { return true; }
    void cacheTimestamp();

    // Loads the generation and the entries; nothing when the file is missing, refused, lacks the
    // container or was written by a newer format.
    void read();
    const Value::Array& bookmarks() const { return bookmarks_; }
    // Why the last read refused the file (too large, not a property list, not a sidecar, of a newer
    // format, or it could not be read); nullopt when it was read or missing.
    const std::optional<std::string>& refusalReason() const { return refusal_; }

    // Why the last merge did not complete (the store could not be opened, read or saved): nothing of
    // the file is then taken as merged, and a later merge reads it again. nullopt when it completed.
    const std::optional<std::string>& mergeFailure() const { return mergeFailure_; }

    // Merges the file into the store; `completion` runs once in every case. Answers how many
    // entries were inserted or applied.
    size_t mergeIntoAnnotationProvider_completionBlock(const std::shared_ptr<AEAnnotationProvider>& provider,
                                                       const std::function<void()>& completion);
    bool acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID_provider(const std::optional<std::string>& assetVersion,
                                                                                const std::string& assetID,
                                                                                const std::shared_ptr<AEAnnotationProvider>& provider);

    // The mismatch keys the provider accepted during this consumer's life.
    const std::set<std::string>& acknowledgedMismatchingAssetIDs() const { return acknowledgedMismatchingAssetIDs_; }

    static std::vector<std::string> annotationUuidsFromDictionaryRepresentations(const Value::Array& entries);
    static std::vector<uint64_t> modificationDatesFromDictionaryRepresentations(const Value::Array& entries);

private:
    std::optional<std::string> timestamp_;
    std::optional<std::string> refusal_;
    std::optional<std::string> mergeFailure_;
    Value::Array bookmarks_;
    std::set<std::string> acknowledgedMismatchingAssetIDs_;
};
