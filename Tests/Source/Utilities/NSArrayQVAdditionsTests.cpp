/*
 * Checks the array helpers on plain vectors and on arrays of small dictionaries: searching,
 * filtering by key, reversing and deep copying. Several helpers have conditions on order that the
 * tests make visible. The search by bisection needs its input sorted by the key it is asked for,
 * while the filters accept any order and return their result sorted.
 */
#include <gtest/gtest.h>

#include "Utilities/NSArray+QVAdditions.h"

using namespace NSArray_QVAdditions;

namespace {

Value movie(const char* id, int rank) { return Value::dictionary({{"id", id}, {"rank", rank}}); }

// Reduces a result to its ids so that order and duplicates can be compared at once. A dictionary
// without an id shows up as empty text.
std::vector<std::string> ids(const Value::Array& movies) {
    std::vector<std::string> out;
    for (const Value& m : movies) out.push_back(m["id"].stringValue());
    return out;
}

TEST(NSArrayQVAdditions, FirstObjectAndReversal) {
    const std::vector<int> empty, numbers = {1, 2, 3};
    EXPECT_EQ(firstObject(empty), nullptr);
    // ASSERT and not EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(firstObject(numbers), nullptr);
    EXPECT_EQ(*firstObject(numbers), 1);
    EXPECT_EQ(qvReversedArray(numbers), (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(qvReversedArray(empty).empty());
}

TEST(NSArrayQVAdditions, ContainsStringCaseInsensitive) {
    const std::vector<std::string> genres = {"Drama", "Comedy", "Science Fiction"};
    EXPECT_TRUE(containsStringCaseInsensitive(genres, "comedy"));
    EXPECT_TRUE(containsStringCaseInsensitive(genres, "SCIENCE FICTION"));
    EXPECT_FALSE(containsStringCaseInsensitive(genres, "Horror"));
    EXPECT_FALSE(containsStringCaseInsensitive({}, "Drama"));
}

TEST(NSArrayQVAdditions, BisectionFindsTheFirstOfEqualValues) {
    // Rank 3 fills indexes 1 to 3, so a bisection that stopped at the middle element would return
    // 2 instead of 1. The ids rise along with the ranks, which makes the same array valid input
    // for the search by id.
    const Value::Array sorted = {movie("a", 1), movie("b", 3), movie("c", 3), movie("d", 3), movie("e", 7)};
    EXPECT_EQ(indexOfObjectWithValue_forKeyPath(sorted, Value(3), "rank"), 1u);
    EXPECT_EQ(indexOfObjectWithValue_forKeyPath(sorted, Value(1), "rank"), 0u);
    EXPECT_EQ(indexOfObjectWithValue_forKeyPath(sorted, Value(7), "rank"), 4u);
    EXPECT_EQ(indexOfObjectWithValue_forKeyPath(sorted, Value(4), "rank"), NSNotFound);
    EXPECT_EQ(indexOfObjectWithValue_forKeyPath(sorted, Value(9), "rank"), NSNotFound);
    EXPECT_EQ(indexOfObjectWithValue_forKeyPath(sorted, Value("c"), "id"), 2u);
    EXPECT_EQ(indexOfObjectWithValue_forKeyPath({}, Value(3), "rank"), NSNotFound);
}

TEST(NSArrayQVAdditions, KeyedFiltersAreMergeJoinsInSortedOrder) {
    const Value::Array movies = {movie("m3", 0), movie("m1", 0), Value::dictionary({{"rank", 2}}),
                                       movie("m2", 0), movie("m3", 1), movie("", 0)};
    const std::vector<std::string> wanted = {"m3", "m9", "m1"};

    // Both movies with id m3 are kept, m9 finds nothing, and the result is ordered by id and not
    // by position in either input.
    const auto matching = arrayOfObjectsContainingMatchingKey_matchingStrings(movies, "id", wanted);
    ASSERT_TRUE(matching.has_value());
    EXPECT_EQ(ids(*matching), (std::vector<std::string>{"m1", "m3", "m3"}));

    const auto others = arrayRemovingObjectsByKey_matchingStrings(movies, "id", wanted);
    // The two filters split the input without loss or overlap, here 3 and 3 out of 6.
    EXPECT_EQ(matching->size() + others.size(), movies.size());
    EXPECT_EQ(ids(others), (std::vector<std::string>{"", "", "m2"}));  // absent and empty ids never match
}

// With no keys, no key name or no objects, the matching filter returns no value, which differs
// from an empty result. The removing filter hands its input back in the original order, b before
// a, so it does not sort when it has nothing to do.
TEST(NSArrayQVAdditions, KeyedFilterGuards) {
    const Value::Array movies = {movie("b", 0), movie("a", 0)};
    EXPECT_FALSE(arrayOfObjectsContainingMatchingKey_matchingStrings(movies, "id", {}).has_value());
    EXPECT_FALSE(arrayOfObjectsContainingMatchingKey_matchingStrings(movies, "", {"a"}).has_value());
    EXPECT_FALSE(arrayOfObjectsContainingMatchingKey_matchingStrings({}, "id", {"a"}).has_value());
    EXPECT_EQ(ids(arrayRemovingObjectsByKey_matchingStrings(movies, "id", {})), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(ids(arrayRemovingObjectsByKey_matchingStrings(movies, "", {"a"})), (std::vector<std::string>{"b", "a"}));
}

TEST(NSArrayQVAdditions, RemovingMatchingStrings) {
    const std::vector<std::string> words = {"pear", "apple", "fig", "apple", "kiwi", "banana"};
    // Every occurrence of apple goes, a word that is not in the list is harmless, and the rest
    // comes back sorted.
    EXPECT_EQ(arrayRemovingMatchingStrings(words, {"kiwi", "apple", "zucchini"}),
              (std::vector<std::string>{"banana", "fig", "pear"}));
    EXPECT_EQ(arrayRemovingMatchingStrings(words, {}), words);  // unchanged and unsorted
    EXPECT_TRUE(arrayRemovingMatchingStrings({}, {"a"}).empty());
    EXPECT_TRUE(arrayRemovingMatchingStrings({"a", "a"}, {"a"}).empty());
}

TEST(NSArrayQVAdditions, DeepCopySharesNothing) {
    Value::Array original = {Value::dictionary({{"cast", Value::array({"A", "B"})}}), Value(1)};
    Value::Array copy = deepCopy(original);
    EXPECT_EQ(copy, original);
    // Changes a list nested two levels down. A copy of the outer array alone could still share it,
    // and the original would then count 3 as well.
    copy[0].mutableDictionary()["cast"].append("C");
    EXPECT_EQ(original[0]["cast"].count(), 2u);
    EXPECT_EQ(copy[0]["cast"].count(), 3u);
}

}  // namespace
