/*
 * Builds the two-entity movie model and opens SQLite stores on it for the tests that derive from
 * StoreTest. A context sits on a coordinator, which has the store file added to it, and
 * openContext goes through all three steps. Two calls of openContext share nothing but the file.
 */
#include "Platform/CoreData/StoreFixture.h"

namespace store_tests {

NSManagedObjectModelRef movieModel() {
    // Year, rating and watched have defaults, so a new movie holds 0, 0.0 and false there, while
    // attributes without one start as nil.
    auto movie = std::make_shared<NSEntityDescription>(
        "Movie",
        std::vector<NSAttributeDescription>{
            NSAttributeDescription::attribute("title", NSStringAttributeType),
            NSAttributeDescription::attribute("year", NSInteger64AttributeType, 0),
            NSAttributeDescription::attribute("rating", NSDoubleAttributeType, 0.0),
            NSAttributeDescription::attribute("watched", NSBooleanAttributeType, false),
            NSAttributeDescription::attribute("released", NSDateAttributeType),
            NSAttributeDescription::attribute("poster", NSBinaryDataAttributeType),
            NSAttributeDescription::attribute("extra", NSTransformableAttributeType),
        },
        std::vector<NSRelationshipDescription>{NSRelationshipDescription::toOne("studio", "Studio", "movies")});
    // The two relationships name each other as inverses, "studio" and "movies"; renaming one means
    // changing both entities.
    auto studio = std::make_shared<NSEntityDescription>(
        "Studio", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("name", NSStringAttributeType)},
        std::vector<NSRelationshipDescription>{NSRelationshipDescription::toManyRelationship("movies", "Movie", "studio")});
    return std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{movie, studio});
}

// A store that fails to open is recorded as a test failure, but the coordinator is returned all
// the same, without a store.
NSPersistentStoreCoordinatorRef StoreTest::openCoordinator(NSManagedObjectModelRef model, const Value& options) {
    auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(std::move(model));
    NSError error;
    auto store = coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", storePath(), options, &error);
    EXPECT_TRUE(store) << error.localizedDescription();
    return coordinator;
}

NSManagedObjectContextRef StoreTest::contextOn(const NSPersistentStoreCoordinatorRef& coordinator) {
    auto context = std::make_shared<NSManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    return context;
}

NSManagedObjectContextRef StoreTest::openContext() { return contextOn(openCoordinator()); }

// Nothing is written to the file until the caller saves the context.
NSManagedObjectRef StoreTest::insertMovie(const NSManagedObjectContextRef& context, const std::string& title, int64_t year, double rating) {
    auto movie = context->insertNewObjectForEntityForName("Movie");
    movie->setValue_forKey(title, "title");
    movie->setValue_forKey(year, "year");
    movie->setValue_forKey(rating, "rating");
    return movie;
}

}  // namespace store_tests
