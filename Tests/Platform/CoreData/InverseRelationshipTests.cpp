/*
 * Checks that the two sides of a relationship stay in step: setting a movie's studio changes that
 * studio's movie list, and setting the list changes the movies. One test makes three movies and
 * two studios, moves the movies about, saves, then reads and deletes through newly opened
 * contexts. Its steps build on each other, so each expectation depends on the links left by the
 * lines before it.
 */
#include <gtest/gtest.h>

#include "CoreData/NSManagedObjectContext.h"
#include "Platform/CoreData/StoreFixture.h"

using namespace store_tests;

namespace {

class InverseRelationships : public StoreTest {
protected:
    NSManagedObjectRef studio(const NSManagedObjectContextRef& context, const std::string& name) {
        auto s = context->insertNewObjectForEntityForName("Studio");
        s->setValue_forKey(name, "name");
        return s;
    }
    // Sorts the titles, so that expectations do not depend on the order in which the relationship
    // lists its movies.
    static std::vector<std::string> titlesOf(const NSManagedObjectRef& s) {
        std::vector<std::string> out;
        const Value movies = s->valueForKey("movies");
        for (size_t i = 0; i < movies.count(); ++i) out.push_back(movies.at(i).asObject<NSManagedObject>()->valueForKey("title").stringValue());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The bare pointer serves to compare identity: the tests hold their own reference to the
    // studio they compare it with.
    static NSManagedObject* studioOf(const NSManagedObjectRef& movie) { return movie->valueForKey("studio").asObject<NSManagedObject>().get(); }
};

using Titles = std::vector<std::string>;

}  // namespace

TEST_F(InverseRelationships, SettingEitherSideSetsTheOther) {
    auto context = openContext();
    auto lumen = studio(context, "Lumen"), arc = studio(context, "Arc");
    auto a = insertMovie(context, "A", 2001), b = insertMovie(context, "B", 2002), c = insertMovie(context, "C", 2003);

    a->setValue_forKey(lumen, "studio");  // to one: the studio's list gains the movie
    EXPECT_EQ(titlesOf(lumen), Titles{"A"});
    lumen->setValue_forKey(Value::array({a, b}), "movies");  // to many: each movie points back
    EXPECT_EQ(studioOf(b), lumen.get());
    // Lumen held A and B. Giving B to Arc must take it from Lumen without Lumen being touched,
    // leaving A there and B and C here.
    arc->setValue_forKey(Value::array({b, c}), "movies");  // B moves: it leaves Lumen
    EXPECT_EQ(titlesOf(lumen), Titles{"A"});
    EXPECT_EQ(studioOf(b), arc.get());
    EXPECT_EQ(studioOf(c), arc.get());
    c->setValue_forKey(Value(), "studio");  // cleared on one side, gone from the other
    EXPECT_EQ(titlesOf(arc), Titles{"B"});
    a->setValue_forKey(arc, "studio");
    EXPECT_EQ(titlesOf(lumen), Titles{});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(titlesOf(arc), (Titles{"A", "B"}));
    ASSERT_TRUE(context->save(nullptr));

    // Saved, both sides read back from a fresh coordinator; a deletion leaves the other side.
    auto fresh = openContext();
    auto request = NSFetchRequest::fetchRequestWithEntityName("Studio");
    request->setPredicate(NSPredicate::predicateWithFormat("name == 'Arc'"));
    auto saved = fresh->executeFetchRequest_error(*request, nullptr);
    ASSERT_TRUE(saved && saved->size() == 1);
    auto arcAgain = saved->front();
    EXPECT_EQ(titlesOf(arcAgain), (Titles{"A", "B"}));
    auto movieB = arcAgain->valueForKey("movies").at(0).asObject<NSManagedObject>();
    // The order of a to-many list is not assumed, so B is taken from whichever of the two places
    // holds it.
    if (movieB->valueForKey("title") != Value("B")) movieB = arcAgain->valueForKey("movies").at(1).asObject<NSManagedObject>();
    fresh->deleteObject(movieB);
    EXPECT_EQ(titlesOf(arcAgain), Titles{"A"});
    fresh->deleteObject(arcAgain);
    ASSERT_TRUE(fresh->save(nullptr));
    auto last = openContext();
    auto movies = last->executeFetchRequest_error(*NSFetchRequest::fetchRequestWithEntityName("Movie"), nullptr);
    ASSERT_TRUE(movies);
    for (const auto& movie : *movies) {
        const std::string title = movie->valueForKey("title").stringValue();
        if (title == "A") {  // its studio went
            EXPECT_TRUE(movie->valueForKey("studio").isNull());
        }
    }
    // Three movies were saved and B was deleted, so A and C remain: deleting a studio does not
    // delete its movies.
    EXPECT_EQ(movies->size(), 2u);
}
