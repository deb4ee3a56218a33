/*
 * Prepares texts and queries by one case rule and passes them to a library of Bloom filters, with
 * a lock around each use of that library. Indexing runs either in the caller or as a block on a
 * global queue, and those blocks join a dispatch group so that closing can wait for them. A
 * separate process-wide registry holds named indexes under its own lock. The case rule must treat
 * text and query alike, or a text that holds the query could be missed.
 */
#include "Indexing/QVTextIndex.h"

#include <map>

#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "Indexing/QVLibraryFragmentFilter.h"
#include "UIKit/UIApplication.h"
#include "Utilities/NSString+QVAdditions.h"

namespace {

// Runs at program start, so the unarchiver can make this class from its archived name.
const bool textIndexDecoderRegistered = [] {
    NSKeyedUnarchiver::setClass_forClassName([](NSCoder& coder) -> std::shared_ptr<NSObject> {
        return QVTextIndex::initWithCoder(coder);
    }, "QVTextIndex");
    return true;
}();

// Holds strong references: a registered index lives at least until it is replaced, removed or
// dropped on a memory warning.
struct IndexRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<QVTextIndex>> indexes;
};

// Made on the class's first use, with its memory-warning observer.
IndexRegistry& indexRegistry() {
    static IndexRegistry* shared = [] {
        // Not deleted anywhere, because the observer block below keeps this raw pointer for the
        // life of the process.
        auto* made = new IndexRegistry();
        NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
            UIApplicationDidReceiveMemoryWarningNotification, nullptr, nullptr, [made](const NSNotification&) {
                // Declared before the lock, since locals are destroyed in reverse order: the mutex
                // is released first, then the indexes.
                std::map<std::string, std::shared_ptr<QVTextIndex>> dropped;  // released outside the lock
                std::lock_guard lock(made->mutex);
                dropped.swap(made->indexes);
            });
        return made;
    }();
    return *shared;
}

// Load factor 1, one hash function, windows of 4 units. Only new indexes use this; a decoded
// library brings its own specification.
QVLibraryFragmentFilterSpecification defaultLibrarySpecification() { return {1.0f, 1, 4}; }

}  // namespace

QVTextIndex::QVTextIndex(int32_t caseRule)
    : QVTextIndex(caseRule, QVLibraryFragmentFilter::initWithFilterSpecification(defaultLibrarySpecification())) {}

QVTextIndex::QVTextIndex(int32_t caseRule, std::shared_ptr<QVLibraryFragmentFilter> library)
    : caseRule_(caseRule), library_(std::move(library)) {
    // Called for its side effect: the first index made installs the memory-warning observer, even
    // if no index is ever registered.
    indexRegistry();
}

QVTextIndex::~QVTextIndex() {
    // Blocks still waiting hold the index weakly and find it gone; one running holds it, so none runs now.
    std::lock_guard lock(groupMutex_);
    indexingGroup_ = nullptr;
}

void QVTextIndex::indexNow(const std::string& text, const std::string& identifier) {
    // The text is converted before the lock is taken, so queries wait only while the filter is
    // built and stored.
    std::string indexed = NSString_QVAdditions::stringByConvertingNewlineCharacterSetToSpace(text);
    // Must match the query side: under rule 1 both are in lower case, so "Apple" is indexed as
    // "apple".
    if (caseRule_ == 1) indexed = NSString::lowercaseString(indexed);
    std::lock_guard lock(mutex_);
    library_->addDocument_withIdentifier(indexed, identifier);
}

void QVTextIndex::indexTextUnit_withIdentifier_indexSynchronously(std::string text, std::string identifier,
                                                                  bool synchronously) {
    if (synchronously) {
        // Runs at once, without waiting for queued blocks. When several calls use one identifier,
        // the text whose block takes the lock last is the one kept.
        indexNow(text, identifier);
        return;
    }
    // Needs an index owned by a shared_ptr. The block gets a weak reference so that waiting work
    // does not keep the index alive.
    std::weak_ptr<QVTextIndex> weakSelf = std::static_pointer_cast<QVTextIndex>(shared_from_this());
    std::lock_guard lock(groupMutex_);
    // The lock covers both making the group and submitting to it, so a later closeIndex finds a
    // group that already counts this block.
    if (!indexingGroup_) indexingGroup_ = dispatch_group_create();
    dispatch_group_async(indexingGroup_, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                         [weakSelf, text = std::move(text), identifier = std::move(identifier)] {
                             if (auto self = weakSelf.lock()) self->indexNow(text, identifier);
                         });
}

void QVTextIndex::closeIndex() {
    dispatch_group_t group;
    {
        std::lock_guard lock(groupMutex_);
        group = indexingGroup_;
    }
    if (!group) return;
    // Waiting outside the group's lock: a block being submitted meanwhile cannot wait on this close.
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
    std::lock_guard lock(groupMutex_);
    // Another close may have cleared the group during the wait, and a later submission may have
    // made a new one. That one must stay for the next close.
    if (indexingGroup_ == group) indexingGroup_ = nullptr;
}

bool QVTextIndex::containsTextUnitWithIdentifier(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    return library_->containsDocumentWithIdentifier(identifier);
}

size_t QVTextIndex::textUnitCount() const {
    std::lock_guard lock(mutex_);
    return library_->documentCount();
}

std::vector<std::string> QVTextIndex::allIdentifiers() const {
    std::lock_guard lock(mutex_);
    return library_->allIdentifiers();
}

std::set<std::string> QVTextIndex::candidateIdentifiersForStringQuery(std::string_view query) const {
    std::vector<std::string> variants;
    if (caseRule_ == 0) {
        variants = {std::string(query)};
    } else if (caseRule_ == 1) {
        variants = {NSString::lowercaseString(query)};
    } else {
        // For "apple" this tries "apple", "APPLE", "Apple" and the query as typed. A text holding
        // only "aPPle" is not sure to be found by it.
        variants = {NSString::lowercaseString(query), NSString::uppercaseString(query), NSString::capitalizedString(query),
                    std::string(query)};
    }
    std::set<std::string> candidates;
    std::lock_guard lock(mutex_);
    // The lock spans all variants, so they see the same library. The set keeps an identifier once
    // even if several variants match.
    for (const auto& variant : variants) candidates.merge(library_->candidateIdentifiersForQuery(variant));
    return candidates;
}

std::shared_ptr<QVTextIndex> QVTextIndex::textIndexWithName(const std::string& name) {
    auto& shared = indexRegistry();
    std::lock_guard lock(shared.mutex);
    auto found = shared.indexes.find(name);
    return found == shared.indexes.end() ? nullptr : found->second;
}

void QVTextIndex::addTextIndex_withName(const std::shared_ptr<QVTextIndex>& index, const std::string& name) {
    if (!index || name.empty()) {
        NSLog("Warning : Missing parameters in %s (%@, %@)", "+[QVTextIndex addTextIndex:withName:]", index,
              name.empty() ? Value() : Value(name));
        return;
    }
    std::shared_ptr<QVTextIndex> replaced;  // released outside the lock
    auto& shared = indexRegistry();
    std::lock_guard lock(shared.mutex);
    auto& slot = shared.indexes[name];
    // The old index moves into a local declared before the lock, so if this was its last reference
    // its destructor runs after the unlock.
    replaced = std::exchange(slot, index);
}

void QVTextIndex::removeTextIndexWithName(const std::string& name) {
    // Outlives the lock below for the same reason as in addTextIndex.
    std::shared_ptr<QVTextIndex> removed;
    auto& shared = indexRegistry();
    std::lock_guard lock(shared.mutex);
    auto found = shared.indexes.find(name);
    if (found == shared.indexes.end()) return;
    removed = std::move(found->second);
    shared.indexes.erase(found);
}

void QVTextIndex::encodeWithCoder(NSCoder& coder) const {
    // Keeps background blocks from changing the library while it is being encoded.
    std::lock_guard lock(mutex_);
    coder.encodeInt32_forKey(caseRule_, "caseRule");
    coder.encodeObject_forKey(Value(library_), "library");
}

std::shared_ptr<QVTextIndex> QVTextIndex::initWithCoder(NSCoder& coder) {
    const auto caseRule = coder.decodeInt32ForKey("caseRule");
    auto library = coder.decodeObjectOfClass_forKey<QVLibraryFragmentFilter>("library");
    if (!library) return nullptr;
    // Uses plain new because make_shared cannot reach the private constructor.
    return std::shared_ptr<QVTextIndex>(new QVTextIndex(caseRule, std::move(library)));
}
