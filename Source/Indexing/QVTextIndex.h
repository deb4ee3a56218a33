#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSCoder.h"
#include "Foundation/NSObject.h"

class QVLibraryFragmentFilter;

// A full-text prefilter: which of many text units (under identifiers) may contain a query, without
// keeping the texts. The answer holds every unit whose indexed text contains the query in a form
// the case rule tries (and maybe others).
//
// Case rules: 0 indexes and queries text as it is; 1 indexes and queries it in lower case; any other
// value indexes it as it is and tries the query in lower case, upper case, capitalized and as it is.
// Newlines in indexed text count as spaces. Texts use windows of 4 UTF-16 units, so a query shorter
// than 4 units matches every unit.
//
// Indexing, queries and background blocks are serialized on the index's lock; background indexing
// runs on the default-priority global queue and closeIndex() waits for it. An index destroyed while
// background blocks wait drops them. Indexes are owned by a shared_ptr (initWithCaseRule).
class QVTextIndex : public NSObject, public NSCoding {
public:
    explicit QVTextIndex(int32_t caseRule);
    static std::shared_ptr<QVTextIndex> initWithCaseRule(int32_t caseRule) { return std::make_shared<QVTextIndex>(caseRule); }
    ~QVTextIndex() override;

    int32_t caseRule() const { return caseRule_; }

    void indexTextUnit_withIdentifier_indexSynchronously(std::string text, std::string identifier, bool synchronously);
    void indexTextUnit_withIdentifier(std::string text, std::string identifier) {
        indexTextUnit_withIdentifier_indexSynchronously(std::move(text), std::move(identifier), false);
    }

    bool containsTextUnitWithIdentifier(const std::string& identifier) const;
    size_t textUnitCount() const;
    std::vector<std::string> allIdentifiers() const;
    bool isEmpty() const { return textUnitCount() == 0; }
    std::set<std::string> candidateIdentifiersForStringQuery(std::string_view query) const;

    // Waits until every background indexing block submitted so far has run.
    void closeIndex();

    // The process-wide registry of named indexes, emptied on a memory warning.
    static std::shared_ptr<QVTextIndex> textIndexWithName(const std::string& name);
    // A null index or an empty name registers nothing (and writes a console line).
    static void addTextIndex_withName(const std::shared_ptr<QVTextIndex>& index, const std::string& name);
    static void removeTextIndexWithName(const std::string& name);

    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "QVTextIndex"; }
    // nil when the archive has no readable library.
    static std::shared_ptr<QVTextIndex> initWithCoder(NSCoder& coder);

private:
    QVTextIndex(int32_t caseRule, std::shared_ptr<QVLibraryFragmentFilter> library);
    void indexNow(const std::string& text, const std::string& identifier);

    const int32_t caseRule_;
    mutable std::recursive_mutex mutex_;  // the lock on the index
    std::shared_ptr<QVLibraryFragmentFilter> library_;
    std::mutex groupMutex_;  // guards the group only; never held while waiting
    dispatch_group_t indexingGroup_;
};
