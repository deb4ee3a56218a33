/*
 * Exercises the text index from submission to lookup: case rules, replacement of units, background
 * work and closing, archiving, and the registry of named indexes. Lookups return candidate
 * identifiers, which may include units that do not contain the query, so the expected sets
 * describe what the filters cannot rule out. The last test looks at the document filter by itself,
 * where the effect of the window length is easiest to see.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSNotificationCenter.h"
#include "Indexing/QVDocumentFragmentFilter.h"
#include "Indexing/QVLibraryFragmentFilter.h"
#include "Indexing/QVTextIndex.h"
#include "UIKit/UIApplication.h"

namespace {

using Ids = std::set<std::string>;

// Passing true indexes each unit before the call returns, so callers can query straight away. The
// line break inside the first text is deliberate: the case table queries across it.
std::shared_ptr<QVTextIndex> indexOf(int32_t caseRule) {
    auto index = QVTextIndex::initWithCaseRule(caseRule);
    index->indexTextUnit_withIdentifier_indexSynchronously("The Quick brown fox\njumps over", "fox", true);
    index->indexTextUnit_withIdentifier_indexSynchronously("a lazy dog sleeps in the sun", "dog", true);
    return index;
}

TEST(QVTextIndex, CaseRulesDecideWhichFormsOfAQueryAreFound) {
    struct Case {
        int32_t rule;
        const char* query;
        Ids expected;
    };
    // Rule 0 finds text only as it is written. The line break in the unit matches a space in the
    // query, yet a query that itself contains a line break finds nothing. The last row returns the
    // fox unit for "dog" because three characters are too few to test, so no unit can be excluded.
    const std::vector<Case> cases = {
        {0, "Quick", {"fox"}},   {0, "QUICK", {}},        {0, "quick", {}},
        {1, "QUICK", {"fox"}},   {1, "quick", {"fox"}},   {2, "quick", {"fox"}},  // through "Quick"
        {2, "LAZY", {"dog"}},    {0, "fox jumps", {"fox"}}, {0, "fox\njumps", {}},
        {0, "dog", {"fox", "dog"}},  // shorter than a window: every unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rule) + " " + c.query);
        EXPECT_EQ(indexOf(c.rule)->candidateIdentifiersForStringQuery(c.query), c.expected);
    }
}

TEST(QVTextIndex, ReindexingReplacesAUnitAndBackgroundIndexingEndsAtClose) {
    auto index = indexOf(0);
    EXPECT_EQ(index->textUnitCount(), 2u);
    index->indexTextUnit_withIdentifier_indexSynchronously("completely different words", "fox", true);
    // The fox unit's former words must be gone, not merely joined by the new ones.
    EXPECT_EQ(index->candidateIdentifiersForStringQuery("brown"), Ids{});
    EXPECT_EQ(index->candidateIdentifiersForStringQuery("different"), Ids{"fox"});

    // Without the last argument the units are queued for the background, so nothing may be assumed
    // about them until the index has been closed.
    for (int i = 0; i < 50; ++i) index->indexTextUnit_withIdentifier("unit number " + std::to_string(i), "u" + std::to_string(i));
    // Closing from another thread while this one keeps submitting cannot deadlock.
    std::thread closer([&] { index->closeIndex(); });
    index->indexTextUnit_withIdentifier("late unit", "late");
    closer.join();
    // Closing twice is allowed. This call follows the join, and the results below are read only
    // after it returns.
    index->closeIndex();
    // Two units from indexOf, fifty numbered ones and the late one make 53, so the late unit
    // counts whether it was submitted before or after closing began.
    EXPECT_EQ(index->textUnitCount(), 53u);
    EXPECT_TRUE(index->containsTextUnitWithIdentifier("u49"));
    EXPECT_EQ(index->candidateIdentifiersForStringQuery("number 17"), Ids{"u17"});
}

TEST(QVTextIndex, ADecodedIndexAnswersAsTheArchivedOne) {
    auto index = indexOf(2);
    auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(index));
    ASSERT_FALSE(data.empty());
    auto decoded = NSKeyedUnarchiver::unarchiveObjectWithData(data).asObject<QVTextIndex>();
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->caseRule(), 2);
    for (const char* query : {"quick", "brown fox", "SUN", "over", "cat", "sleeps in"}) {
        // The archived index supplies the expected answers, so this holds for queries too short to
        // filter, such as "cat", as well as for real matches.
        EXPECT_EQ(decoded->candidateIdentifiersForStringQuery(query), index->candidateIdentifiersForStringQuery(query)) << query;
    }
    // A library whose specification is cut short decodes as nothing.
    auto library = QVLibraryFragmentFilter::initWithFilterSpecification({1.0f, 1, 0});
    EXPECT_EQ(NSKeyedUnarchiver::unarchiveObjectWithData(NSKeyedArchiver::archivedDataWithRootObject(Value(library)))
                  .asObject<QVLibraryFragmentFilter>(),
              nullptr);
}

TEST(QVTextIndex, TheRegistryKeepsNamedIndexesUntilAMemoryWarning) {
    auto index = QVTextIndex::initWithCaseRule(0);
    QVTextIndex::addTextIndex_withName(index, "notes");
    QVTextIndex::addTextIndex_withName(index, "");  // missing parameter: logged, nothing registered
    QVTextIndex::addTextIndex_withName(nullptr, "other");
    EXPECT_EQ(QVTextIndex::textIndexWithName("notes"), index);
    EXPECT_EQ(QVTextIndex::textIndexWithName("other"), nullptr);
    // The local pointer still owns the index, so the null lookup below means that the registry
    // dropped its entry, not that the object died.
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    EXPECT_EQ(QVTextIndex::textIndexWithName("notes"), nullptr);
    QVTextIndex::addTextIndex_withName(index, "notes");
    QVTextIndex::removeTextIndexWithName("notes");
    EXPECT_EQ(QVTextIndex::textIndexWithName("notes"), nullptr);
}

TEST(QVDocumentFragmentFilter, FragmentsShorterThanTheWindowAlwaysMatch) {
    // With a window of 4, "abcdef" gives abcd, bcde and cdef. "bcdef" needs bcde and cdef, both
    // present, while "abcx" is itself one window that was never added.
    QVDocumentFragmentFilter filter("abcdef", {{6, 8.0f, 2}, 4});
    EXPECT_TRUE(filter.mightContainFragment("xyz"));
    EXPECT_TRUE(filter.mightContainFragment("bcdef"));
    EXPECT_FALSE(filter.mightContainFragment("abcx"));
    // Text shorter than the window adds nothing to the filter, so a fragment long enough to be
    // tested is refused.
    QVDocumentFragmentFilter empty("ab", {{2, 1.0f, 1}, 4});
    EXPECT_FALSE(empty.mightContainFragment("abab"));
}

}  // namespace
