/*
 * Keeps one Bloom filter per text in a map keyed by identifier, and finds the texts that may hold
 * a query by asking each filter in turn. Texts come in through addDocument, which sizes a filter
 * to the text's length, while ready-made filters, such as those from an archive, go straight into
 * the map. The library's specification supplies the load factor, hash count and window for each
 * new filter, so it is archived with the filters and checked on decoding.
 */
#include "Indexing/QVLibraryFragmentFilter.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSString.h"

namespace {

// Bits per inserted window a decoded library may ask for.
constexpr float kMaxLoadFactor = 64;

// The constant exists only so that its initializer runs at program start, which lets an archive
// naming this class be decoded without a setup call.
const bool libraryFilterDecoderRegistered = [] {
    NSKeyedUnarchiver::setClass_forClassName([](NSCoder& coder) -> std::shared_ptr<NSObject> {
        return QVLibraryFragmentFilter::initWithCoder(coder);
    }, "QVLibraryFragmentFilter");
    return true;
}();

}  // namespace

QVDocumentFragmentFilterSpecification QVLibraryFragmentFilter::fragmentFilterSpecificationForDocumentLength_librarySpecification(
    int32_t length, const QVLibraryFragmentFilterSpecification& specification) {
    // A text of 1000 units with a window of 4 has 997 windows, so sizing by length allows slightly
    // more insertions than are made.
    return {{length, specification.loadFactor, specification.numberOfHashFunctions}, specification.windowWidth};
}

void QVLibraryFragmentFilter::addDocument_withIdentifier(std::string_view document, const std::string& identifier) {
    const size_t units = NSString::length(document);
    // Clamped before the narrowing, since a larger count would not fit in int32_t. The whole text
    // is still handed on, only the size asked for is capped.
    const auto length = int32_t(std::min<size_t>(units, size_t(std::numeric_limits<int32_t>::max())));
    addFilter_withIdentifier(QVDocumentFragmentFilter::initWithDocument_filterSpecification(
                                 document, fragmentFilterSpecificationForDocumentLength_librarySpecification(length, specification_)),
                             identifier);
}

void QVLibraryFragmentFilter::addFilter_withIdentifier(std::shared_ptr<QVDocumentFragmentFilter> filter,
                                                       const std::string& identifier) {
    // Queries dereference each stored filter without a test, so null must stay out of the map. An
    // earlier filter under the identifier is then kept.
    if (!filter) return;
    documents_[identifier] = std::move(filter);
}

bool QVLibraryFragmentFilter::containsDocumentWithIdentifier(const std::string& identifier) const {
    return documents_.contains(identifier);
}

std::vector<std::string> QVLibraryFragmentFilter::allIdentifiers() const {
    std::vector<std::string> identifiers;
    identifiers.reserve(documents_.size());
    for (const auto& [identifier, filter] : documents_) identifiers.push_back(identifier);
    return identifiers;
}

std::set<std::string> QVLibraryFragmentFilter::candidateIdentifiersForQuery(std::string_view query) const {
    std::set<std::string> candidates;
    for (const auto& [identifier, filter] : documents_) {
        if (filter->mightContainFragment(query)) candidates.insert(identifier);
    }
    return candidates;
}

void QVLibraryFragmentFilter::encodeWithCoder(NSCoder& coder) const {
    std::vector<uint8_t> bytes;
    // Layout: load factor at byte 0, hash count at 4, window at 8. The float travels as its bit
    // pattern, so it comes back exactly.
    QVBloomFilter::appendLittleEndian32(bytes, std::bit_cast<uint32_t>(specification_.loadFactor));
    QVBloomFilter::appendLittleEndian32(bytes, uint32_t(specification_.numberOfHashFunctions));
    QVBloomFilter::appendLittleEndian32(bytes, uint32_t(specification_.windowWidth));
    coder.encodeBytes_length_forKey(bytes.data(), bytes.size(), "specification");
    Value documents = Value(Value::Dictionary());
    for (const auto& [identifier, filter] : documents_) documents.set(identifier, Value(filter));
    coder.encodeObject_forKey(documents, "identifiedDocuements");
}

std::shared_ptr<QVLibraryFragmentFilter> QVLibraryFragmentFilter::initWithCoder(NSCoder& coder) {
    const auto bytes = coder.decodeBytesForKey("specification");
    // Longer data is accepted and the bytes after the twelfth are ignored.
    if (!bytes || bytes->size() < 12) return nullptr;
    QVLibraryFragmentFilterSpecification specification;
    specification.loadFactor = std::bit_cast<float>(QVBloomFilter::readLittleEndian32(bytes->data()));
    specification.numberOfHashFunctions = int32_t(QVBloomFilter::readLittleEndian32(bytes->data() + 4));
    specification.windowWidth = int32_t(QVBloomFilter::readLittleEndian32(bytes->data() + 8));
    // Later texts are indexed with this specification: it must be one a filter can be made with.
    if (!(specification.loadFactor > 0 && specification.loadFactor <= kMaxLoadFactor) || specification.numberOfHashFunctions < 1 ||
        specification.numberOfHashFunctions > QVBloomFilterHashProvider::kMaxHashes || specification.windowWidth < 1) {
        // A NaN load factor ends here too: it fails both comparisons, and the range test is
        // negated.
        return nullptr;
    }
    auto library = std::make_shared<QVLibraryFragmentFilter>(specification);
    const Value documents = coder.decodeObjectForKey("identifiedDocuements");
    // An archive without this dictionary gives an empty library, not a failure.
    if (const auto* entries = documents.asDictionary()) {
        for (const auto& [identifier, filter] : *entries) {
            library->addFilter_withIdentifier(filter.asObject<QVDocumentFragmentFilter>(), identifier);
        }
    }
    return library;
}
