#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Foundation/NSCoder.h"
#include "Foundation/NSObject.h"
#include "Indexing/QVBloomFilter.h"

struct QVDocumentFragmentFilterSpecification {
    QVBloomFilterSpecification bloomFilterSpecification;
    int32_t windowWidth = 4;  // UTF-16 code units
};

// The filter of one text: a Bloom filter of every window of `windowWidth` consecutive UTF-16 code
// units of it. A fragment can occur in the text only when all of its windows are in the filter.
// Archived with its 16-byte specification and its Bloom filter; an archive whose specification is
// short, whose window is not positive or whose filter is missing or not of characters decodes as nil.
class QVDocumentFragmentFilter : public NSObject, public NSCoding {
public:
    // A window that is not positive is a programmer error.
    QVDocumentFragmentFilter(std::string_view document, const QVDocumentFragmentFilterSpecification& specification);
    static std::shared_ptr<QVDocumentFragmentFilter> initWithDocument_filterSpecification(
        std::string_view document, const QVDocumentFragmentFilterSpecification& specification) {
        return std::make_shared<QVDocumentFragmentFilter>(document, specification);
    }

    // Yes for a fragment shorter than the window; otherwise no at the first window certainly absent.
    bool mightContainFragment(std::string_view fragment) const;

    const QVDocumentFragmentFilterSpecification& specification() const { return specification_; }
    const QVBloomFilter& filter() const { return *filter_; }
    int32_t indexSize() const { return filter_->indexSize(); }
    std::string usageDescription() const { return filter_->usageDescription(); }

    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "QVDocumentFragmentFilter"; }
    static std::shared_ptr<QVDocumentFragmentFilter> initWithCoder(NSCoder& coder);

private:
    QVDocumentFragmentFilter(const QVDocumentFragmentFilterSpecification& specification, std::shared_ptr<QVBloomFilter> filter)
        : specification_(specification), filter_(std::move(filter)) {}

    QVDocumentFragmentFilterSpecification specification_;
    std::shared_ptr<QVBloomFilter> filter_;
};
