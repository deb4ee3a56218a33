#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSManagedObjectModel.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Support/TemporaryDirectory.h"

namespace store_tests {

// Movies with a title, year, rating, watched flag, release date and poster, each in a studio
// (to one); studios with a name and their movies (to many).
NSManagedObjectModelRef movieModel();

// A temporary folder and, on demand, coordinators and contexts over "Movies.sqlite" in it.
class StoreTest : public TemporaryDirectoryTest {
protected:
    std::string storePath() const { return pathFor("Movies.sqlite"); }
    NSPersistentStoreCoordinatorRef openCoordinator(NSManagedObjectModelRef model = movieModel(), const Value& options = {});
    NSManagedObjectContextRef contextOn(const NSPersistentStoreCoordinatorRef& coordinator);
    // A new coordinator on the store file and a context on it.
    NSManagedObjectContextRef openContext();
    NSManagedObjectRef insertMovie(const NSManagedObjectContextRef& context, const std::string& title, int64_t year,
                                   double rating = 0);
};

}  // namespace store_tests
