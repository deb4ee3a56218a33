/*
 * Tells whether a text fragment may occur in a document without keeping the document. Construction
 * adds every window of windowWidth UTF-16 units to a Bloom filter, and a query looks up each
 * window of the fragment in it. Both sides must use the same width and unit conversion, so the
 * width is archived beside the filter.
 */
#include "Indexing/QVDocumentFragmentFilter.h"

#include "Foundation/NSException.h"
#include "Foundation/NSKeyedUnarchiver.h"

namespace {

const bool documentFilterDecoderRegistered = [] {
    NSKeyedUnarchiver::setClass_forClassName([](NSCoder& coder) -> std::shared_ptr<NSObject> {
        return QVDocumentFragmentFilter::initWithCoder(coder);
    }, "QVDocumentFragmentFilter");
    return true;
}();

}  // namespace

QVDocumentFragmentFilter::QVDocumentFragmentFilter(std::string_view document,
                                                   const QVDocumentFragmentFilterSpecification& specification)
    : specification_(specification) {
    NSAssert(specification.windowWidth > 0, "windowWidth should be > 0.");
    filter_ = QVBloomFilter::initWithSpecification_hashProvider(specification.bloomFilterSpecification,
                                                                QVBloomFilterCharacterHashProvider());
    const int32_t width = specification.windowWidth;
    QVWithAccessToCharacters(document, [&](const char16_t* units, int32_t length) {
        // Windows overlap, one per starting unit: "abcde" at width 3 adds abc, bcd and cde. A
        // document shorter than the width adds nothing.
        for (int32_t start = 0; start + width <= length; ++start) filter_->addKey(QVCharacterRun{units + start, width});
    });
}

bool QVDocumentFragmentFilter::mightContainFragment(std::string_view fragment) const {
    const int32_t width = specification_.windowWidth;
    // Stays true for a fragment shorter than the window, which has nothing to look up. Windows are
    // tested separately: at width 2, "abc" is found in "abxbc".
    bool found = true;
    QVWithAccessToCharacters(fragment, [&](const char16_t* units, int32_t length) {
        for (int32_t start = 0; start + width <= length; ++start) {
            if (!filter_->mightContainKey(QVCharacterRun{units + start, width})) {
                found = false;
                // Leaves only the block, so the answer travels in found.
                return;
            }
        }
    });
    return found;
}

void QVDocumentFragmentFilter::encodeWithCoder(NSCoder& coder) const {
    auto bytes = QVBloomFilter::encodeSpecification(specification_.bloomFilterSpecification);
    // The width follows the 12 Bloom bytes, at offset 12, making 16 in all.
    QVBloomFilter::appendLittleEndian32(bytes, uint32_t(specification_.windowWidth));
    coder.encodeBytes_length_forKey(bytes.data(), bytes.size(), "specification");
    coder.encodeObject_forKey(Value(filter_), "filter");
}

std::shared_ptr<QVDocumentFragmentFilter> QVDocumentFragmentFilter::initWithCoder(NSCoder& coder) {
    const auto bytes = coder.decodeBytesForKey("specification");
    if (!bytes || bytes->size() < 16) return nullptr;
    const auto bloom = QVBloomFilter::decodeSpecification(bytes->data(), 12);
    const auto width = int32_t(QVBloomFilter::readLittleEndian32(bytes->data() + 12));
    auto filter = coder.decodeObjectOfClass_forKey<QVBloomFilter>("filter");
    // An integer provider would not accept character runs; the character and string providers hash
    // them alike, so either will do.
    if (!bloom || width < 1 || !filter || filter->hashProvider().kind() == QVBloomFilterHashProvider::Kind::int64) {
        return nullptr;
    }
    QVDocumentFragmentFilterSpecification specification{*bloom, width};
    return std::shared_ptr<QVDocumentFragmentFilter>(new QVDocumentFragmentFilter(specification, std::move(filter)));
}
