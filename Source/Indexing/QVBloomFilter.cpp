/*
 * Keeps approximate set membership in a fixed array of bits, with keys turned into bit numbers by
 * a hash provider. Adding and querying both go through bitsOfKey, which checks the key's kind,
 * asks the provider for hashes and reduces them modulo the bit count, so the two agree on
 * positions. Strings are first converted to UTF-16 units and then hashed like character runs.
 * Archiving stores the specification, the bits and the provider's name, because the bits mean
 * nothing under another hash or another size.
 */
#include "Indexing/QVBloomFilter.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <bit>
#include <cstring>

#include "Foundation/NSException.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSString.h"

namespace {

// Small enough that a byte count fits the int32_t answered by indexSize, and exactly representable
// as the float it is compared with.
constexpr size_t kMaxByteCount = size_t(1) << 30;
// Compared with the UTF-8 byte count, which bounds the unit count before any conversion is done.
constexpr size_t kStackUnits = 128;

// Registers the decoder as a side effect of static initialisation. The name must stay equal to the
// one classNameForCoder answers.
const bool bloomFilterDecoderRegistered = [] {
    NSKeyedUnarchiver::setClass_forClassName([](NSCoder& coder) -> std::shared_ptr<NSObject> {
        return QVBloomFilter::initWithCoder(coder);
    }, "QVBloomFilter");
    return true;
}();

// Units of UTF-8 text into `out` (room for at least as many units as the text has bytes); malformed
// bytes become U+FFFD. Answers the count.
int32_t toUnits(std::string_view text, char16_t* out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    int32_t count = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT advances i itself, so the loop header has no increment; it yields a negative
        // value for malformed input.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (c <= 0xFFFF) {
            out[count++] = char16_t(c);
        } else {
            // Above U+FFFF a code point takes a surrogate pair: U+1F600 becomes D83D DE00, two
            // units from four bytes.
            out[count++] = char16_t(U16_LEAD(c));
            out[count++] = char16_t(U16_TRAIL(c));
        }
    }
    return count;
}

}  // namespace

// ---- Providers -------------------------------------------------------------------------------------

std::string_view QVBloomFilterHashProvider::name() const {
    switch (kind_) {
        case Kind::int64: return "int64";
        case Kind::characters: return "characters";
        case Kind::string: return "string";
    }
    return "characters";
}

// Compares against each provider's own name(), so archive names are spelled in one place. An
// unknown name gives nullptr.
const QVBloomFilterHashProvider* QVBloomFilterHashProvider::providerNamed(std::string_view name) {
    for (const auto* provider : {&QVBloomFilterInt64HashProvider(), &QVBloomFilterCharacterHashProvider(),
                                 &QVBloomFilterStringHashProvider()}) {
        if (provider->name() == name) return provider;
    }
    return nullptr;
}

bool QVBloomFilterHashProvider::accepts(const QVBloomFilterKey& key) const {
    return kind_ == Kind::int64 ? std::holds_alternative<uint64_t>(key) : !std::holds_alternative<uint64_t>(key);
}

// Each hash reads the run from a different starting unit, wrapping round: for "abc", hash 1 takes
// b, c, a. An empty run skips the inner loop, so its hashes are the bare seeds. Changing the
// seeds, the multiplier or the order would make existing archives miss keys they hold.
void QVBloomFilterHashProvider::characterHashes(const char16_t* characters, int32_t length, uint64_t* hashes, int count) {
    for (int i = 0; i < count; ++i) {
        uint64_t hash = kSeeds[i];
        for (int32_t j = 0; j < length; ++j) hash = hash * 33 + characters[(i + j) % length];
        hashes[i] = hash;
    }
}

// Branches on what the key holds, not on kind_; bitsOfKey checks the match beforehand.
void QVBloomFilterHashProvider::hashes(const QVBloomFilterKey& key, uint64_t* hashes, int count) const {
    if (const auto* value = std::get_if<uint64_t>(&key)) {
        for (int i = 0; i < count; ++i) hashes[i] = *value * 33 + kSeeds[i];
    } else if (const auto* run = std::get_if<QVCharacterRun>(&key)) {
        // A null pointer or a negative length is hashed as an empty run.
        characterHashes(run->characters, run->characters ? std::max(run->length, 0) : 0, hashes, count);
    } else {
        // The units exist only during the call, so hashing is done inside the block.
        QVWithAccessToCharacters(std::get<std::string_view>(key), [&](const char16_t* units, int32_t length) {
            characterHashes(units, length, hashes, count);
        });
    }
}

const QVBloomFilterHashProvider& QVBloomFilterInt64HashProvider() {
    static constexpr QVBloomFilterHashProvider provider(QVBloomFilterHashProvider::Kind::int64);
    return provider;
}

const QVBloomFilterHashProvider& QVBloomFilterCharacterHashProvider() {
    static constexpr QVBloomFilterHashProvider provider(QVBloomFilterHashProvider::Kind::characters);
    return provider;
}

const QVBloomFilterHashProvider& QVBloomFilterStringHashProvider() {
    static constexpr QVBloomFilterHashProvider provider(QVBloomFilterHashProvider::Kind::string);
    return provider;
}

void QVWithAccessToCharacters(std::string_view string, const std::function<void(const char16_t*, int32_t)>& block) {
    // A UTF-8 text never has more UTF-16 units than bytes.
    if (string.size() <= kStackUnits) {
        char16_t units[kStackUnits];
        block(units, toUnits(string, units));
        return;
    }
    // Sized by bytes, which may exceed the units produced (a three-byte character makes one unit),
    // so the block gets the count and not the vector's size.
    std::vector<char16_t> units(string.size());
    const int32_t count = toUnits(string, units.data());
    block(units.data(), count);
}

// ---- Filter ----------------------------------------------------------------------------------------

QVBloomFilter::QVBloomFilter(const QVBloomFilterSpecification& specification, const QVBloomFilterHashProvider& hashProvider)
    : specification_(specification), provider_(&hashProvider) {
    NSAssert(specification.expectedNumberOfInsertions >= 0, "expectedNumberOfInsertions should be >= 0.");
    NSAssert(specification.numberOfHashFunctions > 0, "numberOfHashFunctions should be > 0.");
    NSAssert(specification.numberOfHashFunctions <= QVBloomFilterHashProvider::kMaxHashes,
             "numberOfHashFunctions should be <= %ld.", long(QVBloomFilterHashProvider::kMaxHashes));
    NSAssert(specification.loadFactor > 0, "loadFactor should be > 0.0.");
    // Dividing bits by 8 gives bytes: 100 insertions at load factor 10 need 125. Zero insertions
    // are raised to 1 byte, so the array is never empty.
    float byteCount = float(specification.expectedNumberOfInsertions) * specification.loadFactor * 0.125f;
    if (byteCount < 1.0f) byteCount = 1.0f;
    NSAssert(byteCount <= float(kMaxByteCount), "The filter would need more than %lu bytes.", (unsigned long)kMaxByteCount);
    // Rounds up to a multiple of 16: 125 becomes 128 bytes, or 1024 bits.
    const size_t count = (size_t(byteCount) + 15) / 16 * 16;
    bytes_.assign(count, 0);
}

// Takes the bits as they are, without checks; initWithCoder validates the hash count and the array
// before calling it.
QVBloomFilter::QVBloomFilter(const QVBloomFilterSpecification& specification, const QVBloomFilterHashProvider& hashProvider,
                             std::vector<uint8_t> bytes)
    : specification_(specification), provider_(&hashProvider), bytes_(std::move(bytes)) {}

// The caller's array needs room for numberOfHashFunctions entries; kMaxHashes is enough because
// both ways of building a filter enforce that limit.
int QVBloomFilter::bitsOfKey(const QVBloomFilterKey& key, uint64_t* bits) const {
    NSAssert(provider_->accepts(key), "The key is not of the kind the filter's %@ provider takes.", provider_->name());
    const int count = specification_.numberOfHashFunctions;
    provider_->hashes(key, bits, count);
    const uint64_t bitCount = uint64_t(bytes_.size()) * 8;
    // With 1024 bits, a hash of 1050 becomes bit 26. The divisor is nonzero because an empty array
    // is refused at construction and decoding.
    for (int i = 0; i < count; ++i) bits[i] %= bitCount;
    return count;
}

void QVBloomFilter::addKey(const QVBloomFilterKey& key) {
    uint64_t bits[QVBloomFilterHashProvider::kMaxHashes];
    const int count = bitsOfKey(key, bits);
    // Bit 26 is byte 3, mask 4. Bits are only ever set, so adding a key twice changes nothing;
    // since keys may share bits, one key cannot be taken out again.
    for (int i = 0; i < count; ++i) bytes_[bits[i] / 8] |= uint8_t(1u << (bits[i] % 8));
}

bool QVBloomFilter::mightContainKey(const QVBloomFilterKey& key) const {
    uint64_t bits[QVBloomFilterHashProvider::kMaxHashes];
    const int count = bitsOfKey(key, bits);
    for (int i = 0; i < count; ++i) {
        // One clear bit proves the key was never added. All bits set may come from other keys,
        // hence "might".
        if (!(bytes_[bits[i] / 8] & (1u << (bits[i] % 8)))) return false;
    }
    return true;
}

std::string QVBloomFilter::usageDescription() const {
    size_t set = 0;
    for (uint8_t byte : bytes_) set += size_t(std::popcount(byte));
    const double percent = bytes_.empty() ? 0 : 100.0 * double(set) / double(bytes_.size() * 8);
    return NSString::stringWithFormat("%.2f%% of bits turned on.", percent);
}

void QVBloomFilter::appendLittleEndian32(std::vector<uint8_t>& out, uint32_t value) {
    // Lowest byte first whatever the machine's byte order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t QVBloomFilter::readLittleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

std::vector<uint8_t> QVBloomFilter::encodeSpecification(const QVBloomFilterSpecification& specification) {
    std::vector<uint8_t> out;
    out.reserve(12);
    QVBloomFilter::appendLittleEndian32(out, uint32_t(specification.expectedNumberOfInsertions));
    // Stores the float's exact bit pattern, so the load factor comes back unchanged.
    QVBloomFilter::appendLittleEndian32(out, std::bit_cast<uint32_t>(specification.loadFactor));
    QVBloomFilter::appendLittleEndian32(out, uint32_t(specification.numberOfHashFunctions));
    return out;
}

// Reads the first 12 bytes and ignores longer input, without judging the values; callers check the
// ranges they depend on.
std::optional<QVBloomFilterSpecification> QVBloomFilter::decodeSpecification(const uint8_t* bytes, size_t length) {
    if (!bytes || length < 12) return std::nullopt;
    QVBloomFilterSpecification specification;
    specification.expectedNumberOfInsertions = int32_t(QVBloomFilter::readLittleEndian32(bytes));
    specification.loadFactor = std::bit_cast<float>(QVBloomFilter::readLittleEndian32(bytes + 4));
    specification.numberOfHashFunctions = int32_t(QVBloomFilter::readLittleEndian32(bytes + 8));
    return specification;
}

void QVBloomFilter::encodeWithCoder(NSCoder& coder) const {
    const auto specification = encodeSpecification(specification_);
    coder.encodeBytes_length_forKey(specification.data(), specification.size(), "specification");
    coder.encodeBytes_length_forKey(bytes_.data(), bytes_.size(), "bytes");
    const std::string_view provider = provider_->name();
    coder.encodeObject_forKey(Value(provider), "provider");
}

std::shared_ptr<QVBloomFilter> QVBloomFilter::initWithCoder(NSCoder& coder) {
    const auto specificationBytes = coder.decodeBytesForKey("specification");
    if (!specificationBytes) return nullptr;
    const auto specification = decodeSpecification(specificationBytes->data(), specificationBytes->size());
    // The hash count must be bounded here, since addKey and mightContainKey write that many
    // entries into arrays of kMaxHashes.
    if (!specification || specification->numberOfHashFunctions < 1 ||
        specification->numberOfHashFunctions > QVBloomFilterHashProvider::kMaxHashes) {
        return nullptr;
    }
    auto bytes = coder.decodeBytesForKey("bytes");
    // An empty array would make bitsOfKey take a remainder by zero.
    if (!bytes || bytes->empty() || bytes->size() > kMaxByteCount) return nullptr;
    const QVBloomFilterHashProvider* provider = &QVBloomFilterCharacterHashProvider();
    const Value name = coder.decodeObjectForKey("provider");
    if (!name.isNull()) {
        // A name that is present but not a string, or not known, fails the decode instead of
        // falling back to the character provider.
        provider = name.isString() ? QVBloomFilterHashProvider::providerNamed(name.stringValue()) : nullptr;
        if (!provider) return nullptr;
    }
    // Uses new directly because make_shared cannot reach the private constructor.
    return std::shared_ptr<QVBloomFilter>(new QVBloomFilter(*specification, *provider, std::move(*bytes)));
}
