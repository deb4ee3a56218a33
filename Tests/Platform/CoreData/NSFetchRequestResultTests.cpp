/*
 * Runs fetch requests over five saved movies and checks the shape of the answer: objects, object
 * IDs, a count or dictionaries, with grouping, computed values, faults and paging. The fixture
 * saves the rows once per test, and the tests then change settings on a request and run it again,
 * so a setting stays in force until it is replaced. Requests that should succeed go through the
 * fixture's helper, while those that should fail call the context directly to look at the error.
 */
#include <gtest/gtest.h>

#include "CoreData/NSExpressionDescription.h"
#include "Platform/CoreData/StoreFixture.h"

using namespace store_tests;

namespace {
class FetchResults : public StoreTest {
protected:
    // The years repeat on purpose: 2000 twice, 2001 once and 2002 twice, which gives grouping and
    // distinct results something to fold. A failed save here is fatal, so the test body does not
    // run.
    void SetUp() override {
        context_ = openContext();
        const struct {
            const char* title;
            int64_t year;
            double rating;
        } rows[] = {{"A", 2000, 6.0}, {"B", 2000, 8.0}, {"C", 2001, 7.0}, {"D", 2002, 9.0}, {"E", 2002, 5.0}};
        for (const auto& r : rows) insertMovie(context_, r.title, r.year, r.rating);
        ASSERT_TRUE(context_->save(nullptr));
    }
    // A failed fetch is recorded with its message and answered as an empty array, so callers must
    // check the size before they index into the result.
    Value::Array fetch(NSFetchRequest& request) {
        NSError error;
        auto results = context_->executeFetchRequestResults_error(request, &error);
        EXPECT_TRUE(results) << error.localizedDescription();
        return results ? *results : Value::Array{};
    }
    NSManagedObjectContextRef context_;
};

Value::Array strings(std::initializer_list<const char*> names) {
    Value::Array out;
    for (const char* n : names) out.emplace_back(n);
    return out;
}
}  // namespace

TEST_F(FetchResults, ResultTypesAnswerObjectsIDsCountsAndDictionaries) {
    NSFetchRequest request("Movie");
    // Leaves C (7.0), D (9.0) and E (5.0). Sorted by falling rating they come as D, C, E, which is
    // why index 0 is D below.
    request.setPredicate(NSPredicate::predicateWithFormat("year >= %@", {2001}));
    request.setSortDescriptors({{"rating", false}});

    auto objects = fetch(request);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].asObject<NSManagedObject>()->valueForKey("title"), Value("D"));

    request.setResultType(NSManagedObjectIDResultType);
    auto ids = fetch(request);
    ASSERT_EQ(ids.size(), 3u);
    // The predicate and sort order are unchanged, so the first ID must belong to the first object
    // of the fetch before.
    EXPECT_TRUE(ids[0].asObject<NSManagedObjectID>()->isEqual(Value(objects[0].asObject<NSManagedObject>()->objectID())));

    request.setResultType(NSCountResultType);
    // A count comes back as an array holding one number, not as a bare number.
    EXPECT_EQ(fetch(request), Value::Array{Value(3)});
    EXPECT_EQ(context_->countForFetchRequest_error(request, nullptr), 3u);

    request.setResultType(NSDictionaryResultType);
    request.setPropertiesToFetch(strings({"title", "objectID"}));
    auto rows = fetch(request);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["title"], Value("D"));
    EXPECT_TRUE(rows[0]["objectID"].asObject<NSManagedObjectID>()->isEqual(ids[0]));
    EXPECT_TRUE(rows[0]["rating"].isNull()) << "only the properties asked for";

    request.setPropertiesToFetch(strings({"no such property"}));
    NSError error;
    // Called on the context itself, because the helper would record this expected failure as a
    // failed test.
    EXPECT_FALSE(context_->executeFetchRequestResults_error(request, &error));
    EXPECT_FALSE(error.localizedDescription().empty());
}

TEST_F(FetchResults, DictionariesGroupDistinctAndComputeExpressions) {
    NSFetchRequest request("Movie");
    request.setResultType(NSDictionaryResultType);
    request.setPropertiesToFetch(strings({"year"}));
    // Five movies share three years, so distinct rows fold to 2000, 2001 and 2002, and index 2 is
    // the latest.
    request.setReturnsDistinctResults(true);
    request.setSortDescriptors({{"year", true}});
    auto years = fetch(request);
    ASSERT_EQ(years.size(), 3u);
    EXPECT_EQ(years[2]["year"], Value(2002));

    auto best = std::make_shared<NSExpressionDescription>(
        "best", NSExpression::expressionForFunction_arguments("max:", {NSExpression::expressionForKeyPath("rating")}), NSDoubleAttributeType);
    auto count = std::make_shared<NSExpressionDescription>(
        "count", NSExpression::expressionForFunction_arguments("count:", {NSExpression::expressionForKeyPath("title")}),
        NSInteger64AttributeType);
    // Distinct is switched off so that grouping alone folds the rows. The sort by year still
    // holds: group 0 is 2000, with ratings 6.0 and 8.0, so best is 8.0 and count is 2. Group 2 is
    // 2002, with 9.0 and 5.0, so best is 9.0.
    request.setReturnsDistinctResults(false);
    request.setPropertiesToFetch({Value("year"), Value(best), Value(count)});
    request.setPropertiesToGroupBy(strings({"year"}));
    auto groups = fetch(request);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]["best"], Value(8.0));
    EXPECT_EQ(groups[0]["count"], Value(2));
    EXPECT_EQ(groups[2]["best"], Value(9.0));

    // Arithmetic with a bound constant, and each row's object ID.
    auto doubled = std::make_shared<NSExpressionDescription>(
        "doubled",
        NSExpression::expressionForFunction_arguments(
            "multiply:by:", {NSExpression::expressionForKeyPath("rating"), NSExpression::expressionForConstantValue(2)}),
        NSDoubleAttributeType);
    auto id = std::make_shared<NSExpressionDescription>("id", NSExpression::expressionForEvaluatedObject(), NSObjectIDAttributeType);
    // A new request, so the grouping and sort order set above do not carry over.
    NSFetchRequest each("Movie");
    each.setResultType(NSDictionaryResultType);
    each.setPropertiesToFetch({Value("title"), Value(doubled), Value(id)});
    each.setPredicate(NSPredicate::predicateWithFormat("title == 'C'"));
    auto rows = fetch(each);
    ASSERT_EQ(rows.size(), 1u);
    // C is rated 7.0, and 7.0 times 2 is 14.0.
    EXPECT_EQ(rows[0]["doubled"], Value(14.0));
    EXPECT_TRUE(rows[0]["id"].asObject<NSManagedObjectID>());

    // A predicate only memory can evaluate cannot select rows for computed values: a clear error.
    each.setPredicate(NSPredicate::predicateWithFormat("studio.name == 'x'"));
    NSError error;
    // The key path crosses a relationship to reach the name, and the request still asks for the
    // computed value set above.
    EXPECT_FALSE(context_->executeFetchRequestResults_error(each, &error));
    EXPECT_NE(error.localizedDescription().find("cannot be evaluated"), std::string::npos);
    // A key the entity does not have is named, wherever it sits in the predicate.
    each.setPredicate(NSPredicate::predicateWithFormat("title == 'C' AND NOT (colour == 'red')"));
    EXPECT_FALSE(context_->executeFetchRequestResults_error(each, &error));
    EXPECT_NE(error.localizedDescription().find("\"colour\", which is not a property of \"Movie\""), std::string::npos)
        << error.localizedDescription();
}

TEST_F(FetchResults, FaultsLimitsOffsetsAndBatchesShapeObjectFetches) {
    NSFetchRequest request("Movie");
    request.setSortDescriptors({{"title", true}});
    request.setReturnsObjectsAsFaults(false);
    auto loaded = fetch(request);
    ASSERT_EQ(loaded.size(), 5u);
    EXPECT_FALSE(loaded[0].asObject<NSManagedObject>()->isFault());

    // Drops the objects loaded above, so that the next fetch has to make new faults instead of
    // handing back movies already filled with values.
    context_->reset();
    request.setReturnsObjectsAsFaults(true);
    // By title the rows are A to E: skipping one and taking two gives B and C. The batch size,
    // larger than the page, and the prefetch of a studio that no movie has must not change that.
    request.setFetchOffset(1);
    request.setFetchLimit(2);
    request.setFetchBatchSize(100);
    request.setRelationshipKeyPathsForPrefetching({"studio"});
    auto page = fetch(request);
    ASSERT_EQ(page.size(), 2u);
    auto b = page[0].asObject<NSManagedObject>();
    // Checked before the title is read, since reading a value is what loads a fault.
    EXPECT_TRUE(b->isFault());
    EXPECT_EQ(b->valueForKey("title"), Value("B"));
    EXPECT_EQ(page[1].asObject<NSManagedObject>()->valueForKey("title"), Value("C"));

    // An offset past the five rows is an empty result, not an error.
    request.setFetchOffset(10);
    EXPECT_TRUE(fetch(request).empty());
    NSFetchRequest unknown("Nothing");
    NSError error;
    EXPECT_FALSE(context_->executeFetchRequest_error(unknown, &error));
    EXPECT_EQ(error.code, NSPersistentStoreInvalidTypeError);
}
