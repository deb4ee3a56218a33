/*
 * Merges the annotation entries of a sidecar file into an annotation store. The read checks the
 * file's timestamp, unwraps the container and leaves the entry list in bookmarks_, or a reason in
 * refusal_. The merge matches those entries with the store by uuid, inserts the unknown ones, then
 * updates the ones that are older locally, saving in batches. The first store failure is kept in
 * mergeFailure_, which stops the remaining work and keeps the timestamp and generation from being
 * cached.
 */
#include "Annotations/AEAnnotationSidecarConsumer.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "CoreData/NSFetchRequest.h"
#include "Foundation/NSUserDefaults.h"
#include "System/FileCalls.h"
#include "Utilities/NSError+CoreDataExtras.h"
#include "Utilities/QVLogger.h"

namespace {

// Applied entries per save, which bounds how many unsaved objects the context holds and how much a
// failed save loses.
constexpr size_t kSaveEvery = 50;

// Entry dates are compared as unsigned whole seconds, so local dates are cut the same way:
// 1700000000.9 gives 1700000000. Dates before 1970 give 0, since a negative double has no defined
// unsigned conversion.
uint64_t wholeSeconds(NSDate date) {
    const double s = std::trunc(date.timeIntervalSince1970());
    return s > 0 ? static_cast<uint64_t>(s) : 0;
}

}  // namespace

// Leaves timestamp_ in one of three states: a formatted time, the marker for a missing file, or
// empty when the time is unknown. Having no path counts as a missing file.
std::optional<std::string> AEAnnotationSidecarConsumer::fileTimestamp() {
    struct stat info {};
    if (!filePath_ || FileCalls::stat(*filePath_, &info) != 0) {
        // A look that failed (an I/O error) is no missing file: its time stays unknown, and the read says why.
        if (!filePath_ || FileCalls::isAbsence(errno)) timestamp_ = doesNotExistTimestamp();
        else timestamp_.reset();
        return timestamp_;
    }
    std::tm local{};
    const time_t seconds = info.st_mtime;
    if (!localtime_r(&seconds, &local)) {
        timestamp_.reset();
        return timestamp_;
    }
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%H:%M:%S;%Y-%m-%d", &local);
    timestamp_ = buffer;
    return timestamp_;
}

// Stores a real time only. For a missing file or an unknown time the cached key is removed, so an
// old value can't be taken for the current state.
void AEAnnotationSidecarConsumer::cacheTimestamp() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (timestamp_ && !timestamp_->empty() && *timestamp_ != doesNotExistTimestamp()) defaults->setObject_forKey(*timestamp_, timestampCacheKey());
    else defaults->removeObjectForKey(timestampCacheKey());
    userDefaultsChanged_ = true;
}

// Clears earlier results first, so an early return leaves bookmarks_ empty. A timestamp taken
// earlier is reused, and a missing file ends the read without a refusal.
void AEAnnotationSidecarConsumer::read() {
    generation_.reset();
    bookmarks_.clear();
    refusal_.reset();
    if (!timestamp_) fileTimestamp();
    if (timestamp_ == doesNotExistTimestamp()) return;
    const auto refuse = [&](const std::string& reason) {
        QV_LOG("Refusing sidecar %@: %@", *filePath_, reason);
        refusal_ = reason;
    };
    std::string refusal;
    auto root = readRoot(true, &refusal);
    if (!root) {
        if (!refusal.empty()) refusal_ = refusal;
        return;
    }
    const Value* containerValue = root->get(defaultBookmarkContainerKey());
    if (!containerValue) return refuse(std::string("it has no \"") + defaultBookmarkContainerKey() + "\" container");
    const auto* container = containerValue->asDictionary();
    if (!container) return refuse("its container is not a dictionary");
    if (const auto* g = container->get(defaultBookmarkGenerationKey()); g && g->isNumber()) generation_ = static_cast<double>(g->unsignedValue());
    const Value* entries = nullptr;
    // The revision's text is itself the key of the entries: with revision "X" the list is at
    // container["X"]. Equal and older revisions are accepted, newer ones refused, and without a
    // revision the list is looked up at the legacy key.
    if (const auto* revision = container->get(defaultWrapperRevisionKey())) {
        const auto text = revision->asString();
        if (!text) return refuse("its wrapper revision is not text");
        if (AEAnnotation::compareVersions(kAEAnnotationVersion_Current, *text) < 0) {
            QV_LOG("Can't consume sidecar. Wrapper-Revision too high. Wrapper-Revision {%@} Annotation-Current {%@}", *text,
                   kAEAnnotationVersion_Current);
            refusal_ = "its wrapper revision " + std::string(*text) + " is newer than this program's " + kAEAnnotationVersion_Current;
            return;
        }
        entries = container->get(*text);
    } else {
        entries = container->get(legacyBookmarkKey());
    }
    // Missing entries count as an empty sidecar, not as a refusal.
    if (!entries) return;
    if (const auto* list = entries->asArray()) {
        bookmarks_ = *list;
        return;
    }
    refuse("its entries are not a list");
}

// Remembers yes answers for the current merge, which clears the set at its start, under the same
// key form as the provider's. A no, or a missing provider, is not remembered.
bool AEAnnotationSidecarConsumer::acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID_provider(
    const std::optional<std::string>& assetVersion, const std::string& assetID, const std::shared_ptr<AEAnnotationProvider>& provider) {
    std::string key = assetID;
    if (assetVersion) key += ":" + *assetVersion;
    if (acknowledgedMismatchingAssetIDs_.count(key)) return true;
    if (!provider || !provider->acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(assetVersion, assetID)) return false;
    acknowledgedMismatchingAssetIDs_.insert(key);
    return true;
}

// Gives one uuid per entry in the same order, with "" where an entry is no dictionary or has no
// uuid, so indexes keep matching the input list.
std::vector<std::string> AEAnnotationSidecarConsumer::annotationUuidsFromDictionaryRepresentations(const Value::Array& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        const auto* d = e.asDictionary();
        out.push_back(d ? AEAnnotation::annotationUuidFromDictionaryRepresentation(*d).value_or("") : std::string());
    }
    return out;
}

// Index i belongs to entry i, as in the uuid list; an entry that is no dictionary gives 0.
std::vector<uint64_t> AEAnnotationSidecarConsumer::modificationDatesFromDictionaryRepresentations(const Value::Array& entries) {
    std::vector<uint64_t> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        const auto* d = e.asDictionary();
        out.push_back(d ? AEAnnotation::lastModificationFromDictionaryRepresentation(*d) : 0);
    }
    return out;
}

// Works in a fixed order: read, match by uuid, insert, update, cache. Returns the number of
// entries applied, counted before their batch is saved, so after a failure it can be higher than
// what was stored. The completion runs before the return, on the calling thread, also after a
// failure.
size_t AEAnnotationSidecarConsumer::mergeIntoAnnotationProvider_completionBlock(const std::shared_ptr<AEAnnotationProvider>& provider,
                                                                                const std::function<void()>& completion) {
    generation_.reset();
    bookmarks_.clear();
    acknowledgedMismatchingAssetIDs_.clear();
    mergeFailure_.reset();
    size_t applied = 0;
    // A failed save or read of the store: the rest is not merged, and the file counts as not read.
    const auto fail = [this](const std::string& what, const NSError& error) {
        mergeFailure_ = what + ": " + error.localizedDescription();
        QV_LOG("Sidecar merge stopped: %@", *mergeFailure_);
    };
    // After the first failure this does nothing, so later calls can neither retry nor overwrite
    // the recorded reason.
    const auto save = [&](const NSManagedObjectContextRef& context) {
        if (mergeFailure_) return false;
        if (NSError error; !provider->saveManagedObjectContext(context, &error)) fail("the store could not be saved", error);
        return !mergeFailure_;
    };
    if (provider) {
        read();
        auto context = bookmarks_.empty() ? nullptr : provider->newManagedObjectContext();
        if (!bookmarks_.empty() && !context) mergeFailure_ = "the store could not be opened";
        if (context) {
            // The usable entries by uuid (the first of equal uuids wins).
            std::map<std::string, const Value::Dictionary*> entries;
            // The map above points into bookmarks_, which must stay unchanged until the merge is
            // done. This list keeps the file's order.
            std::vector<std::string> uuids;
            for (const auto& e : bookmarks_) {
                const auto* d = e.asDictionary();
                if (!d) {
                    QV_LOG("Skipping a sidecar entry that is not a dictionary");
                    continue;
                }
                const auto uuid = AEAnnotation::annotationUuidFromDictionaryRepresentation(*d);
                const auto asset = AEAnnotation::annotationAssetIDFromDictionaryRepresentation(*d);
                const int64_t type = AEAnnotation::annotationTypeFromDictionaryRepresentation(*d);
                if (!uuid || uuid->empty() || !asset || asset->empty()) {
                    QV_LOG("Skipping a sidecar entry without a uuid or an asset");
                    continue;
                }
                if (type == AEAnnotationTypeGlobal) {
                    QV_LOG("Skipping a sidecar entry that is not a user annotation (asset %@)", *asset);
                    continue;
                }
                if (entries.emplace(*uuid, d).second) uuids.push_back(*uuid);
            }

            // Copies of the few stored fields that decide between insert, update and skip, kept
            // apart from the context.
            struct Local {
                std::optional<NSDate> modified;
                bool deleted = false;
                std::optional<std::string> asset;
                int64_t type = 0;
            };
            std::map<std::string, Local> locals;
            {
                Value::Array list;
                list.reserve(uuids.size());
                for (const auto& u : uuids) list.emplace_back(u);
                NSFetchRequest request(kAEAnnotationEntityName);
                request.setPredicate(NSPredicate::predicateWithFormat("%K IN %@", {"annotationUuid", Value(std::move(list))}));
                request.setResultType(NSDictionaryResultType);
                request.setPropertiesToFetch({Value("annotationModificationDate"), Value("annotationDeleted"), Value("annotationUuid"),
                                              Value("annotationAssetID"), Value("annotationType")});
                NSError error;
                if (auto rows = context->executeFetchRequestResults_error(request, &error)) {
                    for (const auto& row : *rows) {
                        const auto uuid = row["annotationUuid"].asString();
                        if (!uuid) continue;
                        Local l;
                        if (const auto* d = row["annotationModificationDate"].asDate()) l.modified = *d;
                        l.deleted = row["annotationDeleted"].boolValue();
                        if (const auto a = row["annotationAssetID"].asString()) l.asset = *a;
                        l.type = row["annotationType"].integerValue();
                        locals[std::string(*uuid)] = l;
                    }
                } else {
                    // Without the local copies every entry would read as new: none is merged.
                    NSError_CoreDataExtras::logRecursively(error);
                    fail("the store could not be read", error);
                }
            }

            std::vector<std::string> inserts, updates;
            std::set<std::pair<std::string, std::string>> mismatches;
            for (const auto& uuid : uuids) {
                const auto& d = *entries[uuid];
                auto it = locals.find(uuid);
                if (it == locals.end()) {
                    inserts.push_back(uuid);
                    continue;
                }
                const Local& l = it->second;
                if (l.deleted) continue;  // the sidecar never revives a deleted annotation
                const auto asset = AEAnnotation::annotationAssetIDFromDictionaryRepresentation(d);
                if (l.asset != asset || l.type == AEAnnotationTypeGlobal) {
                    QV_LOG("Skipping a sidecar entry whose uuid belongs to another asset's annotation (%@)", asset.value_or(""));
                    continue;
                }
                // An update needs a strictly newer entry: with 1700000000.9 stored locally, an
                // entry at 1700000000 is skipped and one at 1700000001 is applied. A local copy
                // without a date is updated regardless.
                if (!l.modified || wholeSeconds(*l.modified) < AEAnnotation::lastModificationFromDictionaryRepresentation(d)) {
                    updates.push_back(uuid);
                    if (const auto* version = d.get(kAEAnnotationAssetVersionKey); version && version->isString())
                        mismatches.emplace(*asset, *version->asString());
                }
            }
            // After a failed read locals is empty and each entry has landed in inserts, so the
            // lists are emptied to avoid duplicating annotations the store already has.
            if (mergeFailure_) {
                inserts.clear();
                updates.clear();
                mismatches.clear();
            }
            // The answer affects the log and what is remembered; the updates go ahead either way.
            for (const auto& [asset, version] : mismatches)
                if (!acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID_provider(version, asset, provider))
                    QV_LOG("Merging sidecar annotations of asset %@ made on version %@ although the mismatch was not accepted", asset, version);

            size_t pending = 0;
            auto counted = [&] {
                // With 120 entries this saves at 50 and 100; the save after the loop takes the
                // last 20.
                if (++pending % kSaveEvery == 0) save(context);
            };
            for (const auto& uuid : inserts) {
                if (mergeFailure_) break;
                auto annotation = std::dynamic_pointer_cast<AEAnnotation>(context->insertNewObjectForEntityForName(kAEAnnotationEntityName));
                if (!annotation) continue;
                annotation->deserializeFromDictionary_trustedSource(*entries[uuid], true);
                ++applied;
                counted();
            }
            if (context->hasChanges()) save(context);
            // Drops the inserted objects, and after a failed save the unsaved changes too, so the
            // update phase starts with an empty context.
            context->reset();
            if (!updates.empty() && !mergeFailure_) {
                Value::Array list;
                for (const auto& u : updates) list.emplace_back(u);
                std::string readError;
                auto objects = AEAnnotation::annotationsForPredicate_inManagedObjectContext(
                    NSPredicate::predicateWithFormat("%K IN %@", {"annotationUuid", Value(std::move(list))}), context, &readError);
                // An empty result alone could mean that nothing matched; readError tells a failed
                // read apart.
                if (!readError.empty()) mergeFailure_ = "the store could not be read: " + readError;
                pending = 0;
                for (const auto& annotation : objects) {
                    auto uuid = annotation->annotationUuid();
                    if (mergeFailure_) break;
                    // The store may have changed since the first fetch, so deletion is checked
                    // again. The count test must come before entries[*uuid], which would add a
                    // null pointer for an unknown uuid.
                    if (!uuid || !entries.count(*uuid) || annotation->annotationDeleted()) continue;
                    annotation->deserializeFromDictionary_trustedSource(*entries[*uuid], true);
                    ++applied;
                    counted();
                }
                if (context->hasChanges()) save(context);
                context->reset();
            }
            if (!mergeFailure_) cacheGeneration();
        }
    }
    // Runs also when there was nothing to merge or the file was refused; only a store failure
    // holds it back.
    if (!mergeFailure_) cacheTimestamp();
    bookmarks_.clear();
    if (completion) completion();
    return applied;
}
