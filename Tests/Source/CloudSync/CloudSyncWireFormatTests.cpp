/*
 * Checks both directions of the sync's wire format. The serializer asks a transaction's processor
 * for versions and values and makes an XML property list of them; the deserializer takes an answer
 * apart, hands its values to the processor as merges and then tells its delegate whether the
 * transaction should be sent again. A recording processor and delegate stand at the two ends, and
 * both work synchronously, so results can be checked as soon as a call returns. The last tests
 * hold answers to limits on their size once expanded.
 */
#include <gtest/gtest.h>

#include <map>

#include "CloudSync/QVCloudSyncDeserializer.h"
#include "CloudSync/QVCloudSyncSerializer.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Utilities/NSData+Gzip.h"

namespace {

Value::Data wireBytes(const std::string& text) {
    return Value::Data(text.begin(), text.end());
}

// Answers fixed versions and values, and records each merge.
class WireProcessor : public QVCloudSyncTransactionProcessing {
public:
    std::map<std::string, std::string> versions;
    std::map<std::string, Value::Data> values;
    // While this is unset the transaction's own keys are used; once set, the list replaces them.
    std::optional<std::vector<std::string>> suppliedKeys;
    struct Merge {
        std::string key;
        std::optional<Value::Data> data;
        Value version;
        bool mismatch;
    };
    std::vector<Merge> merges;
    // The answer given to the merges: true says that the local value differs from the one
    // received.
    bool differs = false;

    std::optional<std::string> versionForGetTransaction_key(const std::shared_ptr<QVCloudSyncTransaction>&,
                                                            const std::string& key) override {
        auto it = versions.find(key);
        return it == versions.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<Value::Data> dataForSetTransaction_key_version(const std::shared_ptr<QVCloudSyncTransaction>& t,
                                                                 const std::string& key,
                                                                 std::optional<std::string>& version) override {
        // The version is filled in even when there is no value for the key. A key without a
        // version leaves it empty, and the serializer then supplies its own starting version.
        version = versionForGetTransaction_key(t, key);
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void transaction_mergeData_forKey_version_mismatch_finishedBlock(const std::shared_ptr<QVCloudSyncTransaction>&,
                                                                     const std::optional<Value::Data>& data,
                                                                     const std::string& key, const Value& version,
                                                                     bool mismatch, const FinishedBlock& finished) override {
        merges.push_back({key, data, version, mismatch});
        // Finishes inside the call, so by the time deserialize() returns the merges are complete
        // and the delegate has been told.
        finished(differs);
    }
    std::optional<std::vector<std::string>> keysForTransaction(const std::shared_ptr<QVCloudSyncTransaction>&) override {
        return suppliedKeys;
    }
};

class FinishRecorder : public QVCloudsyncDeserializeOperationDelegate {
public:
    // Keeps all reports, so that a second one or a missing one shows up when compared with a
    // single-element list.
    std::vector<bool> reports;
    void deserializeOperationDidFinish_shouldReschedule(QVCloudSyncDeserializer&, bool reschedule) override {
        reports.push_back(reschedule);
    }
};

std::shared_ptr<QVCloudSyncTransaction> transaction(QVCloudSyncTransactionType type, std::vector<std::string> keys,
                                                    const std::shared_ptr<WireProcessor>& processor) {
    auto t = QVCloudSyncTransaction::initWithType_domain_URL_keys(type, "com.example.domain", nullptr, std::move(keys));
    t->setProcessor(processor);
    return t;
}

// A missing body and one that cannot be parsed both become a null Value, which then fails the
// comparison in the test instead of being dereferenced.
Value parsed(const std::optional<Value::Data>& body) {
    return body ? NSPropertyListSerialization::propertyListWithData_options_format_error(*body).value_or(Value()) : Value();
}

}  // namespace

TEST(CloudSyncSerializer, GetBodyNamesEachKeyWithItsVersion) {
    auto processor = std::make_shared<WireProcessor>();
    // Key a has no version on purpose: a read then asks from version 0, meaning no earlier version
    // is known, while b sends its 17.
    processor->versions["b"] = "17";
    QVCloudSyncSerializer serializer(transaction(QVCloudSyncTransactionTypeGet, {"a", "b"}, processor));
    const Value expected = Value::dictionary(
        {{"domain", "com.example.domain"},
         {"keys", Value::array({Value::dictionary({{"key", "a"}, {"since-version", "0"}}),
                                Value::dictionary({{"key", "b"}, {"since-version", "17"}})})}});
    auto body = serializer.payload();
    EXPECT_EQ(parsed(body), expected);
    // Byte for byte what the property-list writer makes of that dictionary.
    EXPECT_EQ(body, NSPropertyListSerialization::dataWithPropertyList_format_options_error(expected, NSPropertyListXMLFormat_v1_0));
}

TEST(CloudSyncSerializer, SetBodyCarriesDeflatedValuesAndLeavesOutKeysWithout) {
    // Three keys cover the three situations: a has a value but no version and is sent with version
    // 1, b has no value and is left out, c has both. With b gone, c is the second entry, at index
    // 1.
    auto processor = std::make_shared<WireProcessor>();
    processor->values["a"] = wireBytes("hello hello hello");
    processor->versions["c"] = "4";
    processor->values["c"] = wireBytes("world");
    QVCloudSyncSerializer serializer(transaction(QVCloudSyncTransactionTypeSet, {"a", "b", "c"}, processor));
    Value body = parsed(serializer.payload());
    ASSERT_EQ(body["keys"].count(), 2u);
    const Value& first = body["keys"].at(0);
    EXPECT_EQ(first["key"], Value("a"));
    EXPECT_EQ(first["since-version"], Value("1"));
    // Must hold before the next line, which dereferences the data without a check.
    ASSERT_TRUE(first["value"].isData());
    EXPECT_EQ(NSData_Gzip::gzipInflate(*first["value"].asData()), wireBytes("hello hello hello"));
    EXPECT_EQ(body["keys"].at(1)["since-version"], Value("4"));
    EXPECT_EQ(NSData_Gzip::gzipInflate(*body["keys"].at(1)["value"].asData()), wireBytes("world"));

    // Nothing to write, nothing to send; the processor's own key list wins over the transaction's.
    QVCloudSyncSerializer empty(transaction(QVCloudSyncTransactionTypeSet, {"b"}, processor));
    EXPECT_FALSE(empty.payload());
    // The same serializer is asked a second time and now finds a key, so the list of keys is
    // fetched when the payload is made and not when the serializer is constructed.
    processor->suppliedKeys = std::vector<std::string>{"c"};
    EXPECT_EQ(parsed(empty.payload())["keys"].count(), 1u);
    // The processor could supply a value here, so the missing payload is due to the type, which is
    // neither a read nor a write.
    QVCloudSyncSerializer unknown(transaction(static_cast<QVCloudSyncTransactionType>(3), {"a"}, processor));
    EXPECT_FALSE(unknown.payload());
}

TEST(CloudSyncDeserializer, ReadsStatusAndRetrySeconds) {
    struct Case {
        const char* name;
        Value response;
        int32_t status;
        uint32_t retrySeconds;
    };
    // A missing status reads as -1, so an answer without one is not mistaken for success. Retry
    // seconds count with status 1197 alone and are ignored beside -3. The last case gives 2 to the
    // power 40, whose low 32 bits are all zero: cutting it down would read as status 0, a success,
    // so it becomes INT32_MIN instead.
    const Case cases[] = {
        {"missing status", Value::dictionary({}), -1, 0},
        {"not a dictionary", Value::array({1}), -1, 0},
        {"success", Value::dictionary({{"status", 0}}), 0, 0},
        {"back-off without seconds", Value::dictionary({{"status", 1197}}), 1197, 0},
        {"back-off", Value::dictionary({{"status", 1197}, {"retry-seconds", 30}}), 1197, 30},
        {"seconds with another status", Value::dictionary({{"status", -3}, {"retry-seconds", 30}}), -3, 0},
        {"status beyond 32 bits", Value::dictionary({{"status", int64_t(1) << 40}}), INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVCloudSyncDeserializer deserializer(nullptr, c.response);
        EXPECT_EQ(deserializer.status(), c.status);
        EXPECT_EQ(deserializer.retrySeconds(), c.retrySeconds);
        // Back-off depends on the seconds and not on the status: 1197 without seconds is no
        // back-off.
        EXPECT_EQ(deserializer.hasBackoff(), c.retrySeconds > 0);
    }
}

TEST(CloudSyncDeserializer, MergesEveryValueAndAsksForAResendOnlyForADifferingWrite) {
    auto processor = std::make_shared<WireProcessor>();
    // Four entries give three merges. The one without a key cannot be assigned and is skipped; the
    // ones whose value does not inflate or is absent are still merged, but without data.
    auto values = Value::array({Value::dictionary({{"key", "a"}, {"version", "5"}, {"value", *NSData_Gzip::gzipDeflate(wireBytes("A"))}}),
                                Value::dictionary({{"version", "9"}}),  // no key: skipped
                                Value::dictionary({{"key", "b"}, {"version", "6"}, {"value", wireBytes("not deflate")}}),
                                Value::dictionary({{"key", "c"}})});
    struct Case {
        QVCloudSyncTransactionType type;
        int status;
        bool differs;
        bool reschedule;
    };
    // A resend needs three things together: a write, status 1198 and a value that differs. The
    // first case has them all, and each of the others lacks exactly one.
    const Case cases[] = {
        {QVCloudSyncTransactionTypeSet, 1198, true, true},
        {QVCloudSyncTransactionTypeSet, 1198, false, false},
        {QVCloudSyncTransactionTypeSet, 0, true, false},
        {QVCloudSyncTransactionTypeGet, 1198, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.status) + "/" + std::to_string(c.differs));
        // The processor is shared by the cases, so the merges of the previous one must go before
        // they are counted again.
        processor->merges.clear();
        processor->differs = c.differs;
        auto recorder = std::make_shared<FinishRecorder>();
        auto deserializer = std::make_shared<QVCloudSyncDeserializer>(
            transaction(c.type, {"a"}, processor), Value::dictionary({{"status", c.status}, {"values", values}}));
        deserializer->setDelegate(recorder);
        deserializer->deserialize();
        // Stops the test here if the count is wrong, since the lines below index into the list.
        ASSERT_EQ(processor->merges.size(), 3u);
        EXPECT_EQ(processor->merges[0].data, wireBytes("A"));
        EXPECT_EQ(processor->merges[0].version, Value("5"));
        EXPECT_EQ(processor->merges[0].mismatch, c.status == 1198);
        EXPECT_FALSE(processor->merges[1].data);  // does not inflate
        EXPECT_FALSE(processor->merges[2].data);  // no value
        // One report for the whole answer, although three merges finished on the way.
        EXPECT_EQ(recorder->reports, std::vector<bool>{c.reschedule});
    }
}

TEST(CloudSyncDeserializer, AnAnswerWithoutValuesFinishesAtOnceAndAnOversizedValueIsFlagged) {
    auto recorder = std::make_shared<FinishRecorder>();
    auto deserializer = std::make_shared<QVCloudSyncDeserializer>(nullptr, Value::dictionary({{"status", 0}}));
    deserializer->setDelegate(recorder);
    deserializer->deserialize();
    // With no values there is no merge whose end could trigger the report, so it has to come from
    // deserialize() itself; otherwise the delegate would wait for ever.
    EXPECT_EQ(recorder->reports, std::vector<bool>{false});

    // The same 5000 bytes are refused under a limit of 4096 and accepted under one of 5000, so the
    // limit applies to the inflated size and a value of exactly that size still passes.
    Value::Data big(5000, 'x');
    auto answer = Value::dictionary(
        {{"status", 0}, {"values", Value::array({Value::dictionary({{"key", "k"}, {"value", *NSData_Gzip::gzipDeflate(big)}})})}});
    EXPECT_TRUE(QVCloudSyncDeserializer(nullptr, answer, 4096).hasOversizedValue());
    EXPECT_FALSE(QVCloudSyncDeserializer(nullptr, answer, 5000).hasOversizedValue());
}

namespace {

// A binary property list whose top array holds `references` references to one data object of
// `dataLength` bytes: a few bytes on the wire, references × dataLength once read.
Value::Data sharedDataPropertyList(uint32_t references, uint32_t dataLength) {
    // The eight header bytes count towards the offsets, which are measured from the start of the
    // file; the array therefore begins at offset 8.
    Value::Data bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    // Writes the highest byte first, as the format requires: 300 in four bytes becomes 00 00 01
    // 2C.
    auto bigEndian = [&](uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint64_t arrayOffset = bytes.size();
    bytes.push_back(0xAF);  // an array whose length follows as an integer
    // Announces a four-byte integer, which is why the length that follows is written with width 4;
    // the two must change together.
    bytes.push_back(0x12);
    bigEndian(references, 4);
    for (uint32_t i = 0; i < references; ++i) bytes.push_back(1);  // one-byte references to object 1
    // The array takes 6 bytes plus one for each reference, so with 4 references the data starts at
    // 8 + 6 + 4 = 18.
    const uint64_t dataOffset = bytes.size();
    bytes.push_back(0x4F);
    bytes.push_back(0x12);
    bigEndian(dataLength, 4);
    bytes.insert(bytes.end(), dataLength, 'x');
    const uint64_t table = bytes.size();
    // The order in this table numbers the objects: the array becomes object 0, which the trailer
    // names as the top, and the data becomes object 1, to which the references point.
    bigEndian(arrayOffset, 4);
    bigEndian(dataOffset, 4);
    // Begins the trailer, which a reader finds by counting 32 bytes back from the end: 6 zeros, 2
    // sizes and 3 numbers of 8 bytes. A byte more or less would make the file malformed, and it
    // would be refused for the wrong reason.
    bytes.insert(bytes.end(), 6, 0);
    // Has to match the width of 4 used for the two offsets in the table above.
    bytes.push_back(4);  // offset size
    bytes.push_back(1);  // reference size
    bigEndian(2, 8);     // objects
    bigEndian(0, 8);     // top
    bigEndian(table, 8);
    return bytes;
}

}  // namespace

// Answers small on the wire that would take far more memory once read are refused within their
// bounds: a binary answer whose one data object is referenced from many places, and an answer of
// many values that each inflate a thousandfold.
TEST(CloudSyncDeserializer, AnswersThatExpandFarBeyondTheirSizeAreRefused) {
    // The control case: four references to one megabyte are read normally, so sharing an object is
    // not in itself a reason for refusal.
    const auto few = NSPropertyListSerialization::propertyListWithData_options_format_error(sharedDataPropertyList(4, 1 << 20));
    ASSERT_TRUE(few);
    EXPECT_EQ(few->count(), 4u);
    // 300 references to 1 MB: 300 MB from a file of 1 MB.
    NSError error;
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData_options_format_error(sharedDataPropertyList(300, 1 << 20), 0,
                                                                                          nullptr, &error));
    // The reason is checked as well, because a mistake in the hand-made bytes would also make the
    // parse fail and the test would then prove nothing about the limit.
    const std::string why = error.userInfo["NSDebugDescription"].stringValue();
    EXPECT_NE(why.find("too many bytes"), std::string::npos) << why;

    // 64 values of 1 MB of zeros (about 1 KB each on the wire): within each value's bound, beyond the
    // answer's.
    const Value::Data zeros(1 << 20, 0);
    const Value::Data deflated = *NSData_Gzip::gzipDeflate(zeros);
    // Secures the premise of the test: the answer is small on the wire, and its size comes from
    // inflating.
    ASSERT_LT(deflated.size(), 4096u);
    Value values = Value(Value::Array{});
    for (int i = 0; i < 64; ++i) values.append(Value::dictionary({{"key", "k" + std::to_string(i)}, {"value", deflated}}));
    const Value answer = Value::dictionary({{"status", 0}, {"values", values}});
    // The two limits are for one value and for the whole answer. 64 values of 1 << 20 bytes come
    // to exactly 64 << 20, which is still allowed; with 32 << 20 the same values go over, though
    // each is well below its own limit of 4 << 20.
    EXPECT_FALSE(QVCloudSyncDeserializer(nullptr, answer, 4u << 20, 64u << 20).hasOversizedValue());
    QVCloudSyncDeserializer refused(nullptr, answer, 4u << 20, 32u << 20);
    EXPECT_TRUE(refused.hasOversizedValue());
    // A refused answer names no keys at all, not even those of values that would have fitted
    // within the limit.
    EXPECT_TRUE(refused.responseKeys().empty());
    // Without explicit limits the defaults apply, and they refuse this answer too.
    EXPECT_TRUE(QVCloudSyncDeserializer(nullptr, answer).hasOversizedValue());
}
