#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSCoder.h"
#include "Foundation/NSObject.h"
#include "Indexing/QVDocumentFragmentFilter.h"

struct QVLibraryFragmentFilterSpecification {
    float loadFactor = 1;
    int32_t numberOfHashFunctions = 1;
    int32_t windowWidth = 4;
};

// The fragment filters of many texts, by identifier. No lock: used under its owner's.
// Archived with its 12-byte specification and its filters ("identifiedDocuements", the name the
// archives have always used); a filter that does not decode is left out.
class QVLibraryFragmentFilter : public NSObject, public NSCoding {
public:
    explicit QVLibraryFragmentFilter(const QVLibraryFragmentFilterSpecification& specification)
        : specification_(specification) {}
    static std::shared_ptr<QVLibraryFragmentFilter> initWithFilterSpecification(
        const QVLibraryFragmentFilterSpecification& specification) {
        return std::make_shared<QVLibraryFragmentFilter>(specification);
    }

    // A text of `length` code units gets a Bloom filter for `length` insertions.
    static QVDocumentFragmentFilterSpecification fragmentFilterSpecificationForDocumentLength_librarySpecification(
        int32_t length, const QVLibraryFragmentFilterSpecification& specification);

    // Builds the text's filter and keeps it under the identifier (replacing any earlier one).
    void addDocument_withIdentifier(std::string_view document, const std::string& identifier);
    void addFilter_withIdentifier(std::shared_ptr<QVDocumentFragmentFilter> filter, const std::string& identifier);

    bool containsDocumentWithIdentifier(const std::string& identifier) const;
    size_t documentCount() const { return documents_.size(); }
    std::vector<std::string> allIdentifiers() const;
    std::set<std::string> candidateIdentifiersForQuery(std::string_view query) const;

    const QVLibraryFragmentFilterSpecification& specification() const { return specification_; }

    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "QVLibraryFragmentFilter"; }
    // nil for a specification of fewer than 12 bytes, a window that is not positive, hashes outside 1 to 7
    // or a load factor outside (0, 64].
    static std::shared_ptr<QVLibraryFragmentFilter> initWithCoder(NSCoder& coder);

private:
    std::map<std::string, std::shared_ptr<QVDocumentFragmentFilter>> documents_;
    QVLibraryFragmentFilterSpecification specification_;
};
