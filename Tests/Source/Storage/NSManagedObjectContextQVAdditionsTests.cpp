#include <gtest/gtest.h>

#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Foundation/NSNotificationCenter.h"
#include "Storage/NSManagedObjectContext+QVAdditions.h"
#include "Support/TemporaryDirectory.h"

using namespace NSManagedObjectContext_QVAdditions;

namespace {
class ContextAdditions : public TemporaryDirectoryTest {
protected:
    NSPersistentStoreCoordinatorRef coordinator(const std::string& file) {
        auto model = std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
            "Note", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("text", NSStringAttributeType),
                                                        NSAttributeDescription::attribute("rank", NSInteger64AttributeType, 0)})});
        auto c = std::make_shared<NSPersistentStoreCoordinator>(model);
        EXPECT_TRUE(c->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor(file), {}, nullptr));
        return c;
    }
    NSManagedObjectContextRef context(const NSPersistentStoreCoordinatorRef& c) {
        auto context = std::make_shared<NSManagedObjectContext>();
        context->setPersistentStoreCoordinator(c);
        return context;
    }
    void fill(const NSManagedObjectContextRef& context, int count) {
        for (int i = 0; i < count; ++i) {
            auto note = newByClass(*context, "Note");
            note->setValue_forKey("n" + std::to_string(i), "text");
            note->setValue_forKey(i, "rank");
        }
        ASSERT_TRUE(context->save(nullptr));
        context->reset();
    }
};
}  // namespace

TEST_F(ContextAdditions, FetchLimitsDecideFaultsAndCopiesAnswerIDsOrDictionaries) {
    auto moc = context(coordinator("a.sqlite"));
    fill(moc, 30);
    EXPECT_FALSE(mergePredicate_andPredicate(std::nullopt, std::nullopt));
    auto low = NSPredicate::predicateWithFormat("rank < 20");
    EXPECT_EQ(*mergePredicate_andPredicate(low, std::nullopt), low);
    EXPECT_EQ(countEntity_withPredicate(*moc, "Note", mergePredicate_andPredicate(low, NSPredicate::predicateWithFormat("rank >= 5"))), 15u);

    const struct {
        int64_t limit;
        size_t count;
        bool faults;
    } cases[] = {{10, 10, false}, {11, 11, true}, {0, 30, true}, {-1, 30, true}};
    for (const auto& c : cases) {
        moc->reset();
        auto objects = entity_withPredicate_sortBy_ascending_fetchLimit(*moc, "Note", std::nullopt, "rank", true, c.limit);
        ASSERT_TRUE(objects);
        ASSERT_EQ(objects->size(), c.count) << c.limit;
        EXPECT_EQ(objects->front()->isFault(), c.faults) << c.limit;
        EXPECT_EQ(objects->front()->valueForKey("rank"), Value(0));
    }

    auto ids = copyEntityPropertiesArray(*moc, {Value("objectID")}, "Note", low, "rank", false);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 20u);
    EXPECT_TRUE(ids->front().asObject<NSManagedObjectID>());
    auto texts = copyEntityPropertyArray(*moc, "text", "Note", NSPredicate::predicateWithFormat("rank >= 28"), "rank", true);
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts, (Value::Array{Value::dictionary({{"text", "n28"}}), Value::dictionary({{"text", "n29"}})}));
    EXPECT_EQ(copyEntityProperty(*moc, "text", "Note", NSPredicate::predicateWithFormat("rank >= 28")), Value::dictionary({{"text", "n29"}}));
    EXPECT_TRUE(copyEntityProperty(*moc, "text", "Note", NSPredicate::predicateWithFormat("rank > 100")).isNull());
    EXPECT_FALSE(entity_withPredicate(*moc, "Missing", std::nullopt));
}

TEST_F(ContextAdditions, BatchDeleteSavesEveryHundredAndAtTheEnd) {
    for (const auto& [count, saves] : std::vector<std::pair<int, int>>{{250, 3}, {100, 1}}) {
        auto moc = context(coordinator("batch" + std::to_string(count) + ".sqlite"));
        fill(moc, count);
        int saved = 0;
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this, [&](const NSNotification&) { ++saved; }, NSManagedObjectContextDidSaveNotification, moc.get());
        batchDeleteEntity_matching(*moc, "Note", std::nullopt);
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        EXPECT_EQ(saved, saves) << count;
        EXPECT_EQ(countEntity_withPredicate(*moc, "Note", std::nullopt), 0u);
    }
}

TEST_F(ContextAdditions, CheckedMergeRefusesSavesOfAnotherCoordinatorAndTakesNewObjects) {
    auto mine = coordinator("mine.sqlite");
    auto reader = context(mine);
    auto writer = context(mine);
    auto note = newByClass(*writer, "Note");
    note->setValue_forKey("first", "text");
    ASSERT_TRUE(writer->save(nullptr));
    auto seen = reader->objectWithID(note->objectID());
    workaroundForUpdatedSet(*reader, {seen});
    EXPECT_FALSE(seen->isFault());

    NSNotification saved;
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [&](const NSNotification& n) { saved = n; }, NSManagedObjectContextDidSaveNotification, nullptr);
    note->setValue_forKey("second", "text");
    ASSERT_TRUE(writer->save(nullptr));
    EXPECT_TRUE(mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore(*reader, saved));
    EXPECT_EQ(seen->valueForKey("text"), Value("second"));

    auto other = context(coordinator("other.sqlite"));
    auto foreign = newByClass(*other, "Note");
    foreign->setValue_forKey("elsewhere", "text");
    ASSERT_TRUE(other->save(nullptr));
    EXPECT_FALSE(mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore(*reader, saved));
    NSNotificationCenter::defaultCenter()->removeObserver(this);

    // A notification whose objects are all new (no store yet) passes the check.
    auto fresh = newByClass(*other, "Note");
    NSNotification unsaved(NSManagedObjectContextDidSaveNotification, nullptr,
                           Value::dictionary({{NSInsertedObjectsKey, Value::array({Value(fresh)})}}));
    EXPECT_TRUE(mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore(*reader, unsaved));
}
