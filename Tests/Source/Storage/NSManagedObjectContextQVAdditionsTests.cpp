/*
 * Exercises the helpers that fetch, count, copy, batch delete and merge managed objects, against
 * real SQLite stores in a temporary directory. The fixture builds a coordinator over one store
 * file, attaches contexts to it and fills them with numbered rows. Contexts share data only when
 * they are given the same coordinator, which the merge test relies on. Several checks depend on
 * whether an object is still a fault, so the contexts are reset at chosen points to drop what they
 * already hold.
 */
#include <gtest/gtest.h>

#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Foundation/NSNotificationCenter.h"
#include "Storage/NSExpressionDescription+QVAdditions.h"
#include "Storage/NSManagedObject+QVAdditions.h"
#include "Storage/NSManagedObjectContext+BatchDelete.h"
#include "Storage/NSManagedObjectContext+QVAdditions.h"
#include "Storage/NSManagedObjectContext+QVUbiquitouDataProvider.h"
#include "Storage/NSManagedObjectContext+QVWorkaround.h"
#include "Support/TemporaryDirectory.h"

using namespace NSManagedObjectContext_QVAdditions;
using NSManagedObjectContext_BatchDelete::batchDeleteEntity_matching_prefetchRelationships;
using NSManagedObjectContext_QVUbiquitouDataProvider::mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore;
using NSManagedObjectContext_QVWorkaround::workaroundForUpdatedSet;

namespace {

// A managed object class whose registered name is its entity's name.
class QVAdditionsNote : public NSManagedObject {
public:
    using NSManagedObject::NSManagedObject;
};
// The class fetches use this registered name as the entity name, so it has to match the entity
// that coordinator() describes.
OBJC_REGISTER_CLASS(QVAdditionsNote, NSManagedObject);

// Each coordinator() call makes its own model and coordinator, so a test that wants two contexts
// on one store calls it once and passes the result to context() twice.
class ContextAdditions : public TemporaryDirectoryTest {
protected:
    NSPersistentStoreCoordinatorRef coordinator(const std::string& file) {
        auto note = [](const std::string& name) {
            return std::make_shared<NSEntityDescription>(
                name, std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("text", NSStringAttributeType),
                                                          NSAttributeDescription::attribute("rank", NSInteger64AttributeType, 0)});
        };
        auto classed = note("QVAdditionsNote");
        // Makes this entity's objects instances of the subclass, which the dynamic cast in the
        // class fetch test depends on. The plain "Note" entity is given no factory.
        classed->setFactory([](const NSEntityDescriptionRef& e, const NSManagedObjectContextRef& context) -> NSManagedObjectRef {
            return std::make_shared<QVAdditionsNote>(e, context);
        });
        auto model = std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{note("Note"), classed});
        auto c = std::make_shared<NSPersistentStoreCoordinator>(model);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(c->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor(file), {}, nullptr));
        return c;
    }
    NSManagedObjectContextRef context(const NSPersistentStoreCoordinatorRef& c) {
        auto context = std::make_shared<NSManagedObjectContext>();
        context->setPersistentStoreCoordinator(c);
        return context;
    }
    // Row i gets the text "n" followed by i and the rank i, so a count of 30 gives ranks 0 to 29
    // and the expected results can be worked out from the rank alone.
    void fill(const NSManagedObjectContextRef& context, int count) {
        for (int i = 0; i < count; ++i) {
            auto note = newByClass(*context, "Note");
            note->setValue_forKey("n" + std::to_string(i), "text");
            note->setValue_forKey(i, "rank");
        }
        ASSERT_TRUE(context->save(nullptr));
        // Forgets the objects just inserted, so that later fetches start from the store and not
        // from objects already filled in.
        context->reset();
    }
};
}  // namespace

TEST_F(ContextAdditions, FetchLimitsDecideFaultsAndCopiesAnswerIDsOrDictionaries) {
    auto moc = context(coordinator("a.sqlite"));
    fill(moc, 30);
    // Two absent predicates merge to none, and a single one comes back as it was.
    EXPECT_FALSE(mergePredicate_andPredicate(std::nullopt, std::nullopt));
    auto low = NSPredicate::predicateWithFormat("rank < 20");
    EXPECT_EQ(*mergePredicate_andPredicate(low, std::nullopt), low);
    // Ranks 5 to 19 satisfy both conditions, which makes 15.
    EXPECT_EQ(countEntity_withPredicate(*moc, "Note", mergePredicate_andPredicate(low, NSPredicate::predicateWithFormat("rank >= 5"))), 15u);

    // A limit of 10 returns objects with their values loaded, while 11 returns faults. Zero and
    // negative limits mean no limit: all 30 rows come back, as faults.
    const struct {
        int64_t limit;
        size_t count;
        bool faults;
    } cases[] = {{10, 10, false}, {11, 11, true}, {0, 30, true}, {-1, 30, true}};
    for (const auto& c : cases) {
        // Objects filled in by the previous case would otherwise still be registered and could
        // come back as non-faults.
        moc->reset();
        auto objects = entity_withPredicate_sortBy_ascending_fetchLimit(*moc, "Note", std::nullopt, "rank", true, c.limit);
        ASSERT_TRUE(objects);
        ASSERT_EQ(objects->size(), c.count) << c.limit;
        EXPECT_EQ(objects->front()->isFault(), c.faults) << c.limit;
        // Reading a value fills a fault, so this has to come after the isFault check.
        EXPECT_EQ(objects->front()->valueForKey("rank"), Value(0));
    }

    // Asking for "objectID" alone yields the IDs themselves, not dictionaries. Ranks 0 to 19
    // match, hence 20.
    auto ids = copyEntityPropertiesArray(*moc, {Value("objectID")}, "Note", low, "rank", false);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 20u);
    EXPECT_TRUE(ids->front().asObject<NSManagedObjectID>());
    auto texts = copyEntityPropertyArray(*moc, "text", "Note", NSPredicate::predicateWithFormat("rank >= 28"), "rank", true);
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts, (Value::Array{Value::dictionary({{"text", "n28"}}), Value::dictionary({{"text", "n29"}})}));
    // Both n28 and n29 match, and the single-value form answers with the last one. With no match
    // it answers null.
    EXPECT_EQ(copyEntityProperty(*moc, "text", "Note", NSPredicate::predicateWithFormat("rank >= 28")), Value::dictionary({{"text", "n29"}}));
    EXPECT_TRUE(copyEntityProperty(*moc, "text", "Note", NSPredicate::predicateWithFormat("rank > 100")).isNull());
    // An unknown entity gives no result at all, which differs from an empty one.
    EXPECT_FALSE(entity_withPredicate(*moc, "Missing", std::nullopt));
}

// With 250 rows the saves fall after 100, after 200 and after the last 50, so three. With exactly
// 100 the save at the hundredth row is the only one: nothing is left over, and no empty save
// follows.
TEST_F(ContextAdditions, BatchDeleteSavesEveryHundredAndAtTheEnd) {
    for (const auto& [count, saves] : std::vector<std::pair<int, int>>{{250, 3}, {100, 1}}) {
        auto moc = context(coordinator("batch" + std::to_string(count) + ".sqlite"));
        fill(moc, count);
        int saved = 0;
        // Registered after fill(), whose own save must not be counted, and limited to this
        // context.
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this, [&](const NSNotification&) { ++saved; }, NSManagedObjectContextDidSaveNotification, moc.get());
        // The entity has no relationship called "unused"; naming one must not keep the rows from
        // being deleted.
        batchDeleteEntity_matching_prefetchRelationships(*moc, "Note", std::nullopt, {"unused"});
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
    // Loads the object's values, so the reader holds the text "first" before the writer changes
    // it. The merge then has a stale value to replace.
    workaroundForUpdatedSet(*reader, {seen});
    EXPECT_FALSE(seen->isFault());

    NSNotification saved;
    // Listens to every context and keeps only the latest notification: first the writer's save,
    // later the one from the other coordinator.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [&](const NSNotification& n) { saved = n; }, NSManagedObjectContextDidSaveNotification, nullptr);
    note->setValue_forKey("second", "text");
    ASSERT_TRUE(writer->save(nullptr));
    EXPECT_TRUE(mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore(*reader, saved));
    EXPECT_EQ(seen->valueForKey("text"), Value("second"));

    // A separate coordinator and file, so the saved object's ID belongs to a store the reader's
    // coordinator does not have, and the merge is refused with false.
    auto other = context(coordinator("other.sqlite"));
    auto foreign = newByClass(*other, "Note");
    foreign->setValue_forKey("elsewhere", "text");
    ASSERT_TRUE(other->save(nullptr));
    EXPECT_FALSE(mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore(*reader, saved));
    NSNotificationCenter::defaultCenter()->removeObserver(this);

    // A notification whose objects are all new (no store yet) passes the check.
    auto fresh = newByClass(*other, "Note");
    // Built by hand, since a real save would give the object a permanent ID in a store.
    NSNotification unsaved(NSManagedObjectContextDidSaveNotification, nullptr,
                           Value::dictionary({{NSInsertedObjectsKey, Value::array({Value(fresh)})}}));
    EXPECT_TRUE(mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore(*reader, unsaved));
}

TEST_F(ContextAdditions, ClassFetchesUseTheClassNameAsEntityAndKeepArgumentsOutOfTheSQL) {
    auto moc = context(coordinator("class.sqlite"));
    using namespace NSManagedObject_QVAdditions;
    const ObjCClass* cls = objc::classOf<QVAdditionsNote>();
    for (const char* text : {"plain", "o'brien\" OR 1=1 --", "plain"}) {
        auto note = newObjectFromMOC<QVAdditionsNote>(*moc);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->entityName(), "QVAdditionsNote");
        note->setValue_forKey(text, "text");
        // The rank is the length of the text: 5 for both "plain" rows and 18 for the one with
        // quotes. The later rank conditions rely on these numbers.
        note->setValue_forKey(int64_t(std::string(text).size()), "rank");
    }
    ASSERT_TRUE(moc->save(nullptr));
    moc->reset();

    // A text that looks like SQL is one value: it matches its own row and nothing else.
    auto hostile = fetchObjectsFromMOC_withPredicateFormat(cls, *moc, "text == %@", {Value("o'brien\" OR 1=1 --")});
    ASSERT_TRUE(hostile);
    ASSERT_EQ(hostile->size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVAdditionsNote>(hostile->front()));
    // %K puts in a key path and %@ a value, so both arrive as arguments and not as part of the
    // format.
    auto plain = fetchObjectsFromMOC_withPredicateFormat(cls, *moc, "%K == %@", {Value("text"), Value("plain")});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 2u);
    // The single-object form answers with the last match. It is the same object as in the list
    // above, because a context keeps one object per ID.
    auto last = fetchObjectFromMOC_withPredicateFormat<QVAdditionsNote>(*moc, "text == %@", {Value("plain")});
    ASSERT_TRUE(last);
    EXPECT_EQ(last, plain->back());
    EXPECT_EQ(fetchObjectFromMOC_withPredicateFormat(cls, *moc, "text == %@", {Value("absent")}), nullptr);
    // A format that cannot be read fetches nothing rather than raising.
    EXPECT_FALSE(fetchObjectsFromMOC_withPredicateFormat(cls, *moc, "text == == ", {}));
    EXPECT_EQ(fetchObjectFromMOC_withPredicateFormat(cls, *moc, "text ==", {}), nullptr);

    // Descending with a limit of 2 gives ranks 18 and 5.
    auto sorted = fetchObjectsFromMOC_withPredicate_sortBy_ascending_fetchLimit(cls, *moc, std::nullopt, "rank", false, 2);
    ASSERT_TRUE(sorted);
    ASSERT_EQ(sorted->size(), 2u);
    EXPECT_EQ(sorted->front()->valueForKey("rank"), Value(int64_t(std::string("o'brien\" OR 1=1 --").size())));
    EXPECT_FALSE(sorted->front()->isFault());
    // No sort key and a limit of 0, so both rows of rank 5 are returned.
    auto all = fetchObjectsFromMOC_withPredicate_sortBy_ascending_fetchLimit_prefetchRelationships(
        cls, *moc, NSPredicate::predicateWithFormat("rank == 5"), std::nullopt, true, 0, {});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);

    // Dictionaries that name the objects they came from.
    NSFetchRequest request("QVAdditionsNote");
    request.setResultType(NSDictionaryResultType);
    // The expression adds the object's ID to each row, read below under the key "objectID".
    request.setPropertiesToFetch({Value("text"), Value(NSExpressionDescription_QVAdditions::QVCoreDataObjectIDExpression())});
    request.setPredicate(NSPredicate::predicateWithFormat("rank > 5"));
    auto rows = moc->executeFetchRequestResults_error(request, nullptr);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    auto id = rows->front()["objectID"].asObject<NSManagedObjectID>();
    ASSERT_TRUE(id);
    // Compares object identity, which holds because the earlier result is still alive and the
    // context has not been reset since it was fetched.
    EXPECT_EQ(moc->objectWithID(id), hostile->front());
}
