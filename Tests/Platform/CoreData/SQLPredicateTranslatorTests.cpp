/*
 * Checks that a fetch predicate picks the same rows whether it becomes SQL or is evaluated object
 * by object. The fixture saves nine movies, then runs a predicate both ways and compares the sets
 * of primary keys, with a table of formats giving the number of rows expected. Formats with no SQL
 * form must still fetch the same result. The last two tests use no store and cover the format
 * parser alone: what it accepts, what it refuses, and that its printed form parses back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "CoreData/SQLPredicateTranslator.h"
#include "Foundation/NSException.h"
#include "Platform/CoreData/StoreFixture.h"

using namespace store_tests;

namespace {

class PredicateTranslation : public StoreTest {
protected:
    // The rows are chosen for their edge cases: quotes, LIKE and SQL wildcards, an accent, letter
    // case, and SQL text inside a title. A failed ASSERT here keeps the test body from running on
    // a half-filled store.
    void SetUp() override {
        context_ = openContext();
        struct Row {
            const char* title;
            int64_t year;
            double rating;
            bool watched;
        } rows[] = {
            {"Heat", 1995, 8.3, true},
            {"heat wave", 2001, 5.0, false},
            {"It's a \"Wonderful\" Life", 1946, 8.6, true},
            {"100% Wolf", 2020, 4.1, false},
            {"under_score", 1990, 6.0, false},
            {"Élan", 2010, 7.5, true},
            {"elan vital", 2011, 7.5, false},
            {"Robert'); DROP TABLE Movie;--", 2000, 1.0, false},
        };
        for (const auto& r : rows) {
            auto m = insertMovie(context_, r.title, r.year, r.rating);
            m->setValue_forKey(r.watched, "watched");
        }
        // One with no title and no rating at all.
        auto blank = context_->insertNewObjectForEntityForName("Movie");
        // The model gives rating a default of 0.0, so nil has to be set by hand. Title has no
        // default and is nil already, and watched stays at its default of false.
        blank->setValue_forKey(Value(), "rating");
        blank->setValue_forKey(1999, "year");
        // Saving comes before the fetch because inStore can match in SQL only what the file holds.
        ASSERT_TRUE(context_->save(nullptr));
        all_ = *context_->executeFetchRequest_error(NSFetchRequest("Movie"), nullptr);
        ASSERT_EQ(all_.size(), 9u);
    }

    // Evaluates the predicate on the objects SetUp fetched, with no SQL involved. Every row is a
    // Movie, so the primary key alone identifies it in both sets.
    std::set<int64_t> inMemory(const NSPredicate& p) const {
        std::set<int64_t> keys;
        for (const auto& o : all_)
            if (p.evaluateWithObject(*o)) keys.insert(o->objectID()->primaryKey());
        return keys;
    }
    // Runs the predicate through a real fetch. A failed fetch is recorded as a test failure and
    // gives an empty set, since a function that returns a value cannot use ASSERT.
    std::set<int64_t> inStore(const NSPredicate& p) const {
        NSFetchRequest request("Movie");
        request.setPredicate(p);
        request.setResultType(NSManagedObjectIDResultType);
        std::set<int64_t> keys;
        NSError error;
        auto ids = context_->executeFetchRequestResults_error(request, &error);
        EXPECT_TRUE(ids) << error.localizedDescription();
        if (ids)
            for (const auto& v : *ids) keys.insert(v.asObject<NSManagedObjectID>()->primaryKey());
        return keys;
    }

    NSManagedObjectContextRef context_;
    std::vector<NSManagedObjectRef> all_;
};

// One predicate with the arguments for its placeholders; both store tests loop over tables of
// these.
struct Case {
    const char* format;
    Value::Array arguments;
    size_t expected;  // rows matched
};

}  // namespace

TEST_F(PredicateTranslation, EveryOperatorMatchesInTheStoreWhatItMatchesInMemory) {
    // Expected counts follow from the SetUp rows. For "year >= 2000 AND rating < 7" five movies
    // pass the year, and the two rated 7.5 drop out, leaving 3. BETWEEN includes both ends: 1990,
    // 1995, 1999 and 2000 make 4. A value of the wrong type, as in "title == 5", matches nothing
    // and is no error.
    const Case cases[] = {
        {"title == 'Heat'", {}, 1},
        {"title ==[c] 'HEAT'", {}, 1},
        {"title != 'Heat'", {}, 8},  // the untitled one too
        {"title == nil", {}, 1},
        {"title != nil", {}, 8},
        {"rating == nil", {}, 1},
        {"year > 2000", {}, 4},
        {"year >= 2000 AND rating < 7", {}, 3},
        {"rating <= 5.0 OR watched == YES", {}, 6},
        {"NOT (year < 2000)", {}, 5},
        {"NOT (rating > 5)", {}, 4},  // nil is not greater: NOT makes it match
        {"title BEGINSWITH 'heat'", {}, 1},
        {"title BEGINSWITH[c] 'heat'", {}, 2},
        {"title ENDSWITH 'Life'", {}, 1},
        {"title CONTAINS %@", {"\"Wonderful\""}, 1},
        {"title CONTAINS %@", {"It's"}, 1},
        {"title CONTAINS '%'", {}, 1},
        {"title CONTAINS '_'", {}, 1},
        {"title LIKE '*Wolf'", {}, 1},
        {"title LIKE[c] 'h?at*'", {}, 2},
        {"title LIKE '100%*'", {}, 1},
        {"title MATCHES '[0-9]+% .*'", {}, 1},
        {"title ==[cd] 'elan'", {}, 1},
        {"title BEGINSWITH[cd] 'ELAN'", {}, 2},
        {"title ==[d] 'Elan'", {}, 1},
        {"title IN %@", {Value::array({"Heat", "Élan", "missing"})}, 2},
        {"title IN[c] {'HEAT', 'heat wave'}", {}, 2},
        {"title IN {nil, 'Heat'}", {}, 2},
        {"year IN {}", {}, 0},
        {"year IN {1995, 2001, 'x'}", {}, 2},
        {"year BETWEEN {1990, 2000}", {}, 4},
        {"title == %@", {"Robert'); DROP TABLE Movie;--"}, 1},
        {"title == 5", {}, 0},
        {"year == '1995'", {}, 0},
        {"year < 'z'", {}, 0},
        {"TRUEPREDICATE", {}, 9},
        {"FALSEPREDICATE", {}, 0},
        {"watched == 1", {}, 3},
        // Two values compare once, for every row alike.
        {"1 == %d OR year > 3000", {1}, 9},
        {"1 == %d OR watched == YES", {0}, 3},
        {"'a' ==[c] 'A' AND year > 2000", {}, 4},
        {"%@ == nil", {Value()}, 9},
    };
    const auto& entity = *context_->persistentStoreCoordinator()->managedObjectModel()->entityNamed("Movie");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const NSPredicate p = NSPredicate::predicateWithFormat(c.format, c.arguments);
        auto sql = SQLPredicateTranslator::translate(p, entity);
        // The checks below dereference the result, so an untranslated format ends the test here.
        ASSERT_TRUE(sql) << "translated";
        // Values are bound, never part of the text.
        for (const auto& v : sql->bindings)
            if (v.isString() && v.asString()->size() >= 3) {
                // Strings under three characters, such as "a" or "_", are not searched for, as a
                // keyword or column name may contain them by chance.
                EXPECT_EQ(sql->sql.find(*v.asString()), std::string::npos) << sql->sql;
            }
        // With no single quote anywhere in the text there is no string literal either, which
        // covers the short values passed over above.
        EXPECT_EQ(sql->sql.find('\''), std::string::npos) << sql->sql;
        const auto memory = inMemory(p);
        // The fixed count guards against both sides being wrong in the same way; the next check
        // compares the keys, so equal counts of different rows still fail.
        EXPECT_EQ(memory.size(), c.expected);
        EXPECT_EQ(inStore(p), memory) << sql->sql;
    }
    // The table is intact after the hostile title went through.
    EXPECT_EQ(context_->countForFetchRequest_error(NSFetchRequest("Movie"), nullptr), 9u);
}

// A translation that yields nothing must not fail the fetch: inStore still has to return a result,
// and the same one as inMemory. No movie has a studio, so the key path through it matches 0 rows.
TEST_F(PredicateTranslation, WhatTheStoreCannotTranslateIsEvaluatedInMemoryNotRefused) {
    const auto& entity = *context_->persistentStoreCoordinator()->managedObjectModel()->entityNamed("Movie");
    const Case cases[] = {
        {"studio.name == 'Lumen'", {}, 0},
        {"unknownKey == 3", {}, 0},
        {"title == %@", {Value::array({"Heat"})}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const NSPredicate p = NSPredicate::predicateWithFormat(c.format, c.arguments);
        EXPECT_FALSE(SQLPredicateTranslator::translate(p, entity));
        EXPECT_EQ(inStore(p), inMemory(p));
        EXPECT_EQ(inStore(p).size(), c.expected);
    }
    // Objects themselves: SELF IN a list of objects and IDs.
    const NSPredicate self = NSPredicate::predicateWithFormat("SELF IN %@", {Value::array({all_[0], all_[2]->objectID(), all_[4]})});
    ASSERT_TRUE(SQLPredicateTranslator::translate(self, entity));
    EXPECT_EQ(inStore(self), inMemory(self));
    EXPECT_EQ(inStore(self).size(), 3u);
    const NSPredicate notSelf = NSPredicate::predicateWithFormat("SELF != %@", {all_[1]});
    EXPECT_EQ(inStore(notSelf), inMemory(notSelf));
    EXPECT_EQ(inStore(notSelf).size(), 8u);
}

// A predicate's own format parses again, however deep the text it came from was (within the
// bound): its format nests no deeper than that text.
TEST(PredicateFormat, TheFormatOfADeepPredicateParsesAgain) {
    // Two shapes of depth: 70 negations in a row, and 99 nested pairs of parentheses.
    std::string negations(70, '!');
    std::string alternating = "a == 1";
    // AND and OR take turns so that no level can be merged with the next: the first rounds give
    // "(b == 2 OR a == 1)", then "(b == 2 AND (b == 2 OR a == 1))".
    for (int i = 0; i < 99; ++i) alternating = "(b == 2 " + std::string(i % 2 ? "AND " : "OR ") + alternating + ")";
    for (const std::string& text : {negations + "tit7.e = 4444444444444.", alternating}) {
        std::string error;
        auto predicate = NSPredicate::parse(text, {}, &error);
        ASSERT_TRUE(predicate) << error;
        auto again = NSPredicate::parse(predicate->predicateFormat(), {}, &error);
        ASSERT_TRUE(again) << error;
        // Printing must settle after one round: the format of the parsed format is the same text.
        EXPECT_EQ(again->predicateFormat(), predicate->predicateFormat());
    }
}

TEST(PredicateFormat, ParsesArgumentsKeyPathsAndCompoundsAndRejectsMalformedText) {
    // %K puts in a bare key path and %@ a quoted string. The printed form writes && as AND and
    // keeps the parentheses round the OR, without which AND would bind first.
    auto p = NSPredicate::predicateWithFormat("%K ==[c] %@ && (year > %d || rating >= %f) AND NOT watched == NO",
                                              {"title", "heat", 2000, 7.5});
    EXPECT_EQ(p.predicateFormat(), "title ==[c] \"heat\" AND (year > 2000 OR rating >= 7.5) AND NOT watched == NO");
    // No arguments are passed, so the formats with %@, %K or %d also fail for want of one. 1e999
    // is too large for a double, and BETWEEN needs two bounds.
    const char* bad[] = {"",         "title ==",           "title == 'open",     "== 3",           "title === 3",
                         "(a == 1",  "a == 1)",            "a BETWEEN {1}",      "a == %@",        "a == %K",
                         "a == %z",  "a ==[q] 'x'",        "a == 1 AND",         "a == {1, 2",     "a == 1e999",
                         "a IN %d"};
    for (const char* format : bad) {
        std::string error;
        EXPECT_FALSE(NSPredicate::parse(format, {}, &error)) << format;
        EXPECT_FALSE(error.empty()) << format;
    }
    // Depth alone is the fault here, as the parentheses balance. The null error pointer shows that
    // a caller may decline the message.
    std::string deep(5000, '(');
    EXPECT_FALSE(NSPredicate::parse(deep + "a == 1" + std::string(5000, ')'), {}, nullptr));
    // The same kind of mistake that parse reports by its result is thrown by predicateWithFormat.
    EXPECT_THROW(NSPredicate::predicateWithFormat("title =="), NSException);
}
