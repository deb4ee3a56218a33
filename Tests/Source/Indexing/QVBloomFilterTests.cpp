/*
 * Pins down how a Bloom filter turns keys into bits, which keys and specifications it rejects, and
 * what survives archiving. The hash tests compute expected bits and hashes from the public seeds,
 * so a change to the hash formula or the seeds' use shows up here as a failure. The archive tests
 * first send real filters through the keyed archiver and back, then feed the unarchiver hand-made
 * archives whose keys are missing, short or unknown.
 */
#include <gtest/gtest.h>

#include <string>

#include "Foundation/NSException.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Indexing/QVBloomFilter.h"

namespace {

// Archives the filter as a root object and decodes it at once. The result is a separate object, or
// null when the decoded value is not a filter.
std::shared_ptr<QVBloomFilter> roundTrip(const std::shared_ptr<QVBloomFilter>& filter) {
    return NSKeyedUnarchiver::unarchiveObjectWithData(NSKeyedArchiver::archivedDataWithRootObject(Value(filter)))
        .asObject<QVBloomFilter>();
}

TEST(QVBloomFilter, SeededHashesFixTheBitsAKeySets) {
    // The smallest filter has 16 bytes (128 bits); key 0 with one hash sets bit seed0 mod 128.
    auto filter = QVBloomFilter::initWithSpecification_hashProvider({0, 1.0f, 1}, QVBloomFilterInt64HashProvider());
    EXPECT_EQ(filter->indexSize(), 16);
    filter->addKey(uint64_t(0));
    // Bits are numbered from the lowest bit of byte 0: bit 77, for example, would be byte 77 / 8 =
    // 9 with mask 1 << 5 = 32.
    const uint64_t bit = QVBloomFilterHashProvider::kSeeds[0] % 128;
    EXPECT_EQ(filter->bytes()[bit / 8], uint8_t(1u << (bit % 8)));
    // One bit of 128 is 0.78125 percent, printed with two decimals.
    EXPECT_EQ(filter->usageDescription(), "0.78% of bits turned on.");

    uint64_t hashes[7];
    // An empty run leaves each hash at its starting value, the seed, and a null pointer is
    // accepted with a length of 0.
    QVBloomFilterHashProvider::characterHashes(nullptr, 0, hashes, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(hashes[i], QVBloomFilterHashProvider::kSeeds[i]);
    const char16_t unit = u'x';
    QVBloomFilterHashProvider::characterHashes(&unit, 1, hashes, 7);
    // Each unit is folded in as hash * 33 + unit, so one unit shows a single step of the
    // recurrence.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(hashes[i], QVBloomFilterHashProvider::kSeeds[i] * 33 + u'x');
    // Hash i reads the run rotated to start at its i-th unit.
    const char16_t ab[] = {u'a', u'b'}, ba[] = {u'b', u'a'};
    uint64_t rotated[2];
    QVBloomFilterHashProvider::characterHashes(ab, 2, hashes, 2);
    QVBloomFilterHashProvider::characterHashes(ba, 2, rotated, 2);
    // After two units a hash is seed * 33 * 33 + first * 33 + second. Taking away the seed term
    // leaves what the units gave: both sides read b then a, so both are 98 * 33 + 97 = 3331. The
    // arithmetic is unsigned and wraps, so the subtraction is exact even if the product
    // overflowed.
    EXPECT_EQ(hashes[1] - QVBloomFilterHashProvider::kSeeds[1] * 33 * 33,
              rotated[0] - QVBloomFilterHashProvider::kSeeds[0] * 33 * 33);
}

TEST(QVBloomFilter, KeysAreTypedAndStringsHashAsTheirUTF16Units) {
    auto characters = QVBloomFilter::initWithSpecification_hashProvider({100, 8.0f, 3}, QVBloomFilterCharacterHashProvider());
    // This word is 8 UTF-16 units, the emoji being a surrogate pair, but 12 bytes in UTF-8. The
    // lookup below passes UTF-8, so it matches only if the string is converted before it is
    // hashed.
    const std::u16string word = u"Grüße 😀";
    characters->addKey(QVCharacterRun{word.data(), int32_t(word.size())});
    EXPECT_TRUE(characters->mightContainKey(std::string_view("Grüße 😀")));
    // A Bloom filter may say yes to a key it never saw. This no is repeatable because the seeds
    // are fixed; another word or specification could collide.
    EXPECT_FALSE(characters->mightContainKey(std::string_view("Grüsse")));
    // A key of the wrong type raises an exception instead of being hashed some other way, both
    // when adding and when looking up.
    EXPECT_THROW(characters->addKey(uint64_t(5)), NSException);
    auto integers = QVBloomFilter::initWithSpecification_hashProvider({100, 8.0f, 3}, QVBloomFilterInt64HashProvider());
    EXPECT_THROW(integers->mightContainKey(std::string_view("5")), NSException);
}

TEST(QVBloomFilter, SpecificationsOutsideTheirLimitsAreProgrammerErrors) {
    // The rows break one limit each: a negative first value, a hash count of 0 or 8 where 1 to 7
    // is allowed, and a second value that is zero or negative. A first value of 0 is legal, as the
    // first test shows.
    const std::vector<QVBloomFilterSpecification> bad = {{-1, 1.0f, 1}, {10, 1.0f, 0}, {10, 1.0f, 8}, {10, 0.0f, 1}, {10, -2.0f, 1}};
    for (const auto& specification : bad) {
        EXPECT_THROW(QVBloomFilter(specification, QVBloomFilterInt64HashProvider()), NSException);
    }
    // The loop above already requires this specification to throw, so this block is about the
    // message alone.
    try {
        QVBloomFilter({10, 1.0f, 8}, QVBloomFilterInt64HashProvider());
    } catch (const NSException& exception) {
        EXPECT_NE(std::string(exception.what()).find("numberOfHashFunctions should be <= 7."), std::string::npos);
    }
}

TEST(QVBloomFilter, ArchivesKeepTheBitsAndTheProviderAndBadOnesAreRefused) {
    // Providers are compared by address throughout, which relies on each accessor returning the
    // same object at every call.
    for (const auto* provider : {&QVBloomFilterInt64HashProvider(), &QVBloomFilterCharacterHashProvider()}) {
        auto filter = QVBloomFilter::initWithSpecification_hashProvider({500, 4.0f, 2}, *provider);
        // Adds 0, 3, 6 and so on up to 498, which is 167 keys. The lookups below go through all
        // 500 numbers, so they cover absent keys too.
        for (uint64_t i = 0; i < 500; i += 3) {
            // The string made by to_string lives until the end of the full expression, so the view
            // is valid during the call but must not be kept after it.
            if (provider == &QVBloomFilterInt64HashProvider()) filter->addKey(i);
            else filter->addKey(std::string_view(std::to_string(i)));
        }
        auto decoded = roundTrip(filter);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(&decoded->hashProvider(), provider);
        EXPECT_EQ(decoded->bytes(), filter->bytes());
        for (uint64_t i = 0; i < 500; ++i) {
            const bool before = provider == &QVBloomFilterInt64HashProvider() ? filter->mightContainKey(i)
                                                                              : filter->mightContainKey(std::string_view(std::to_string(i)));
            const bool after = provider == &QVBloomFilterInt64HashProvider() ? decoded->mightContainKey(i)
                                                                             : decoded->mightContainKey(std::string_view(std::to_string(i)));
            // Compares the two filters with each other rather than with the keys added, because an
            // absent key may be a false positive and must then be one in both.
            EXPECT_EQ(before, after);
        }
    }
    // Archives as they were written before the provider was recorded, and broken ones.
    struct Case {
        const char* name;
        size_t specificationBytes;
        size_t bitBytes;
        const char* provider;
        bool decodes;
    };
    // An archive without a provider still decodes, but an unknown provider name is refused rather
    // than replaced by a default. The short row cuts the specification to 11 bytes, one less than
    // in the row that decodes.
    const std::vector<Case> cases = {
        {"no provider", 12, 16, nullptr, true},
        {"short specification", 11, 16, nullptr, false},
        {"no bits", 12, 0, nullptr, false},
        {"unknown provider", 12, 16, "md5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto specification = QVBloomFilter::encodeSpecification({10, 1.0f, 1});
        specification.resize(c.specificationBytes);
        NSKeyedArchiver archiver;
        // A stand-in object that writes the keys it is given, under the filter's class name.
        struct Raw : NSObject, NSCoding {
            std::vector<uint8_t> specification, bits;
            const char* provider = nullptr;
            void encodeWithCoder(NSCoder& coder) const override {
                coder.encodeBytes_length_forKey(specification.data(), specification.size(), "specification");
                // The key is left out altogether when there are no bits, so that row tests a
                // missing entry and not an empty one.
                if (!bits.empty()) coder.encodeBytes_length_forKey(bits.data(), bits.size(), "bytes");
                if (provider) coder.encodeObject_forKey(Value(provider), "provider");
            }
            // Makes the archive name the filter as its class, so the unarchiver hands these keys
            // to the filter's decoding code.
            std::string classNameForCoder() const override { return "QVBloomFilter"; }
        };
        auto raw = std::make_shared<Raw>();
        raw->specification = specification;
        raw->bits.assign(c.bitBytes, 0xFF);
        raw->provider = c.provider;
        auto decoded = NSKeyedUnarchiver::unarchiveObjectWithData(NSKeyedArchiver::archivedDataWithRootObject(Value(raw)))
                           .asObject<QVBloomFilter>();
        // A refused archive shows up as a null filter, not as an exception.
        EXPECT_EQ(decoded != nullptr, c.decodes);
        if (decoded) {
            // With no provider recorded, decoding falls back to the character provider.
            EXPECT_EQ(&decoded->hashProvider(), &QVBloomFilterCharacterHashProvider());
        }
    }
}

}  // namespace
