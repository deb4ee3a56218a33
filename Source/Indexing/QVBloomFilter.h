#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/NSCoder.h"
#include "Foundation/NSObject.h"

// The shape of a Bloom filter.
struct QVBloomFilterSpecification {
    int32_t expectedNumberOfInsertions = 0;
    float loadFactor = 1;  // bits per expected insertion
    int32_t numberOfHashFunctions = 1;  // 1 to 7
};

// A run of UTF-16 code units (not owned).
struct QVCharacterRun {
    const char16_t* characters = nullptr;
    int32_t length = 0;
};

// A key: a 64-bit integer, a run of UTF-16 code units, or a string (UTF-8, hashed as its UTF-16
// code units, so a string and the run of its units are the same key).
using QVBloomFilterKey = std::variant<uint64_t, QVCharacterRun, std::string_view>;

// Turns a key into up to seven 64-bit hashes, hash i starting from seed i of a fixed table. Each
// provider takes keys of its kind only: the integer provider integers; the character and string
// providers runs and strings (both hash the UTF-16 units the same way).
class QVBloomFilterHashProvider {
public:
    enum class Kind { int64, characters, string };
    static constexpr int kMaxHashes = 7;
    static constexpr uint64_t kSeeds[kMaxHashes] = {0x1AFA82F3983E0FA2ull, 0x7E132804DADB4424ull, 0x9563F4E52A1C7B0Full,
                                                    0x7A00CF0D50391521ull, 0xF77A829AD0BAFF94ull, 0xB65119699B273624ull,
                                                    0x3D9CC1A1831D9AFCull};

    explicit constexpr QVBloomFilterHashProvider(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    // The name kept in archives: "int64", "characters", "string".
    std::string_view name() const;
    static const QVBloomFilterHashProvider* providerNamed(std::string_view name);

    // Whether the provider takes keys of this kind.
    bool accepts(const QVBloomFilterKey& key) const;
    // Writes `count` (at most 7) hashes of an accepted key.
    void hashes(const QVBloomFilterKey& key, uint64_t* hashes, int count) const;

    // hash i of a run: from seed i, hash * 33 + the unit at (i + j) mod length for each j.
    static void characterHashes(const char16_t* characters, int32_t length, uint64_t* hashes, int count);

private:
    Kind kind_;
};

// The shared providers, made once.
const QVBloomFilterHashProvider& QVBloomFilterInt64HashProvider();
const QVBloomFilterHashProvider& QVBloomFilterCharacterHashProvider();
const QVBloomFilterHashProvider& QVBloomFilterStringHashProvider();

// Calls the block with the string's UTF-16 code units and their count; the units live on the stack
// for strings of up to 128 units, on the heap beyond, and only during the call.
void QVWithAccessToCharacters(std::string_view string, const std::function<void(const char16_t*, int32_t)>& block);

// A fixed-size Bloom filter: a key it was given is always found (mightContainKey); a key it was not
// given is found only by chance, at a rate set by the load factor and the number of hashes.
//
// Archived with its specification, its provider's name and its bits; a decoded filter keeps its
// provider (an archive without one is of the character provider). An archive with a specification
// of fewer than 12 bytes, hashes outside 1 to 7, no bit bytes or an unknown provider decodes as nil.
class QVBloomFilter : public NSObject, public NSCoding {
public:
    // A specification outside its limits (insertions < 0, hashes outside 1 to 7, a load factor not
    // above 0, more than 1 GiB of bits) is a programmer error. The bits are
    // insertions x loadFactor / 8 bytes (at least 1), rounded up to a multiple of 16.
    QVBloomFilter(const QVBloomFilterSpecification& specification, const QVBloomFilterHashProvider& hashProvider);
    static std::shared_ptr<QVBloomFilter> initWithSpecification_hashProvider(const QVBloomFilterSpecification& specification,
                                                                             const QVBloomFilterHashProvider& hashProvider) {
        return std::make_shared<QVBloomFilter>(specification, hashProvider);
    }

    // A key of a kind the provider does not take is a programmer error.
    void addKey(const QVBloomFilterKey& key);
    bool mightContainKey(const QVBloomFilterKey& key) const;

    const QVBloomFilterSpecification& specification() const { return specification_; }
    const QVBloomFilterHashProvider& hashProvider() const { return *provider_; }
    int32_t indexSize() const { return int32_t(bytes_.size()); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // "12.50% of bits turned on."
    std::string usageDescription() const;

    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "QVBloomFilter"; }
    static std::shared_ptr<QVBloomFilter> initWithCoder(NSCoder& coder);

    // The little-endian 12-byte form of a specification, and back (nullopt when short).
    static std::vector<uint8_t> encodeSpecification(const QVBloomFilterSpecification& specification);
    static std::optional<QVBloomFilterSpecification> decodeSpecification(const uint8_t* bytes, size_t length);
    // The archives' 32-bit little-endian fields.
    static void appendLittleEndian32(std::vector<uint8_t>& out, uint32_t value);
    static uint32_t readLittleEndian32(const uint8_t* bytes);

private:
    QVBloomFilter(const QVBloomFilterSpecification& specification, const QVBloomFilterHashProvider& hashProvider,
                  std::vector<uint8_t> bytes);
    // The key's bit numbers (a key of another kind is a programmer error); answers how many.
    int bitsOfKey(const QVBloomFilterKey& key, uint64_t* bits) const;

    QVBloomFilterSpecification specification_;
    const QVBloomFilterHashProvider* provider_;
    std::vector<uint8_t> bytes_;
};
