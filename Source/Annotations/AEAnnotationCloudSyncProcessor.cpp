/*
 * Moves annotations between the local store and a keyed sync service. keysForTransaction names the
 * books to ask for or to send, dataForSetTransaction_key_version builds the value of one key, and
 * the merge method folds the server's answer into the store and reports the new version to the
 * data source. Sending relies on that order: setKeys notes the modification dates that the merge
 * step later hands back. Reads share one managed object context, which is reset between uses. A
 * failed read is kept apart from an empty result, so an unreadable book does not pass for one
 * without annotations.
 */
#include "Annotations/AEAnnotationCloudSyncProcessor.h"

#include <set>

#include "CloudSync/QVCloudSyncTransaction.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(AEAnnotationCloudSyncProcessor, NSObject);

namespace {

// Brings a version into the optional text form the data source takes. Null stays "no version"
// instead of becoming some text, and a value that is not a string is converted.
std::optional<std::string> versionText(const Value& version) {
    if (version.isNull()) return std::nullopt;
    if (const auto s = version.asString()) return std::string(*s);
    return version.stringValue();
}

}  // namespace

// Asks for the groups once and stores them in order, so a group's index is both its place in
// keyGroups_ and the number the data source knows it by. Without a data source there are no
// groups, and no key can be processed.
AEAnnotationCloudSyncProcessor::AEAnnotationCloudSyncProcessor(const std::shared_ptr<AEAnnotationCloudSyncProcessorDataSource>& dataSource)
    : dataSource_(dataSource) {
    if (!dataSource) return;
    const size_t count = dataSource->numberOfKeyGroupsForProcessor(*this);
    for (size_t i = 0; i < count; ++i)
        keyGroups_.push_back(std::make_shared<AEAnnotationCSKeyGroup>(dataSource->processor_keyPrefixForKeyGroup(*this, i),
                                                                      dataSource->processor_annotationTypesForKeyGroup(*this, i), i));
}

// The longest prefix wins because one may begin another: with "a." and "a.b.", the key "a.b.7"
// belongs to the second. An empty prefix is passed over, as it would match every key. Of two equal
// prefixes the earlier group is kept.
std::shared_ptr<AEAnnotationCSKeyGroup> AEAnnotationCloudSyncProcessor::groupForKey(const std::string& key) const {
    std::shared_ptr<AEAnnotationCSKeyGroup> best;
    for (const auto& g : keyGroups_)
        if (!g->keyPrefix.empty() && key.starts_with(g->keyPrefix) && (!best || g->keyPrefix.size() > best->keyPrefix.size())) best = g;
    return best;
}

bool AEAnnotationCloudSyncProcessor::canProcessKey(const std::string& key) const { return groupForKey(key) != nullptr; }

std::optional<std::string> AEAnnotationCloudSyncProcessor::keyForAssetID_inKeyGroup(const std::string& assetID, size_t group) const {
    if (group >= keyGroups_.size()) return std::nullopt;
    return QVCloudSyncNode::keyWithPrefix_assetID(keyGroups_[group]->keyPrefix, assetID);
}

std::optional<std::string> AEAnnotationCloudSyncProcessor::assetIDForKey_inKeyGroup(const std::string& key, size_t group) const {
    // Callers in this class pass the index of the group that groupForKey found for the same key,
    // so neither condition fails for them.
    if (group >= keyGroups_.size() || !key.starts_with(keyGroups_[group]->keyPrefix)) return std::nullopt;
    return QVCloudSyncNode::assetIDForKey_withPrefix(key, keyGroups_[group]->keyPrefix);
}

// Creates the context on first need and keeps it. Without a provider it stays null and the next
// call tries again. A provider set after the context exists does not replace it, so it should be
// set before syncing starts.
NSManagedObjectContextRef AEAnnotationCloudSyncProcessor::context() {
    if (!moc_ && provider_) {
        moc_ = provider_->newManagedObjectContext();
        // When a save conflicts with the store, the properties changed in this context win, and
        // the others are taken from the store.
        if (moc_) moc_->setMergePolicy(NSMergeByPropertyObjectTrumpMergePolicyType);
    }
    return moc_;
}

std::optional<std::string> AEAnnotationCloudSyncProcessor::versionForGetTransaction_key(const std::shared_ptr<QVCloudSyncTransaction>&,
                                                                                        const std::string& key) {
    auto group = groupForKey(key);
    auto dataSource = dataSource_.lock();
    if (!group || !dataSource) return std::nullopt;
    return dataSource->processor_versionForAssetID_inKeyGroup(*this, *assetIDForKey_inKeyGroup(key, group->index), group->index);
}

// Collects the keys of the groups the data source wants fetched. One group that cannot be read
// discards the keys of the earlier ones too, since a partial list would look complete.
std::vector<std::string> AEAnnotationCloudSyncProcessor::getKeys(const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    std::vector<std::string> keys;
    auto dataSource = dataSource_.lock();
    if (!dataSource) return keys;
    for (const auto& g : keyGroups_) {
        if (!dataSource->processor_shouldGetKeysForKeyGroup(*this, g->index)) continue;
        std::string readError;
        const auto assets = dataSource->processor_assetIDsForKeyGroup(*this, g->index, &readError);
        if (!readError.empty()) {
            noteReadFailure(transaction, "the books of the store (" + readError + ")");
            return {};
        }
        if (auto k = QVCloudSyncNode::keysWithPrefix_assetIDs(g->keyPrefix, assets)) keys.insert(keys.end(), k->begin(), k->end());
    }
    return keys;
}

// Takes mutex_, which is not recursive, so it must not be called with the lock held.
void AEAnnotationCloudSyncProcessor::noteReadFailure(const std::shared_ptr<QVCloudSyncTransaction>& transaction, const std::string& what) {
    QV_LOG("The annotations to sync could not be read (%@): nothing of this transaction is sent", what);
    std::lock_guard lock(mutex_);
    // Keeps the first reason given for a transaction. A failure in another transaction replaces
    // it. The pointer serves as an identity and is not dereferenced.
    if (unreadTransaction_ == transaction.get()) return;
    unreadTransaction_ = transaction.get();
    readFailure_ = what;
}

std::optional<std::string> AEAnnotationCloudSyncProcessor::localReadFailureForTransaction(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    std::lock_guard lock(mutex_);
    // The null check matters: with no failure noted, unreadTransaction_ is null as well and would
    // equal a null transaction.
    if (!transaction || unreadTransaction_ != transaction.get()) return std::nullopt;
    return readFailure_;
}

// Finds the books changed since they were last sent, by comparing the data source's dates with the
// newest annotation dates in the store. Keys and dates are gathered in locals, so a failed read in
// any group can drop them all and leave nothing half noted.
std::vector<std::string> AEAnnotationCloudSyncProcessor::setKeys(const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    std::vector<std::string> keys;
    std::map<std::pair<size_t, std::string>, NSDate> sent;
    auto dataSource = dataSource_.lock();
    auto moc = context();
    std::string readError;
    if (dataSource && moc) {
        for (const auto& g : keyGroups_) {
            const auto lastSent = dataSource->processor_maxModificationDatesDictionaryForKeyGroup(*this, g->index, &readError);
            if (!readError.empty()) {
                noteReadFailure(transaction, "the books of the store (" + readError + ")");
                keys.clear();
                sent.clear();
                break;
            }
            // A group without books needs no fetch.
            if (lastSent.empty()) continue;
            Value::Array types, assets;
            for (auto t : g->annotationTypes) types.emplace_back(t);
            for (const auto& [asset, date] : lastSent) assets.emplace_back(asset);
            auto latest = AEAnnotation::maxModificationDateForAssetsWithPredicate_inManagedObjectContext(
                NSPredicate::predicateWithFormat("%K IN %@ AND %K IN %@", {"annotationType", Value(std::move(types)), "annotationAssetID",
                                                                           Value(std::move(assets))}),
                moc, &readError);
            if (!latest) {
                // Without the dates, changed books would be taken for unchanged ones.
                noteReadFailure(transaction, "the latest changes of the books' annotations (" + readError + ")");
                keys.clear();
                sent.clear();
                break;
            }
            // Walks the data source's books, not the fetched ones, so a book that has no entry in
            // the result is still considered.
            for (const auto& [asset, date] : lastSent) {
                std::optional<NSDate> newest;
                if (auto it = latest->find(asset); it != latest->end()) newest = it->second;
                // A book never sent is always dirty. Otherwise it must hold something newer: last
                // sent at 10:00 and changed at 10:05 counts, while equal dates do not.
                const bool dirty = !date || (newest && *newest > *date);
                if (!dirty) continue;
                // A book that was never sent and has no annotation date gets a key but no entry
                // here, so the merge step finds no date for it.
                if (newest) sent[{g->index, asset}] = *newest;
                if (auto key = QVCloudSyncNode::keyWithPrefix_assetID(g->keyPrefix, asset)) keys.push_back(*key);
            }
        }
        // Also reached after a break. Forgets the fetched objects, so the next use reads the
        // store's current state.
        moc->reset();
    }
    // Locked only now because noteReadFailure takes the same mutex inside the loop. The map is
    // replaced as a whole, so no dates of an earlier transaction remain.
    std::lock_guard lock(mutex_);
    sentMaxModificationDates_ = std::move(sent);
    return keys;
}

std::optional<std::vector<std::string>> AEAnnotationCloudSyncProcessor::keysForTransaction(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    if (!transaction) return std::vector<std::string>();
    {
        // Each payload is made afresh, its keys first.
        std::lock_guard lock(mutex_);
        // Runs before any return below, so a transaction that is tried again does not inherit its
        // old failure, nor does a new one that happens to sit at the same address.
        if (unreadTransaction_ == transaction.get()) unreadTransaction_ = nullptr;
    }
    // Keys already present are used as they are. setKeys does not run then, and the noted dates
    // stay as they were.
    if (transaction->keys() && !transaction->keys()->empty()) return transaction->keys();
    if (transaction->type() == QVCloudSyncTransactionTypeGet) return getKeys(transaction);
    if (transaction->type() == QVCloudSyncTransactionTypeSet) return setKeys(transaction);
    return std::vector<std::string>();
}

// Builds the value of one key. Without a result nothing is sent for the key, and version is left
// untouched, as it is assigned only at the end. The caller can tell a failed read from a missing
// value through localReadFailureForTransaction.
std::optional<Value::Data> AEAnnotationCloudSyncProcessor::dataForSetTransaction_key_version(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction, const std::string& key, std::optional<std::string>& version) {
    auto group = groupForKey(key);
    auto dataSource = dataSource_.lock();
    auto moc = context();
    if (!group || !dataSource || !moc) return std::nullopt;
    const std::string asset = *assetIDForKey_inKeyGroup(key, group->index);
    const auto stored = dataSource->processor_versionForAssetID_inKeyGroup(*this, asset, group->index);
    AEAnnotationCloudSyncNode node;
    node.setKey(key);
    node.setTransaction(transaction);
    node.setVersion(stored ? Value(*stored) : Value());
    if (group->isGlobal()) {
        std::string readError;
        auto global = AEAnnotation::globalAnnotationForAssetID_inManagedObjectContext(asset, moc, &readError);
        if (!readError.empty()) noteReadFailure(transaction, "the reading location of " + asset + " (" + readError + ")");
        // A book without a reading location simply has no value. That alone is not noted as a
        // failure.
        if (!global) {
            moc->reset();
            return std::nullopt;
        }
        std::optional<std::string> revision;
        if (global->usesLegacySerializationMethod()) revision = kAEAnnotationVersion_1;
        // Comes after the legacy check so that the annotation's own version, if it has one, takes
        // precedence.
        if (auto v = global->annotationVersion()) revision = *v;
        node.setWrapperRevision(revision);
        Value::Dictionary record = global->dictionaryRepresentation();
        if (AEAnnotation::leaveOutTextThatCannotBeSent(record)) {
            // The uuid is copied before the reset, since the managed object must not be used
            // afterwards.
            const std::string uuid = global->annotationUuid().value_or("");
            moc->reset();
            std::lock_guard lock(mutex_);
            leftOut_.insert(uuid);
            return std::nullopt;
        }
        node.setDictionaryValue(record);
    } else {
        // Only the group's own types travel under its key: a receiver skips any other type.
        Value::Array types;
        for (auto t : group->annotationTypes) types.emplace_back(t);
        std::string readError;
        auto annotations = AEAnnotation::annotationsForPredicate_inManagedObjectContext(
            NSPredicate::predicateWithFormat("annotationAssetID == %@ AND annotationType IN %@", {asset, Value(std::move(types))}), moc,
            &readError);
        if (!readError.empty()) {
            // An empty list sent for the book would take its annotations off the server.
            noteReadFailure(transaction, "the annotations of " + asset + " (" + readError + ")");
            moc->reset();
            return std::nullopt;
        }
        std::optional<std::string> revision;
        if (!annotations.empty() && annotations.back()->usesLegacySerializationMethod()) revision = kAEAnnotationVersion_1;
        // Raises the revision to the highest version found among the annotations. The legacy
        // revision is just a starting value, so any stated version replaces it, and after that
        // only a higher one does.
        for (const auto& a : annotations)
            if (auto v = a->annotationVersion(); v && (!revision || revision == kAEAnnotationVersion_1 || AEAnnotation::compareVersions(*v, *revision) > 0))
                revision = *v;
        node.setWrapperRevision(revision);
        std::vector<std::string> leftOut;
        // Annotations whose text cannot be sent are left out and reported by uuid, and the others
        // still travel. The set keeps uuids across transactions and holds each once.
        node.setArrayValue(AEAnnotation::dictionaryRepresentationsForAnnotations(annotations, &leftOut));
        if (!leftOut.empty()) {
            std::lock_guard lock(mutex_);
            leftOut_.insert(leftOut.begin(), leftOut.end());
        }
    }
    moc->reset();
    // Hands back the version read at the start, the same one the node was given.
    version = stored;
    return node.value();
}

// Merges the server's answer, saves it, and only then records the version, so a version is not
// stored ahead of its data. The block, if given, is called once on each path, with whether the
// merge succeeded.
void AEAnnotationCloudSyncProcessor::transaction_mergeData_forKey_version_mismatch_finishedBlock(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction, const std::optional<Value::Data>& data, const std::string& key,
    const Value& version, bool mismatch, const FinishedBlock& finished) {
    AEAnnotationCloudSyncNode node;
    node.setKey(key);
    node.setVersion(version);
    node.setValue(data);
    node.setMismatch(mismatch);
    node.setTransaction(transaction);
    auto group = groupForKey(key);
    auto dataSource = dataSource_.lock();
    auto moc = context();
    bool result = false;
    // An answer without data skips the merge and leaves result false, but its version is still
    // recorded below.
    if (group && moc && node.hasData()) {
        const std::string asset = *assetIDForKey_inKeyGroup(key, group->index);
        Value::Array incoming;
        if (group->isGlobal()) {
            // The reading location arrives as a single dictionary. Wrapped in a list of one, it
            // goes through the same merge as the other groups.
            if (auto d = node.dictionaryValue()) incoming.emplace_back(std::move(*d));
        } else if (auto a = node.arrayValue()) {
            incoming = std::move(*a);
        }
        // A set, so the provider is asked once per version however many entries carry it. A
        // refusal is logged and does not stop the merge.
        std::set<std::string> versions;
        for (const auto& entry : incoming)
            if (const auto v = entry[kAEAnnotationAssetVersionKey].asString()) versions.emplace(*v);
        for (const auto& v : versions)
            if (provider_ && !provider_->acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(v, asset))
                QV_LOG("Merging synced annotations of asset %@ made on version %@ although the mismatch was not accepted", asset, v);
        std::string readError;
        result = AEAnnotation::mergeServerAnnotations_forAssetID_types_intoMoc(incoming, asset, group->annotationTypes, moc, &readError);
        if (!readError.empty()) {
            // Nothing merged: the book's version is not recorded, so the next sync takes it again.
            moc->reset();
            {
                std::lock_guard lock(mutex_);
                unmerged_.push_back("the annotations of " + asset + " (" + readError + ")");
            }
            if (finished) finished(false);
            return;
        }
        // Saved before the reset, which would throw unsaved changes away.
        if (moc->hasChanges() && provider_) provider_->saveManagedObjectContext(moc);
        moc->reset();
    }
    if (group && dataSource) {
        const std::string asset = *assetIDForKey_inKeyGroup(key, group->index);
        std::optional<NSDate> date;
        // The date noted by setKeys is passed on for set transactions alone. After a successful
        // merge on a mismatch it is withheld, because it describes the book before the server's
        // entries were merged in.
        if (transaction && transaction->type() == QVCloudSyncTransactionTypeSet && !(result && mismatch)) {
            std::lock_guard lock(mutex_);
            if (auto it = sentMaxModificationDates_.find({group->index, asset}); it != sentMaxModificationDates_.end()) date = it->second;
        }
        dataSource->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*this, versionText(node.version()), date, asset, group->index);
    }
    if (finished) finished(result);
}
