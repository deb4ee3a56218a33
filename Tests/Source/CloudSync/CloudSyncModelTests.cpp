/*
 * Checks the data objects of the sync: nodes that wrap a value with a revision number,
 * transactions and errors. A node's value is a property list holding DataVersion and one entry
 * named after that revision, and reading it back depends on the highest revision the node's class
 * knows. Keys are built from a prefix and an asset ID, and a key found to be written by a newer
 * client is refused from then on, a state that outlives the node. The error tests pin down which
 * groups each error belongs to, for callers that decide by group.
 */
#include <gtest/gtest.h>

#include "CloudSync/AEAnnotationCloudSyncNode.h"
#include "CloudSync/QVCloudSyncError.h"
#include "CloudSync/QVCloudSyncNode.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "Foundation/NSPropertyListSerialization.h"

namespace {

// Builds a wrapper by hand, so that the reading tests do not lean on the node's own writer and can
// use revisions it would not write. The result is dereferenced unchecked: the object must be
// something a property list can hold.
Value::Data wrapper(const Value& dataVersion, const std::string& entryKey, const Value& object) {
    Value plist = Value::dictionary({{"DataVersion", dataVersion}, {entryKey, object}});
    return *NSPropertyListSerialization::dataWithPropertyList_format_options_error(plist, NSPropertyListXMLFormat_v1_0);
}

}  // namespace

// Which wrappers each node class reads: its own revision and older ones, a string revision, and
// nothing (with the key registered as written by a newer client) beyond its highest revision.
TEST(CloudSyncNode, ReadsWrappersUpToItsHighestRevision) {
    const Value list = Value::array({"a", 1});
    struct Case {
        const char* name;
        bool annotations;
        // A Value rather than a number, because one case gives the revision as text.
        Value dataVersion;
        const char* entry;
        bool reads;
    };
    // The plain node reads up to revision 2 and the annotations node up to 4, so revision 3 is
    // refused by one and read by the other.
    const Case cases[] = {
        {"plain node, revision 2", false, Value(2), "2", true},
        {"plain node, revision as text", false, Value("2"), "2", true},
        {"plain node, revision 1", false, Value(1), "1", true},
        {"plain node, revision 3", false, Value(3), "3", false},
        {"annotations node, revision 3", true, Value(3), "3", true},
        {"annotations node, revision 4", true, Value(4), "4", true},
        {"annotations node, revision 5", true, Value(5), "5", false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<QVCloudSyncNode> node =
            c.annotations ? std::make_shared<AEAnnotationCloudSyncNode>() : std::make_shared<QVCloudSyncNode>();
        // Each case needs a key of its own: a refused key stays registered beyond its node, and a
        // shared one would make the later readable cases fail.
        const std::string key = "model-test-" + std::to_string(serial++);
        node->setKey(key);
        node->setValue(wrapper(c.dataVersion, c.entry, list));
        EXPECT_EQ(node->arrayValue().has_value(), c.reads);
        // The prefix is 11 characters long, so substr(11) leaves the serial number and the call
        // rebuilds the same key. For the fourth case that is model-test-3, registered as too new,
        // and the call gives nothing.
        EXPECT_EQ(QVCloudSyncNode::keyWithPrefix_assetID("model-test-", key.substr(11)).has_value(), c.reads);
    }
}

// The annotations node writes revision 2 unless told otherwise, although it reads up to 4. The
// revision is set as text, yet DataVersion is written as a number and the text becomes the name of
// the entry.
TEST(CloudSyncNode, WritesItsRevisionOrTheGivenOne) {
    AEAnnotationCloudSyncNode node;
    node.setArrayValue({Value("x")});
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(*node.value());
    ASSERT_TRUE(plist);
    EXPECT_EQ((*plist)["DataVersion"], Value(2));
    EXPECT_EQ((*plist)["2"], Value::array({"x"}));

    node.setWrapperRevision("3");
    node.setDictionaryValue(Value::dictionary({{"k", 1}}).mutableDictionary());
    EXPECT_EQ((*NSPropertyListSerialization::propertyListWithData_options_format_error(*node.value()))["DataVersion"], Value(3));
    EXPECT_EQ(node.dictionaryValue()->size(), 1u);
    EXPECT_FALSE(node.arrayValue());  // the typed getters answer only their own kind

    // With a null object there is no entry to write, so the list holds DataVersion alone. That
    // still counts as data, although no object was given.
    node.setWrapperRevision("0");
    node.setObjectValue(Value());
    plist = NSPropertyListSerialization::propertyListWithData_options_format_error(*node.value());
    EXPECT_EQ(plist->count(), 1u);  // a nil object leaves the revision alone
    EXPECT_TRUE(node.hasData());

    QVCloudSyncNode broken;
    // Two bytes that hold no wrapper must read as a null object rather than fail.
    broken.setValue(Value::Data{'n', 'o'});
    EXPECT_TRUE(broken.objectValue().isNull());
}

// An empty list of IDs gives nothing rather than an empty list of keys. The IDs left out contain a
// control character, U+FFFF or a byte that is not valid UTF-8, none of which XML can carry; the
// remaining ones keep their order.
TEST(CloudSyncNode, KeysAndAnnotationPrefixes) {
    EXPECT_FALSE(QVCloudSyncNode::keysWithPrefix_assetIDs("P-", {}));
    EXPECT_EQ(*QVCloudSyncNode::keysWithPrefix_assetIDs("P-", {"1", "2"}), (std::vector<std::string>{"P-1", "P-2"}));
    // A book whose name a body cannot carry (it would leave the whole body unwritten) is left out, the
    // others kept.
    EXPECT_EQ(*QVCloudSyncNode::keysWithPrefix_assetIDs("P-", {"1", "bad\x01book", "nc\uFFFF", "bad\xff", "2"}),
              (std::vector<std::string>{"P-1", "P-2"}));
    // A missing asset ID gives the bare prefix as the key, not a failure.
    EXPECT_EQ(*QVCloudSyncNode::keyWithPrefix_assetID("P-", std::nullopt), "P-");
    // Building a key and taking the asset ID out of it must be inverse steps, or a node could not
    // be matched with its book.
    const std::string userKey = *AEAnnotationCloudSyncNode::userAnnotationsKeyForAssetID("book-7");
    EXPECT_EQ(QVCloudSyncNode::assetIDForKey_withPrefix(userKey, AEAnnotationCloudSyndNode_UserAnnotationsPrefix), "book-7");

    AEAnnotationCloudSyncNode node;
    node.setKey(userKey);
    EXPECT_TRUE(node.isUserAnnotationsNode());
    EXPECT_FALSE(node.isGlobalAnnotationsNode());
    EXPECT_EQ(node.assetID(), "book-7");
    // For a user annotations key the name follows from the key. Under a key without that prefix
    // there is no asset ID, and the name is the one that was set.
    EXPECT_EQ(node.name(), AEAnnotationCloudSyncNodeName_Annotations);
    node.setKey("other");
    node.setName("label");
    EXPECT_FALSE(node.assetID());
    EXPECT_EQ(node.name(), "label");
}

// A single key is printed itself, directly after the type; several are given as a count, and a
// transaction without keys shows the type alone. A type outside the enumeration prints as Unknown.
TEST(CloudSyncTransaction, DescriptionAndUserInfo) {
    auto one = QVCloudSyncTransaction::initWithType_domain_URL_keys(QVCloudSyncTransactionTypeGet, "d", nullptr,
                                                                    std::vector<std::string>{"k1"});
    EXPECT_NE(one->description().find(" type:GETk1>"), std::string::npos) << one->description();
    auto three = QVCloudSyncTransaction::initWithType_domain_URL_keys(QVCloudSyncTransactionTypeSet, "d", nullptr,
                                                                      std::vector<std::string>{"a", "b", "c"});
    EXPECT_NE(three->description().find(" type:SET keyCount:3>"), std::string::npos) << three->description();
    auto odd = QVCloudSyncTransaction::initWithType_domain_URL_keys(static_cast<QVCloudSyncTransactionType>(7), "d",
                                                                    nullptr, std::nullopt);
    EXPECT_NE(odd->description().find(" type:Unknown>"), std::string::npos);

    one->setUserInfoValue_forKey(5, "n");
    EXPECT_EQ(one->userInfoValueForKey("n"), Value(5));
    // Storing a null value under a name makes it read as null again, in place of the earlier 5.
    one->setUserInfoValue_forKey(Value(), "n");
    EXPECT_TRUE(one->userInfoValueForKey("n").isNull());
}

TEST(CloudSyncError, RetrySecondsAndGroups) {
    // A wait of 0 is not put into the user info at all, and reading the absent entry gives 0
    // again, so callers need not tell the two apart.
    auto noSeconds = QVCloudSyncError::serverClampErrorWithTransaction_retrySeconds(nullptr, 0);
    EXPECT_TRUE(noSeconds.userInfo[QVCloudSyncRetrySecondsKey].isNull());
    EXPECT_EQ(noSeconds.retrySeconds(), 0);
    auto seconds = QVCloudSyncError::userClampErrorWithTransaction_retrySeconds(nullptr, 1.5);
    EXPECT_DOUBLE_EQ(seconds.retrySeconds(), 1.5);
    EXPECT_EQ(seconds.localizedDescription(), "QVCloudSyncErrorUserClamp");

    auto mismatch = QVCloudSyncError::storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
        "alice", "bob", nullptr);
    EXPECT_EQ(mismatch.previousStoreAccountKey(), "alice");
    EXPECT_EQ(mismatch.currentStoreAccountKey(), "bob");
    // One error may be in several groups: a mismatch is an authentication error, a change of
    // accounts and recoverable at once.
    EXPECT_TRUE(mismatch.isAuthenticationError() && mismatch.isAccountsChangedError() && mismatch.isRecoverableError());

    struct Group {
        QVCloudSyncError error;
        bool authentication, clamp, cancelled, missing, recoverable;
    };
    // Recoverable is a judgement of its own and does not follow from another group: session
    // expiry, the networking block and a missing domain are recoverable, while the kill switch and
    // a cancelled sign-in belong to none of the five groups.
    const Group groups[] = {
        {QVCloudSyncError::storeAccountSessionExpiredWithTransaction(nullptr), true, false, false, false, true},
        {QVCloudSyncError::networkingBlockedErrorWithTransaction(nullptr), false, true, false, false, true},
        {QVCloudSyncError::killSwitchErrorWithTransaction(nullptr), false, false, false, false, false},
        {QVCloudSyncError::delegateCancelledErrorWithTransaction(nullptr), false, false, true, false, false},
        {QVCloudSyncError::transactionMissingDomainErrorWithTransaction(nullptr), false, false, false, true, true},
        {QVCloudSyncError::userCancelledSignInErrorWithTransaction(nullptr), false, false, false, false, false},
        {QVCloudSyncError::userEnteredWrongCredentialsErrorWithTransaction(nullptr), false, false, false, false, false},
    };
    for (const auto& g : groups) {
        SCOPED_TRACE(g.error.code);
        EXPECT_EQ(g.error.isAuthenticationError(), g.authentication);
        EXPECT_EQ(g.error.isClampError(), g.clamp);
        EXPECT_EQ(g.error.isTransactionCancelledError(), g.cancelled);
        EXPECT_EQ(g.error.isTransactionMissingInformationError(), g.missing);
        EXPECT_EQ(g.error.isRecoverableError(), g.recoverable);
    }
}
