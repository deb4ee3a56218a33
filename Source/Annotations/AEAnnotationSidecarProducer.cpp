/*
 * Puts the store's user annotations into one dictionary of a property-list file, and does so only
 * when they changed since the last write. A rewrite takes the latest modification date from the
 * store and compares it with the one remembered in the user defaults under a key made from the
 * file name. If they differ it gathers the entries and passes a container to appendData, which
 * reads the file again through readRoot and swaps in that one key. The date is remembered only
 * after the write succeeded, and a failure on the way leaves its reason in writeFailure_.
 */
#include "Annotations/AEAnnotationSidecarProducer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSUserDefaults.h"
#include "Utilities/QVLogger.h"

AEAnnotationSidecarProducer::AEAnnotationSidecarProducer(const std::string& name, const std::optional<std::string>& directory) {
    // With an empty name filePath_ stays unset, and the methods that touch the disk test for that
    // first.
    if (!name.empty()) filePath_ = directory.value_or(defaultSidecarDirectory()) + "/" + name;
}

AEAnnotationSidecarProducer::~AEAnnotationSidecarProducer() {
    // One synchronize covers however many times cacheGeneration ran during the object's life.
    if (userDefaultsChanged_) NSUserDefaults::standardUserDefaults()->synchronize();
}

std::string AEAnnotationSidecarProducer::defaultSidecarDirectory() {
    // A variable that is set but empty counts as unset.
    if (const char* setting = std::getenv("MB_ANNOTATION_SIDECAR_DIR"); setting && *setting) return setting;
    // A documents folder of "/data/Documents" gives "/data/Media/Books".
    return std::filesystem::path(NSApplicationDirectories::documents()).parent_path().string() + "/Media/Books";
}

std::string AEAnnotationSidecarProducer::fileName() const {
    return filePath_ ? std::filesystem::path(*filePath_).filename().string() : std::string();
}

// For the path "/a/b/x.plist" the key is "x.plist-Generation"; the folder plays no part in it.
std::string AEAnnotationSidecarProducer::generationCacheKey() const { return fileName() + "-Generation"; }

std::optional<double> AEAnnotationSidecarProducer::cachedGeneration() const {
    Value v = NSUserDefaults::standardUserDefaults()->objectForKey(generationCacheKey());
    // A missing value and one that is not a number both read as nothing remembered, which makes
    // the next rewrite write the file.
    if (!v.isNumber()) return std::nullopt;
    return v.doubleValue();
}

void AEAnnotationSidecarProducer::cacheGeneration() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // A store without dated annotations has a latest date of 0, so the key is removed and the next
    // rewrite writes again instead of comparing with 0.
    if (generation_ && *generation_ > 0) defaults->setObject_forKey(Value(*generation_), generationCacheKey());
    else defaults->removeObjectForKey(generationCacheKey());
    userDefaultsChanged_ = true;
}

// The outcomes are told apart by the out parameters: a missing file sets neither, a refused one
// fills `refusal`, and a failed read fills `refusal` and sets `unreadable`. The checks go from the
// specific error codes to the general ones, so their order matters.
std::optional<Value::Dictionary> AEAnnotationSidecarProducer::readRoot(bool logMissing, std::string* refusal, bool* unreadable) const {
    if (unreadable) *unreadable = false;
    if (!filePath_) return std::nullopt;
    const auto refuse = [&](const std::string& reason) -> std::optional<Value::Dictionary> {
        QV_LOG("Refusing sidecar %@: %@", *filePath_, reason);
        if (refusal) *refusal = reason;
        return std::nullopt;
    };
    NSError error;
    auto root = NSPropertyListSerialization::propertyListWithContentsOfFile(*filePath_, nullptr, &error, kMaximumFileSize);
    if (!root && error.code == NSPropertyListSerialization::kFileReadNoSuchFileError) {
        if (logMissing) QV_LOG("No sidecar at %@", *filePath_);
        return std::nullopt;
    }
    // No regular file, or one over the limit: refused unread.
    if (!root && NSData::isRefusal(error)) return refuse(error.localizedDescription());
    if (!root && error.code != NSPropertyListSerialization::kReadCorruptError) {
        // A look or a read that failed (no descriptor left, an I/O error) says nothing of what the file holds.
        if (unreadable) *unreadable = true;
        return refuse("it could not be read: " + error.localizedDescription());
    }
    if (!root) {
        // The reader's own reason: a file of no property list at all, and a well-formed one past the
        // reader's limits, are different faults for whoever wrote the file.
        const auto why = error.userInfo["NSDebugDescription"].asString();
        return refuse("it cannot be read as a property list: " + (why ? std::string(*why) : error.localizedDescription()));
    }
    if (const auto* d = root->asDictionary()) return *d;
    return refuse("its root is not a dictionary");
}

// Both layouts take the same entries; the rewrite chooses the key they are stored under.
std::optional<Value::Array> AEAnnotationSidecarProducer::newBookmarkDictionarysArray_modern(const NSManagedObjectContextRef& context,
                                                                                          bool, std::string* readError) const {
    Value::Array types;
    for (auto t : AEAnnotation::userAnnotationTypeValues()) types.emplace_back(t);
    return AEAnnotation::modernDictionaryRepresentationForAnnotationsMatchingPredicate_inManagedObjectContext(
        NSPredicate::predicateWithFormat("%K IN %@", {"annotationType", Value(std::move(types))}), context, readError);
}

std::optional<std::string> AEAnnotationSidecarProducer::maxAnnotationVersionInMOC(const NSManagedObjectContextRef& context,
                                                                                std::string* readError) {
    auto rows = AEAnnotation::maxAnnotationVersionForAssetsWithPredicate_inManagedObjectContext(std::nullopt, context, readError);
    std::optional<std::string> best;
    if (!rows) return best;
    // Rows without a version string are passed over. The comparison goes through compareVersions
    // because plain string order would put "10" before "9".
    for (const auto& [asset, row] : *rows)
        if (const auto v = row[kAEAnnotationAnnotationVersionKey].asString(); v && (!best || AEAnnotation::compareVersions(*v, *best) > 0))
            best = *v;
    return best;
}

bool AEAnnotationSidecarProducer::appendData(const Value::Dictionary& container) {
    if (!filePath_) return false;
    // A file that could not be read keeps its other keys: it is not written over without them.
    std::string unread;
    bool unreadable = false;
    // A missing file and one refused for its content both start from an empty root, so the refused
    // one is replaced whole. Only a failed read stops the write.
    Value root = Value(readRoot(false, &unread, &unreadable).value_or(Value::Dictionary()));
    if (unreadable) {
        writeFailure_ = unread;
        QV_LOG("Could not write sidecar %@: %@", *filePath_, *writeFailure_);
        return false;
    }
    // The old container goes as a whole, so entries stored under another layout's key do not
    // linger beside the new ones.
    root.set(defaultBookmarkContainerKey(), Value(container));
    // The result is not looked at here: without the folder the write below fails and supplies the
    // reason.
    NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
        std::filesystem::path(*filePath_).parent_path().string(), true, Value(), nullptr);
    NSError error;
    if (!NSPropertyListSerialization::writePropertyList_toFile_format_error(root, *filePath_, NSPropertyListBinaryFormat_v1_0, &error)) {
        writeFailure_ = error.localizedDescription();
        QV_LOG("Could not write sidecar %@: %@", *filePath_, *writeFailure_);
        return false;
    }
    writeFailure_.reset();
    return true;
}

void AEAnnotationSidecarProducer::rewriteWithAnnotationProvider_completionBlock(const std::shared_ptr<AEAnnotationProvider>& provider,
                                                                                const std::function<void()>& completion) {
    // Without a provider or a file there is no context, and control drops straight to the
    // completion.
    auto context = provider && filePath_ ? provider->newManagedObjectContext() : nullptr;
    if (provider && filePath_ && !context) writeFailure_ = "the annotation store could not be opened";
    if (context) {
        // Stays empty when the store turns out unchanged, so generation() tells of this run and
        // not of an earlier one.
        generation_.reset();
        // The latest change of a user annotation, deleted ones included, to the microsecond: a
        // change in the same second as the last rewrite still counts.
        Value::Array types;
        for (auto t : AEAnnotation::userAnnotationTypeValues()) types.emplace_back(t);
        std::string readError;
        auto dates = AEAnnotation::maxModificationDateForAssetsWithPredicate_inManagedObjectContext(
            NSPredicate::predicateWithFormat("annotationType IN %@", {Value(std::move(types))}), context, &readError);
        double latest = 0;
        if (dates)
            for (const auto& [asset, date] : *dates) latest = std::max(latest, date.timeIntervalSince1970());
        const auto cached = cachedGeneration();
        const bool exists = NSFileManager::defaultManager()->fileExistsAtPath(*filePath_);
        std::optional<std::string> version;
        bool modern = false;
        std::optional<Value::Array> entries;
        // With 100.25 remembered and a latest date of 100.75 the file is rewritten, though both
        // are second 100. A file that has disappeared is rewritten whatever the dates say. Unread
        // dates also count as changed, which leads to the failure branch below since no entries
        // are gathered.
        const bool changed = !dates || !(cached && *cached >= latest && exists);
        if (changed && dates) {
            version = maxAnnotationVersionInMOC(context, &readError);
            // Only a version above kAEAnnotationVersion_2 selects the versioned layout; an equal
            // one, or none at all, keeps the legacy key.
            modern = version && AEAnnotation::compareVersions(*version, kAEAnnotationVersion_2) > 0;
            // A missing version may mean a failed read, so the error text is checked before going
            // on.
            if (readError.empty()) entries = newBookmarkDictionarysArray_modern(context, modern, &readError);
        }
        if (changed && !entries) {
            // Written from what could be read, the file would lose the annotations that could not.
            writeFailure_ = "the annotations could not be read from the store" + (readError.empty() ? "" : ": " + readError);
            QV_LOG("Could not write sidecar %@: %@", *filePath_, *writeFailure_);
        } else if (changed) {
            generation_ = latest;
            Value::Dictionary container;
            // The file carries whole seconds, 100 for 100.75, while cacheGeneration keeps the full
            // 100.75 for the comparison above.
            container.set(defaultBookmarkGenerationKey(), Value(static_cast<uint64_t>(std::max(0.0, std::trunc(latest)))));
            if (modern) {
                container.set(defaultWrapperRevisionKey(), *version);
                container.set(*version, Value(std::move(*entries)));
            } else {
                container.set(legacyBookmarkKey(), Value(std::move(*entries)));
            }
            // Remembering the date after a failed write would make the next rewrite take an old
            // file for a current one.
            if (appendData(container)) cacheGeneration();
        }
        context->reset();
    }
    if (completion) completion();
}
