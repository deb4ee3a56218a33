/*
 * Keeps a two-level dictionary, group number then asset ID, whose entries hold "version" and
 * "sent", and answers the sync processor's questions from it. The constructor loads it through
 * `readFile`, the queries read it through `entry` and `assets`, and each recorded change goes
 * through `record` and then rewrites the whole file. `mutex_` guards the dictionary, the extra IDs
 * and the error text. `entry`, `record` and `readFile` do not lock, so callers other than the
 * constructor must already hold it, while `assets` locks for itself and must be called without it.
 */
#include "Annotations/AEAnnotationCloudSyncState.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "System/FileCalls.h"
#include "Utilities/QVLogger.h"

namespace {

// Group 0 selects the global types and any other number the user types. The same number also picks
// the key prefix and the key in the saved dictionary, so renumbering groups would detach existing
// files from their entries.
std::vector<int64_t> typesOf(size_t group) {
    return group == 0 ? AEAnnotation::globalAnnotationTypeValues() : AEAnnotation::userAnnotationTypeValues();
}

}  // namespace

AEAnnotationCloudSyncState::AEAnnotationCloudSyncState(std::string path, std::shared_ptr<AEAnnotationProvider> provider)
    : path_(std::move(path)), provider_(std::move(provider)) {
    // An engaged result may still hold a null value, meaning there is nothing to keep; only
    // nullopt sets `unread_`. No lock is needed while no other thread can have the object.
    if (auto held = readFile()) {
        state_ = std::move(*held);
    } else {
        unread_ = true;
        QV_LOG("The annotation sync state %@ could not be read (%@); it is kept as it is and not written until it can be read",
               path_, saveError_);
    }
}

std::optional<Value> AEAnnotationCloudSyncState::readFile() {
    // A missing or damaged file starts the bookkeeping afresh: everything is read and sent again.
    NSError error;
    auto held = NSPropertyListSerialization::propertyListWithContentsOfFile(path_, nullptr, &error);
    if (held && held->isDictionary()) return held;
    // Null inside an engaged optional means "start empty, writing is allowed", unlike the nullopt
    // below, which forbids writing.
    if (!held && error.code == NSPropertyListSerialization::kFileReadNoSuchFileError) return Value();
    if (!held && error.code != NSPropertyListSerialization::kReadCorruptError && !NSData::isRefusal(error)) {
        // No descriptor left or an I/O error says nothing of what the file holds: writing what this
        // run learns over it would lose what earlier runs sent.
        saveError_ = "cannot read " + path_ + ": " + error.localizedDescription();
        return std::nullopt;
    }
    // Damaged (or no dictionary): kept aside for whoever wants to look at it, beside any copy kept
    // earlier, and said; the next save writes the bookkeeping afresh in its place.
    const std::string why = held ? std::string("it holds no dictionary") : error.localizedDescription();
    // The reason text is built before this call, so that nothing comes between the move and the
    // look at errno.
    const auto aside = FileCalls::moveAside(path_, path_ + ".corrupt");
    // A failed move because the file has vanished meanwhile leaves nothing to protect, so it
    // counts as no file. Any other failure returns nullopt, since the next save would overwrite
    // the damaged copy.
    if (!aside && !FileCalls::isAbsence(errno)) {
        saveError_ = "cannot read " + path_ + " (" + why + ") nor move it aside: " + std::strerror(errno);
        return std::nullopt;
    }
    if (aside) QV_LOG("The annotation sync state %@ is damaged (%@); moved to %@, every book is sent again", path_, why, *aside);
    return Value();
}

void AEAnnotationCloudSyncState::setExtraAssetIDs(std::set<std::string> assets) {
    // Replaces the earlier set instead of adding to it.
    std::lock_guard lock(mutex_);
    extraAssetIDs_ = std::move(assets);
}

std::string AEAnnotationCloudSyncState::processor_keyPrefixForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t group) {
    return group == 0 ? AEAnnotationCloudSyndNode_GlobalAnnotationsPrefix : AEAnnotationCloudSyndNode_UserAnnotationsPrefix;
}

std::vector<int64_t> AEAnnotationCloudSyncState::processor_annotationTypesForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t group) {
    return typesOf(group);
}

Value AEAnnotationCloudSyncState::entry(size_t group, const std::string& assetID) const {
    // Group keys are decimal text, because property-list dictionaries take string keys.
    return state_[std::to_string(group)][assetID];
}

std::set<std::string> AEAnnotationCloudSyncState::assets(size_t group, std::string* readError) {
    std::set<std::string> out;
    // Cleared first, so that an error left from an earlier call is not taken for one of this
    // fetch.
    if (readError) readError->clear();
    if (provider_) {
        auto context = provider_->newManagedObjectContext();
        Value::Array types;
        for (auto t : typesOf(group)) types.emplace_back(t);
        // The store is queried before the lock is taken, so a slow fetch does not hold up other
        // callers. If it gives no rows, the assets known from the file and the extra ones are
        // still returned, so a caller has to look at `readError` to tell a partial list from a
        // full one.
        if (auto rows = AEAnnotation::dictionaryResultsForAssetsWithPredicate_properties_inManagedObjectContext(
                NSPredicate::predicateWithFormat("annotationType IN %@", {Value(std::move(types))}), {Value("annotationAssetID")}, context,
                readError))
            for (const auto& row : *rows)
                if (const auto a = row["annotationAssetID"].asString()) out.emplace(*a);
    }
    std::lock_guard lock(mutex_);
    if (const auto* known = state_[std::to_string(group)].asDictionary())
        for (const auto& [asset, value] : *known) out.insert(asset);
    out.insert(extraAssetIDs_.begin(), extraAssetIDs_.end());
    return out;
}

std::vector<std::string> AEAnnotationCloudSyncState::processor_assetIDsForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t group,
                                                                                  std::string* readError) {
    auto all = assets(group, readError);
    // Coming from a set, the list is sorted and has no duplicates, even for an asset found in
    // several sources.
    return {all.begin(), all.end()};
}

std::map<std::string, std::optional<NSDate>> AEAnnotationCloudSyncState::processor_maxModificationDatesDictionaryForKeyGroup(
    AEAnnotationCloudSyncProcessor&, size_t group, std::string* readError) {
    std::map<std::string, std::optional<NSDate>> out;
    for (const auto& asset : assets(group, readError)) {
        // Locked per asset and only after `assets` has returned: that method takes the same
        // non-recursive mutex, so holding it around the call would deadlock.
        std::lock_guard lock(mutex_);
        const Value sent = entry(group, asset)["sent"];
        // An asset with no recorded date stays in the map with nullopt. One known only from the
        // extra IDs, for instance, appears as a key without a date instead of being dropped.
        out[asset] = sent.isNumber() ? std::optional<NSDate>(NSDate::dateWithTimeIntervalSinceReferenceDate(sent.doubleValue())) : std::nullopt;
    }
    return out;
}

std::optional<std::string> AEAnnotationCloudSyncState::processor_versionForAssetID_inKeyGroup(AEAnnotationCloudSyncProcessor&,
                                                                                              const std::string& assetID, size_t group) {
    std::lock_guard lock(mutex_);
    const Value version = entry(group, assetID)["version"];
    if (const auto v = version.asString()) return std::string(*v);
    return std::nullopt;
}

void AEAnnotationCloudSyncState::processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(AEAnnotationCloudSyncProcessor&,
                                                                                               const std::optional<std::string>& version,
                                                                                               const std::optional<NSDate>& date,
                                                                                               const std::string& assetID, size_t group) {
    std::lock_guard lock(mutex_);
    // Recorded in memory even when the file cannot be written, so later queries in this run see it
    // and the next successful write includes it.
    record(state_, version, date, assetID, group);
    if (unread_) {
        // Read again: once the file can be read, what this run recorded goes over what it holds.
        unreadChanges_.push_back({version, date, assetID, group});
        auto held = readFile();
        if (!held) {
            QV_LOG("The annotation sync state %@ is still unreadable; what this run sent is not kept", path_);
            return;
        }
        // Replayed in the order made, so the later of two changes to one asset wins. The result
        // replaces `state_` without loss, as everything recorded since the failed load is in this
        // queue.
        for (const auto& change : unreadChanges_) record(*held, change.version, change.date, change.assetID, change.group);
        unreadChanges_.clear();
        state_ = std::move(*held);
        unread_ = false;
    }
    // A folder that could not be made is said by the write.
    NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
        std::filesystem::path(path_).parent_path().string(), true, {}, nullptr);
    NSError error;
    if (NSPropertyListSerialization::writePropertyList_toFile_format_error(state_, path_, NSPropertyListBinaryFormat_v1_0, &error)) {
        // Only a successful write clears the reason, including one left by a failed read.
        saveError_.clear();
        return;
    }
    saveError_ = "cannot write " + path_ + ": " + error.localizedDescription();
    QV_LOG("Could not keep the annotation sync state in %@: %@", path_, error.localizedDescription());
}

void AEAnnotationCloudSyncState::record(Value& state, const std::optional<std::string>& version, const std::optional<NSDate>& date,
                                        const std::string& assetID, size_t group) {
    // Works from the inside out: entry, then group, then root, each made a dictionary if it is not
    // one yet. On a null root, group 1, asset "A", version "v2" and no date give {"1": {"A":
    // {"version": "v2"}}}.
    Value entryRecord = state[std::to_string(group)][assetID];
    if (!entryRecord.isDictionary()) entryRecord = Value(Value::Dictionary());
    // An absent version or date leaves the stored one as it was; it does not erase it.
    if (version) entryRecord.set("version", *version);
    if (date) entryRecord.set("sent", date->timeIntervalSinceReferenceDate());
    Value groupState = state[std::to_string(group)];
    if (!groupState.isDictionary()) groupState = Value(Value::Dictionary());
    groupState.set(assetID, entryRecord);
    if (!state.isDictionary()) state = Value(Value::Dictionary());
    state.set(std::to_string(group), groupState);
}

std::optional<std::string> AEAnnotationCloudSyncState::unsavedReason() {
    // Locked because a recording on another thread may be rewriting the text; the caller gets its
    // own copy.
    std::lock_guard lock(mutex_);
    if (saveError_.empty()) return std::nullopt;
    return saveError_;
}
