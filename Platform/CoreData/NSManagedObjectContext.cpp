/*
 * Tracks the objects of one context, fetches them and saves their changes. inserted_, updated_ and
 * deleted_ hold what the next save writes, while three report lists hold what the next change
 * notice announces; bits in listed_ mirror updated_ and the report lists. The registry maps a
 * saved record to its live object, so fetches, look-ups by ID and merges meet the same one. With a
 * coordinator, fetches go to SQLite and are corrected by unsaved changes; without one, store_
 * serves them. save announces pending changes, writes, clears its lists and posts its own notice.
 */
#include "CoreData/NSManagedObjectContext.h"

#include <algorithm>
#include <unordered_set>

#include "CoreData/NSExpressionDescription.h"
#include "CoreData/NSManagedObjectInverses.h"
#include "CoreData/SQLPredicateTranslator.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSManagedObjectContext, NSObject);

namespace {
// The lists of a context that hold an object (NSManagedObject::listed_), so that membership is
// answered without a search.
enum : uint8_t { kUpdated = 1, kReportInserted = 2, kReportUpdated = 4, kReportDeleted = 8 };

Value arrayOf(const std::vector<NSManagedObjectRef>& objects) {
    Value::Array items;
    items.reserve(objects.size());
    for (const auto& o : objects) items.emplace_back(o);
    return Value(std::move(items));
}

// A list without objects gets no key, so a reader of the notice has to allow for each key being
// absent.
Value changeInfo(const std::vector<NSManagedObjectRef>& inserted, const std::vector<NSManagedObjectRef>& updated,
                 const std::vector<NSManagedObjectRef>& deleted) {
    Value info = Value::dictionary({});
    if (!inserted.empty()) info.set(NSInsertedObjectsKey, arrayOf(inserted));
    if (!updated.empty()) info.set(NSUpdatedObjectsKey, arrayOf(updated));
    if (!deleted.empty()) info.set(NSDeletedObjectsKey, arrayOf(deleted));
    return info;
}

void setError(NSError* error, int64_t code, std::string message) {
    if (error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, code, std::move(message));
}

void dropFrom(std::vector<NSManagedObjectRef>& list, const NSManagedObject* object) {
    std::erase_if(list, [&](const NSManagedObjectRef& o) { return o.get() == object; });
}
}  // namespace

bool NSManagedObjectContext::contains(const std::vector<NSManagedObjectRef>& list, const NSManagedObject* object) {
    return std::any_of(list.begin(), list.end(), [&](const NSManagedObjectRef& o) { return o.get() == object; });
}

void NSManagedObjectContext::addOnce(std::vector<NSManagedObjectRef>& list, const NSManagedObjectRef& object) {
    if (!contains(list, object.get())) list.push_back(object);
}

// ---- Objects ------------------------------------------------------------------------------------

NSManagedObjectRef NSManagedObjectContext::makeObject(const NSEntityDescriptionRef& entity) {
    // Objects refer to their context weakly, which needs the context itself to be owned by a
    // shared_ptr; shared_from_this fails otherwise.
    auto self = std::static_pointer_cast<NSManagedObjectContext>(shared_from_this());
    // The entity's factory supplies an object of its own class. If there is none, or it returns
    // null, a plain NSManagedObject is made.
    if (const auto& factory = entity->factory())
        if (auto object = factory(entity, self)) return object;
    return std::make_shared<NSManagedObject>(entity, self);
}

// With a coordinator the entity has to exist in the model, and an unknown name raises an exception
// instead of returning null. Without one any name is accepted and the object starts with no
// values.
NSManagedObjectRef NSManagedObjectContext::insertNewObjectForEntityForName(const std::string& entityName) {
    NSManagedObjectRef object;
    if (coordinator_) {
        auto entity = coordinator_->managedObjectModel() ? coordinator_->managedObjectModel()->entityNamed(entityName) : nullptr;
        if (!entity) NSException::raise(NSInvalidArgumentException, "The model has no entity named \"" + entityName + "\".");
        object = makeObject(entity);
        // Defaults go straight into the slots, so no change notices are sent for them.
        for (size_t i = 0; i < entity->attributes().size(); ++i) object->slots_[i] = entity->attributes()[i].defaultValue;
        // All properties count as changed, since the store has no row for the object yet.
        std::fill(object->changed_.begin(), object->changed_.end(), true);
    } else {
        object = std::make_shared<NSManagedObject>(entityName, std::static_pointer_cast<NSManagedObjectContext>(shared_from_this()));
    }
    // This ID is temporary: the object is found through inserted_ until save gives it a permanent
    // ID and registers it.
    object->objectID_ = std::make_shared<NSManagedObjectID>(entityName);
    object->inserted_ = true;
    object->listed_ |= kReportInserted;
    inserted_.push_back(object);
    reportInserted_.push_back(object);
    // Called last, when the object is already listed. Values set in awakeFromInsert reach
    // objectDidChange, which finds the object inserted and reported and adds nothing.
    object->awakeFromInsert();
    return object;
}

// Puts a changed object on the list for saving and the list for reporting, at most once each. The
// first change to a fetched object adds it to both. After processPendingChanges only the report
// bit is cleared, so the next change adds it to reportUpdated_ alone; after a save it goes on both
// again.
void NSManagedObjectContext::objectDidChange(const NSManagedObject& object) {
    auto& o = const_cast<NSManagedObject&>(object);
    if (o.deleted_) return;
    // A new object is written whole from inserted_, so it does not also belong in updated_.
    const bool toUpdate = !o.inserted_ && !(o.listed_ & kUpdated);
    const bool toReport = !(o.listed_ & (kReportInserted | kReportUpdated));
    // An object already listed (every change after the first, each value of a new object) costs nothing more.
    if (!toUpdate && !toReport) return;
    auto ref = std::static_pointer_cast<NSManagedObject>(o.shared_from_this());
    if (toUpdate) {
        o.listed_ |= kUpdated;
        updated_.push_back(ref);
    }
    if (toReport) {
        o.listed_ |= kReportUpdated;
        reportUpdated_.push_back(ref);
    }
}

// Takes the object off the lists for inserts and updates, then decides what is left to do. A saved
// object goes to deleted_ and is reported. A new one already announced is only reported, since the
// store has no row to delete. A new one not yet announced leaves no trace. A null, already deleted
// or foreign object is ignored.
void NSManagedObjectContext::deleteObject(const NSManagedObjectRef& object) {
    if (!object || object->deleted_ || object->managedObjectContext().get() != this) return;
    // The objects that held it let go of it (they are saved with the deletion).
    NSManagedObjectInverses::objectWillBeDeleted(*object);
    // Both answers are taken now, because the flags they come from are cleared below.
    const bool unsaved = object->inserted_;
    const bool unreported = object->listed_ & kReportInserted;
    if (unsaved) dropFrom(inserted_, object.get());
    if (object->listed_ & kUpdated) dropFrom(updated_, object.get());
    if (object->listed_ & kReportInserted) dropFrom(reportInserted_, object.get());
    if (object->listed_ & kReportUpdated) dropFrom(reportUpdated_, object.get());
    object->listed_ &= uint8_t(~(kUpdated | kReportInserted | kReportUpdated));
    object->inserted_ = false;
    if (!unsaved) {
        object->deleted_ = true;
        deleted_.push_back(object);
    }
    // An insert nobody heard of goes unheard; anything reported goes as a deletion.
    if (!unreported && !(object->listed_ & kReportDeleted)) {
        object->listed_ |= kReportDeleted;
        reportDeleted_.push_back(object);
    }
}

// The registry holds weak pointers, so a record whose object has been released reads as not
// registered.
NSManagedObjectRef NSManagedObjectContext::registered(const NSSQLiteStore& store, const NSEntityDescription& entity, int64_t primaryKey) const {
    auto it = registry_.find(Key{&store, &entity, primaryKey});
    return it == registry_.end() ? nullptr : it->second.lock();
}

// Makes the object the one that later fetches of its record return. Objects with a temporary ID or
// without an entity or store have no key and are skipped.
void NSManagedObjectContext::registerObject(const NSManagedObjectRef& object) {
    const auto& id = object->objectID();
    if (!id || id->isTemporaryID() || !object->entity()) return;
    auto store = id->persistentStore();
    if (!store) return;
    // Entries of released objects are swept out only when the map reaches a threshold, which is
    // then set to twice what survived. If 3000 entries survive, the next sweep comes at 6000; the
    // threshold is at least 1024. The cost of sweeping is thus spread over many registrations.
    if (registry_.size() >= registryCleanAt_) {
        std::erase_if(registry_, [](const auto& entry) { return entry.second.expired(); });
        registryCleanAt_ = std::max<size_t>(1024, registry_.size() * 2);
    }
    registry_[Key{store.get(), object->entity().get(), id->primaryKey()}] = object;
}

void NSManagedObjectContext::unregisterObject(const NSManagedObject& object) {
    const auto& id = object.objectID();
    if (!id || id->isTemporaryID() || !object.entity()) return;
    if (auto store = id->persistentStore()) registry_.erase(Key{store.get(), object.entity().get(), id->primaryKey()});
}

// Finds only an object this context already holds and creates nothing. Temporary IDs are searched
// for one by one among the inserted objects, permanent ones through the registry.
NSManagedObjectRef NSManagedObjectContext::objectRegisteredForID(const NSManagedObjectIDRef& objectID) const {
    if (!objectID) return nullptr;
    if (objectID->isTemporaryID()) {
        for (const auto& o : inserted_)
            if (o->objectID()->isEqual(Value(objectID))) return o;
        return nullptr;
    }
    if (!coordinator_) return nullptr;
    auto store = coordinator_->storeWithIdentifier(objectID->storeIdentifier());
    auto entity = store ? store->model()->entityNamed(objectID->entityName()) : nullptr;
    return entity ? registered(*store, *entity, objectID->primaryKey()) : nullptr;
}

// Returns the known object or makes a fault for the ID. The store is not asked whether the record
// exists, so a result here is no proof of it; existingObjectWithID_error does check.
NSManagedObjectRef NSManagedObjectContext::objectWithID(const NSManagedObjectIDRef& objectID) {
    if (auto object = objectRegisteredForID(objectID)) return object;
    if (!objectID || objectID->isTemporaryID() || !coordinator_) return nullptr;
    auto store = coordinator_->storeWithIdentifier(objectID->storeIdentifier());
    auto entity = store ? store->model()->entityNamed(objectID->entityName()) : nullptr;
    if (!entity) return nullptr;
    NSSQLiteStore::Row row;
    row.primaryKey = objectID->primaryKey();
    // The row carries only its key, so the new object has no cached values and its first access
    // goes to the store.
    return materialize(store, entity, std::move(row), true, true);
}

NSManagedObjectRef NSManagedObjectContext::existingObjectWithID_error(const NSManagedObjectIDRef& objectID, NSError* error) {
    auto object = objectWithID(objectID);
    // Only a fault without cached values leaves the record's existence open, so only then is the
    // row asked for.
    if (object && object->fault_ && !object->rowCached_) {
        auto store = std::static_pointer_cast<NSSQLiteStore>(object->objectID()->persistentStore());
        auto row = store ? store->fetchRow(*object->entity(), object->objectID()->primaryKey(), error) : std::nullopt;
        if (!row) object = nullptr;
    }
    if (object) {
        object->willAccessValueForKey(std::nullopt);
        return object;
    }
    // An error the store has already filled in is kept. The general message is for the case where
    // the row was simply not found.
    if (error && error->domain.empty())
        setError(error, 133000, "The object " + (objectID ? objectID->URIRepresentation() : std::string("(nil)")) + " does not exist.");
    return nullptr;
}

// Turns a fetched row into the context's one object for that record, reusing a registered one.
// keysOnly says that the row brings no values; asFault false loads the object before it is
// returned.
NSManagedObjectRef NSManagedObjectContext::materialize(const NSSQLiteStoreRef& store, const NSEntityDescriptionRef& entity,
                                                       NSSQLiteStore::Row&& row, bool keysOnly, bool asFault) {
    if (auto existing = registered(*store, *entity, row.primaryKey)) {
        // A fault with nothing loaded takes the fetched values; loaded objects keep theirs.
        if (existing->fault_ && !existing->rowCached_ && !keysOnly) {
            existing->slots_ = std::move(row.values);
            existing->rowCached_ = true;
        }
        if (!asFault && existing->fault_) fulfillFault(*existing);
        return existing;
    }
    auto object = makeObject(entity);
    object->objectID_ = store->objectIDFor(entity->name(), row.primaryKey);
    if (!keysOnly) {
        object->slots_ = std::move(row.values);
        object->rowCached_ = true;
    }
    // The object is a fault even when its values came with the row. Its first access then only
    // clears the flags and calls awakeFromFetch.
    object->fault_ = true;
    // Registered before it is loaded, so that awakeFromFetch, if it looks up this same record,
    // gets this object and not a second one.
    registerObject(object);
    if (!asFault) fulfillFault(*object);
    return object;
}

// Gives a fault its values, from the cached row or by one trip to the store, then calls
// awakeFromFetch. An object that is no longer a fault returns at once, so the hook runs once per
// load.
void NSManagedObjectContext::fulfillFault(NSManagedObject& object) {
    if (!object.fault_) return;
    if (!object.rowCached_) {
        auto store = object.objectID() ? std::dynamic_pointer_cast<NSSQLiteStore>(object.objectID()->persistentStore()) : nullptr;
        NSError error;
        auto row = store ? store->fetchRow(*object.entity(), object.objectID()->primaryKey(), &error) : std::nullopt;
        // A record deleted meanwhile reads as empty values.
        if (row) object.slots_ = std::move(row->values);
    }
    // Cleared before awakeFromFetch, which may read values; with the flag still set, each read
    // would start the load again.
    object.fault_ = false;
    object.rowCached_ = false;
    object.awakeFromFetch();
}

// Copies a saved row over the object, property by property. Say name was changed here and age was
// not. With keepOwnChanges, name keeps its value and its mark and age takes the saved value.
// Without it, both take the saved values and both marks are cleared.
void NSManagedObjectContext::mergeSavedValues(NSManagedObject& object, const NSSQLiteStore::Row& row, bool keepOwnChanges) {
    for (size_t i = 0; i < object.slots_.size() && i < row.values.size(); ++i) {
        if (keepOwnChanges && object.changed_[i]) continue;
        object.slots_[i] = row.values[i];
        object.changed_[i] = false;
    }
}

void NSManagedObjectContext::refreshObject_mergeChanges(const NSManagedObjectRef& object, bool merge) {
    // A new object has no saved row to return to.
    if (!object || object->managedObjectContext().get() != this || object->inserted_ || !object->entity()) return;
    // Dropping the changes, or having none, needs no fetch: the object becomes a fault again and
    // reads its row at the next access. Only a merge that has changes to keep reads the row at
    // once.
    if (!merge || !object->hasChanges()) {
        // Taken off the list so that the next save does not write an object whose changes were
        // dropped.
        if (object->listed_ & kUpdated) dropFrom(updated_, object.get());
        object->listed_ &= uint8_t(~kUpdated);
        std::fill(object->changed_.begin(), object->changed_.end(), false);
        object->fault_ = true;
        object->rowCached_ = false;
        return;
    }
    auto store = std::dynamic_pointer_cast<NSSQLiteStore>(object->objectID()->persistentStore());
    if (!store) return;
    if (auto row = store->fetchRow(*object->entity(), object->objectID()->primaryKey(), nullptr))
        mergeSavedValues(*object, *row, true);
}

// ---- Fetching -----------------------------------------------------------------------------------

std::optional<std::vector<NSManagedObjectRef>> NSManagedObjectContext::legacyFetch(const NSFetchRequest& request, NSError* error) {
    // A store that fails reports its own error. The message below is only for a context that has
    // no store.
    auto stored = store_ ? store_->objectsForEntityName(request.entityName(), error) : std::nullopt;
    if (!stored) {
        if (!store_) setError(error, NSPersistentStoreInvalidTypeError, "No store.");
        return std::nullopt;
    }
    std::vector<NSManagedObjectRef> objects;
    // The store knows nothing of unsaved deletions and inserts, so the first are left out here and
    // the second added below.
    for (const auto& o : *stored)
        if (!o->deleted_) objects.push_back(o);
    for (const auto& o : inserted_)
        if (o->entityName() == request.entityName()) objects.push_back(o);
    if (const auto& predicate = request.predicate())
        std::erase_if(objects, [&](const NSManagedObjectRef& o) { return !predicate->evaluateWithObject(*o); });
    const auto& descriptors = request.sortDescriptors();
    if (!descriptors.empty())
        std::stable_sort(objects.begin(), objects.end(), [&](const NSManagedObjectRef& a, const NSManagedObjectRef& b) {
            return NSSortDescriptor::compareObjects(descriptors, *a, *b) == NSOrderedAscending;
        });
    // Clamped to the size, since an offset of 10 into 5 objects would otherwise erase past the
    // end. Here it leaves an empty result.
    const uint64_t offset = std::min<uint64_t>(request.fetchOffset(), objects.size());
    objects.erase(objects.begin(), objects.begin() + int64_t(offset));
    if (request.fetchLimit() > 0 && objects.size() > request.fetchLimit()) objects.resize(request.fetchLimit());
    return objects;
}

// Returns objects whatever the request's own result type says; executeFetchRequestResults_error is
// the one that follows it.
std::optional<std::vector<NSManagedObjectRef>> NSManagedObjectContext::executeFetchRequest_error(const NSFetchRequest& request,
                                                                                                 NSError* error) {
    if (!coordinator_) return legacyFetch(request, error);
    auto results = storeFetch(request, NSManagedObjectResultType, error);
    if (!results) return std::nullopt;
    std::vector<NSManagedObjectRef> objects;
    objects.reserve(results->size());
    for (auto& v : *results) objects.push_back(v.asObject<NSManagedObject>());
    return objects;
}

std::optional<Value::Array> NSManagedObjectContext::executeFetchRequestResults_error(const NSFetchRequest& request, NSError* error) {
    return fetchResults(request, request.resultType(), error);
}

std::optional<Value::Array> NSManagedObjectContext::fetchResults(const NSFetchRequest& request, NSFetchRequestResultType resultType,
                                                                 NSError* error) {
    if (coordinator_) return storeFetch(request, resultType, error);
    auto objects = legacyFetch(request, error);
    if (!objects) return std::nullopt;
    Value::Array out;
    // Without a coordinator the objects are fetched first and then reduced to the kind of result
    // asked for, so a count here already reflects offset and limit.
    switch (resultType) {
    case NSCountResultType: out.emplace_back(int64_t(objects->size())); break;
    case NSManagedObjectIDResultType:
        for (const auto& o : *objects) out.emplace_back(o->objectID());
        break;
    case NSDictionaryResultType:
        for (const auto& o : *objects) {
            Value row = Value::dictionary({});
            // Only property names are served on this path. A null value leaves its key out of the
            // dictionary.
            for (const auto& p : request.propertiesToFetch())
                if (p.isString())
                    if (Value v = o->valueForKey(*p.asString()); !v.isNull()) row.set(std::string(*p.asString()), v);
            out.push_back(std::move(row));
        }
        break;
    default:
        for (const auto& o : *objects) out.emplace_back(o);
    }
    return out;
}

// Overrides the request's result type. Failure gives NSNotFound, so callers have to test for that
// before using the number.
uint64_t NSManagedObjectContext::countForFetchRequest_error(const NSFetchRequest& request, NSError* error) {
    auto results = fetchResults(request, NSCountResultType, error);
    if (!results || results->empty()) return NSNotFound;
    return uint64_t(results->front().integerValue());
}

// Answers a fetch in one of two ways. If the predicate and order can be put into SQL and no
// unsaved change touches the entity, the store does all the work. Otherwise it only supplies
// candidates, and filtering, sorting, offset and limit happen in memory. Dictionaries take a
// separate path that has no such fallback.
std::optional<Value::Array> NSManagedObjectContext::storeFetch(const NSFetchRequest& request, NSFetchRequestResultType resultType,
                                                               NSError* error) {
    const auto& model = coordinator_->managedObjectModel();
    auto entity = model ? model->entityNamed(request.entityName()) : nullptr;
    auto store = coordinator_->storeForEntityName(request.entityName());
    if (!entity || !store) {
        setError(error, NSPersistentStoreInvalidTypeError, "No store holds an entity named \"" + request.entityName() + "\".");
        return std::nullopt;
    }
    if (resultType == NSDictionaryResultType) return dictionaryFetch(request, entity, store, error);

    std::optional<SQLFragment> where;
    if (request.predicate()) where = SQLPredicateTranslator::translate(*request.predicate(), *entity);
    // No predicate counts as translated, because there is nothing left to test.
    const bool translated = !request.predicate() || where.has_value();
    auto order = SQLPredicateTranslator::orderBy(request.sortDescriptors(), *entity);

    // Unsaved changes to this entity's objects mean the store's answer must be corrected here.
    bool pending = false;
    if (request.includesPendingChanges()) {
        auto ofEntity = [&](const std::vector<NSManagedObjectRef>& list) {
            return std::any_of(list.begin(), list.end(), [&](const NSManagedObjectRef& o) { return o->entity() == entity; });
        };
        pending = ofEntity(inserted_) || ofEntity(updated_) || ofEntity(deleted_);
    }
    // Offset and limit may go to the store only when its rows are final. With a limit of 10 and
    // two of the ten rows deleted here, the store's cut would leave 8 although further rows
    // qualify.
    const bool inStore = translated && !pending && order.has_value();

    NSSQLiteStore::Query query;
    // Used even when the rest is done in memory, because it narrows the candidates. Objects whose
    // unsaved values now match are added back further down.
    if (where) {
        query.where = std::move(where->sql);
        query.bindings = std::move(where->bindings);
    }
    if (inStore) {
        query.orderBy = *order;
        query.limit = request.fetchLimit();
        query.offset = request.fetchOffset();
        if (resultType == NSCountResultType) {
            auto count = store->countRows(*entity, query, error);
            if (!count) return std::nullopt;
            return Value::Array{Value(int64_t(*count))};
        }
    }
    // Values are left out only when nothing here needs them; an in-memory predicate or sort reads
    // them.
    const bool keysOnly = inStore && (resultType == NSManagedObjectIDResultType || !request.includesPropertyValues());
    auto rows = store->fetchRows(*entity, query, keysOnly, error);
    if (!rows) return std::nullopt;

    Value::Array out;
    out.reserve(rows->size());
    if (inStore && resultType == NSManagedObjectIDResultType) {
        // IDs are made without creating objects, and a registered object lends its own ID.
        for (auto& row : *rows) {
            auto existing = registered(*store, *entity, row.primaryKey);
            out.emplace_back(existing ? existing->objectID() : store->objectIDFor(entity->name(), row.primaryKey));
        }
        return out;
    }
    const bool asFault = request.returnsObjectsAsFaults();
    registry_.reserve(registry_.size() + rows->size());
    if (inStore) {
        for (auto& row : *rows) out.emplace_back(materialize(store, entity, std::move(row), keysOnly, asFault));
        return out;
    }

    // Evaluated here: the store's candidates corrected by the unsaved changes, then the
    // predicate, order, offset and limit.
    std::vector<NSManagedObjectRef> objects;
    objects.reserve(rows->size());
    for (auto& row : *rows) {
        // Rows are asked for with values, so that the predicate and the sort below can read them
        // from the cached row.
        auto object = materialize(store, entity, std::move(row), false, asFault);
        if (!object->deleted_ || !request.includesPendingChanges()) objects.push_back(std::move(object));
    }
    // Take the predicate name == "Bob". An object saved as "Ann" and renamed "Bob" is missing from
    // the store's rows and joins here from updated_. One renamed from "Bob" to "Ann" is among the
    // rows and is removed by the predicate below. Inserted objects have no row, so they are added
    // without a look in seen.
    if (pending) {
        std::unordered_set<const NSManagedObject*> seen;
        for (const auto& o : objects) seen.insert(o.get());
        for (const auto& o : updated_)
            if (o->entity() == entity && !seen.count(o.get())) objects.push_back(o);
        for (const auto& o : inserted_)
            if (o->entity() == entity) objects.push_back(o);
    }
    if (const auto& predicate = request.predicate()) {
        // When the predicate could not be translated, the store has returned rows unfiltered and
        // each one is tested here.
        std::erase_if(objects, [&](const NSManagedObjectRef& o) {
            // Rows the store matched stand unless the object changed here.
            if (translated && !o->inserted_ && !(o->listed_ & kUpdated)) return false;
            return !predicate->evaluateWithObject(*o);
        });
    }
    if (!request.sortDescriptors().empty())
        std::stable_sort(objects.begin(), objects.end(), [&](const NSManagedObjectRef& a, const NSManagedObjectRef& b) {
            return NSSortDescriptor::compareObjects(request.sortDescriptors(), *a, *b) == NSOrderedAscending;
        });
    const uint64_t offset = std::min<uint64_t>(request.fetchOffset(), objects.size());
    objects.erase(objects.begin(), objects.begin() + int64_t(offset));
    if (request.fetchLimit() > 0 && objects.size() > request.fetchLimit()) objects.resize(request.fetchLimit());
    // Counted after offset and limit, so a limit of 10 gives at most 10.
    if (resultType == NSCountResultType) return Value::Array{Value(int64_t(objects.size()))};
    for (const auto& o : objects) {
        if (resultType == NSManagedObjectIDResultType) out.emplace_back(o->objectID());
        else out.emplace_back(o);
    }
    return out;
}

namespace {
// Turns an expression into SQL, working through nested arguments first. Any part it cannot express
// makes the whole result nullopt, and dictionaryFetch then reports an error. For a column C, max:
// over add:to: of C and 5 becomes max((C + ?)) with 5 bound.
std::optional<SQLFragment> expressionSQL(const NSExpression& e, const NSEntityDescription& entity) {
    switch (e.expressionType()) {
    case NSExpression::Type::Constant:
        // Constants are bound, not written into the text. Only numbers, strings and null are
        // accepted.
        if (!(e.constantValue().isNumber() || e.constantValue().isString() || e.constantValue().isNull())) return std::nullopt;
        return SQLFragment{"?", {e.constantValue()}};
    // The object itself stands for its row's primary key.
    case NSExpression::Type::EvaluatedObject: return SQLFragment{"Z_PK", {}};
    case NSExpression::Type::KeyPath: {
        auto col = SQLPredicateTranslator::column(e.keyPath(), entity);
        if (!col) return std::nullopt;
        return SQLFragment{*col, {}};
    }
    case NSExpression::Type::Function: break;
    }
    std::vector<SQLFragment> args;
    for (const auto& a : e.arguments()) {
        auto sql = expressionSQL(a, entity);
        if (!sql) return std::nullopt;
        args.push_back(std::move(*sql));
    }
    const std::string& f = e.function();
    // The text put before, between and after the arguments of a function. For one argument the
    // middle part is not used.
    struct Shape {
        const char* name;
        size_t arity;
        const char* before;
        const char* middle;
        const char* after;
    };
    // In SQLite total() gives 0.0 over no rows, where sum() would give NULL. The cast makes 7
    // divided by 2 come out as 3.5 instead of 3, and nullif turns a zero divisor into NULL, so the
    // result is NULL too.
    static constexpr Shape kShapes[] = {
        {"max:", 1, "max(", "", ")"},           {"min:", 1, "min(", "", ")"},
        {"sum:", 1, "total(", "", ")"},         {"average:", 1, "avg(", "", ")"},
        {"count:", 1, "count(", "", ")"},       {"abs:", 1, "abs(", "", ")"},
        {"add:to:", 2, "(", " + ", ")"},        {"from:subtract:", 2, "(", " - ", ")"},
        {"multiply:by:", 2, "(", " * ", ")"},   {"divide:by:", 2, "(CAST(", " AS REAL) / nullif(", ", 0))"},
        {"modulus:by:", 2, "(", " % nullif(", ", 0))"},
    };
    for (const auto& shape : kShapes) {
        // Name and argument count both have to match; a known function with the wrong number of
        // arguments ends as nullopt.
        if (f != shape.name || args.size() != shape.arity) continue;
        SQLFragment out{shape.before + args[0].sql, args[0].bindings};
        if (shape.arity == 2) {
            out.sql += shape.middle + args[1].sql;
            // The placeholders are matched by position, so the second argument's values have to
            // follow the first's.
            out.bindings.insert(out.bindings.end(), args[1].bindings.begin(), args[1].bindings.end());
        }
        out.sql += shape.after;
        return out;
    }
    return std::nullopt;
}
}  // namespace

// Builds one SELECT statement and lets the store run it. Each selected expression has an entry in
// columns at the same position, which says how to read it back. Nothing is corrected in memory, so
// whatever cannot be put into SQL is an error, and unsaved changes do not show.
std::optional<Value::Array> NSManagedObjectContext::dictionaryFetch(const NSFetchRequest& request, const NSEntityDescriptionRef& entity,
                                                                    const NSSQLiteStoreRef& store, NSError* error) {
    std::vector<NSSQLiteStore::ResultColumn> columns;
    // Owns the descriptions that columns point to. They are held by unique_ptr so that their
    // addresses stay put while the vector grows, and they have to live until fetchDictionaries
    // returns.
    std::vector<std::unique_ptr<NSAttributeDescription>> computedTypes;
    std::string select;
    std::vector<Value> bindings;
    // The only place that extends select and columns, which keeps the two in step.
    auto addColumn = [&](const std::string& sql, NSSQLiteStore::ResultColumn column) {
        select += (select.empty() ? "" : ", ") + sql;
        columns.push_back(std::move(column));
    };
    Value::Array properties = request.propertiesToFetch();
    // With no properties named, all attributes are fetched and relationships are left out.
    if (properties.empty())
        for (const auto& a : entity->attributes()) properties.emplace_back(a.name);
    for (const auto& p : properties) {
        if (const auto text = p.asString()) {
            const std::string name(*text);
            // Names are tried as an attribute, then as a to-one relationship, then as the object's
            // own ID. A to-many relationship has no single column to select and ends in the error
            // below.
            if (const auto* attribute = entity->attributeNamed(name)) {
                addColumn(SQLiteConnection::quoteIdentifier(name), {name, NSSQLiteStore::ColumnKind::Attribute, attribute, {}});
            } else if (const auto* relationship = entity->relationshipNamed(name); relationship && !relationship->toMany) {
                addColumn(SQLiteConnection::quoteIdentifier(name),
                          {name, NSSQLiteStore::ColumnKind::ObjectID, nullptr, relationship->destinationEntityName});
            } else if (name == "objectID" || name == "SELF") {
                addColumn("Z_PK", {name, NSSQLiteStore::ColumnKind::ObjectID, nullptr, entity->name()});
            } else {
                setError(error, NSPersistentStoreInvalidTypeError, "\"" + name + "\" is not a property of \"" + entity->name() + "\" to fetch.");
                return std::nullopt;
            }
            continue;
        }
        auto description = p.asObject<NSExpressionDescription>();
        auto sql = description ? expressionSQL(description->expression(), *entity) : std::nullopt;
        // The name becomes the key in the resulting dictionary, so an expression without one is
        // refused.
        if (!sql || description->name().empty()) {
            setError(error, NSPersistentStoreInvalidTypeError, "A property to fetch is neither a property name nor an expression the store can compute.");
            return std::nullopt;
        }
        NSSQLiteStore::ResultColumn column{description->name(), NSSQLiteStore::ColumnKind::Raw, nullptr, {}};
        // The declared result type decides how the value is read: as an object ID, as an attribute
        // of that type, or raw if the type is undefined.
        if (description->expressionResultType() == NSObjectIDAttributeType) {
            column.kind = NSSQLiteStore::ColumnKind::ObjectID;
            column.destinationEntity = entity->name();
        } else if (description->expressionResultType() != NSUndefinedAttributeType) {
            computedTypes.push_back(std::make_unique<NSAttributeDescription>(
                NSAttributeDescription::attribute(description->name(), description->expressionResultType())));
            column.kind = NSSQLiteStore::ColumnKind::Attribute;
            column.attribute = computedTypes.back().get();
        }
        addColumn(sql->sql, std::move(column));
        // Values are collected in the order of their placeholders in the statement: the selected
        // expressions first, then the predicate.
        bindings.insert(bindings.end(), sql->bindings.begin(), sql->bindings.end());
    }
    std::string sql = std::string("SELECT ") + (request.returnsDistinctResults() ? "DISTINCT " : "") + select + " FROM " +
                      NSSQLiteStore::tableName(entity->name());
    if (request.predicate()) {
        auto where = SQLPredicateTranslator::translate(*request.predicate(), *entity);
        if (!where) {
            // Only a predicate the store understands can select rows for computed or grouped values.
            if (auto key = SQLPredicateTranslator::unknownKey(*request.predicate(), *entity))
                setError(error, NSPersistentStoreInvalidTypeError,
                         "The predicate \"" + request.predicate()->predicateFormat() + "\" names \"" + *key + "\", which is not a property of \"" +
                             entity->name() + "\".");
            else
                setError(error, NSPersistentStoreInvalidTypeError,
                         "The predicate \"" + request.predicate()->predicateFormat() + "\" cannot be evaluated by the store for a fetch of dictionaries.");
            return std::nullopt;
        }
        sql += " WHERE " + where->sql;
        bindings.insert(bindings.end(), where->bindings.begin(), where->bindings.end());
    }
    if (!request.propertiesToGroupBy().empty()) {
        std::string groups;
        for (const auto& g : request.propertiesToGroupBy()) {
            // Grouping takes property names only; an expression description is refused with the
            // error below.
            auto col = g.isString() ? SQLPredicateTranslator::column(std::string(*g.asString()), *entity) : std::nullopt;
            if (!col) {
                setError(error, NSPersistentStoreInvalidTypeError, "A property to group by is not a property of \"" + entity->name() + "\".");
                return std::nullopt;
            }
            groups += (groups.empty() ? "" : ", ") + *col;
        }
        sql += " GROUP BY " + groups;
    }
    if (!request.sortDescriptors().empty()) {
        // The cut below relies on this text ending in ", Z_PK": "C ASC, Z_PK" becomes "C ASC".
        auto order = SQLPredicateTranslator::orderBy(request.sortDescriptors(), *entity);
        if (!order) {
            setError(error, NSPersistentStoreInvalidTypeError, "A sort key is not an attribute of \"" + entity->name() + "\".");
            return std::nullopt;
        }
        // Z_PK, the last key, means nothing once rows are grouped or made distinct.
        if (!request.propertiesToGroupBy().empty() || request.returnsDistinctResults()) order->resize(order->size() - std::string(", Z_PK").size());
        sql += " ORDER BY " + *order;
    }
    // SQLite accepts OFFSET only after a LIMIT, and a negative limit means no limit. An offset of
    // 20 alone gives LIMIT -1 OFFSET 20.
    if (request.fetchLimit() || request.fetchOffset())
        sql += " LIMIT " + (request.fetchLimit() ? std::to_string(request.fetchLimit()) : std::string("-1"));
    if (request.fetchOffset()) sql += " OFFSET " + std::to_string(request.fetchOffset());
    return store->fetchDictionaries(sql, bindings, columns, error);
}

// ---- Changes --------------------------------------------------------------------------------------

void NSManagedObjectContext::processPendingChanges() {
    // Nothing to report means no notice, so repeated calls cost almost nothing.
    if (reportInserted_.empty() && reportUpdated_.empty() && reportDeleted_.empty()) return;
    // The lists of a bulk insert run to thousands of objects: made into a notice only for a listener.
    auto center = NSNotificationCenter::defaultCenter();
    const bool heard = center->hasObserversForName_object(NSManagedObjectContextObjectsDidChangeNotification, this);
    Value info = heard ? changeInfo(reportInserted_, reportUpdated_, reportDeleted_) : Value();
    // The bits are cleared whether or not anyone listens; an object that kept its bit would not be
    // listed at its next change.
    for (auto* list : {&reportInserted_, &reportUpdated_, &reportDeleted_})
        for (const auto& o : *list) o->listed_ &= uint8_t(~(kReportInserted | kReportUpdated | kReportDeleted));
    // Emptied before the notice goes out, so changes made by an observer are listed afresh for the
    // next round. info still holds the objects being reported.
    reportInserted_.clear();
    reportUpdated_.clear();
    reportDeleted_.clear();
    if (heard)
        center->postNotificationName_object_userInfo(NSManagedObjectContextObjectsDidChangeNotification, shared_from_this(), std::move(info));
}

bool NSManagedObjectContext::save(NSError* error) {
    // Comes before the test for changes, because an observer may change objects in response, and
    // those changes then belong to this save.
    processPendingChanges();
    if (!hasChanges()) return true;
    if (!coordinator_) {
        if (!store_) {
            setError(error, NSPersistentStoreSaveError, "No store.");
            return false;
        }
        // A failed save returns with the lists untouched, so the same changes are there for
        // another attempt.
        if (!store_->saveChanges(inserted_, updated_, deleted_, error)) return false;
    } else {
        // One transaction per store; a model's entities normally live in one.
        struct Batch {
            NSSQLiteStoreRef store;
            std::vector<NSManagedObject*> inserted, updated, deleted;
        };
        std::vector<Batch> batches;
        // New objects of one entity follow each other by the thousand: the store their entity
        // lives in is looked up once for the run (the coordinator's look-up locks and scans).
        const NSEntityDescription* lastEntity = nullptr;
        size_t lastBatch = 0;
        // Finds or makes the batch for an object's store. A saved object goes to the store named
        // by its ID, a new one to the store that holds its entity. The pointer returned is good
        // only until the next call, which may grow the vector and move the batches.
        auto batchFor = [&](const NSManagedObject& o) -> Batch* {
            NSSQLiteStoreRef store;
            const bool temporary = !o.objectID() || o.objectID()->isTemporaryID();
            // The shortcut is limited to new objects, since a saved object's store comes from its
            // ID and may differ from that of its entity.
            if (temporary && o.entity() && o.entity().get() == lastEntity) return &batches[lastBatch];
            if (!temporary) store = std::dynamic_pointer_cast<NSSQLiteStore>(o.objectID()->persistentStore());
            if (!store) store = coordinator_->storeForEntityName(o.entityName());
            if (!store) return nullptr;
            size_t index = 0;
            while (index < batches.size() && batches[index].store != store) ++index;
            if (index == batches.size()) batches.push_back(Batch{store, {}, {}, {}});
            if (temporary && o.entity()) {
                lastEntity = o.entity().get();
                lastBatch = index;
            }
            return &batches[index];
        };
        // All objects are sorted into batches before anything is written, so an entity without a
        // store fails the save while the stores are still unchanged.
        for (const auto& o : inserted_) {
            Batch* b = batchFor(*o);
            if (!b) {
                setError(error, NSPersistentStoreSaveError, "No store holds an entity named \"" + o->entityName() + "\".");
                return false;
            }
            b->inserted.push_back(o.get());
        }
        for (const auto& o : updated_)
            if (Batch* b = batchFor(*o)) b->updated.push_back(o.get());
        for (const auto& o : deleted_)
            if (Batch* b = batchFor(*o)) b->deleted.push_back(o.get());
        for (auto& b : batches) {
            // Objects inserted in this save, by the row each gets.
            auto keys = b.store->save(b.inserted, b.updated, b.deleted, error);
            if (!keys) return false;
            registry_.reserve(registry_.size() + b.inserted.size());
            // The store returns the keys in the order of b.inserted, so the two are walked
            // together.
            for (size_t i = 0; i < b.inserted.size(); ++i) {
                NSManagedObject* o = b.inserted[i];
                // Replaces the temporary ID. Registration follows, as it skips objects whose ID is
                // still temporary.
                o->objectID_ = b.store->objectIDFor(o->entityName(), (*keys)[i]);
                o->inserted_ = false;
                std::fill(o->changed_.begin(), o->changed_.end(), false);
                registerObject(std::static_pointer_cast<NSManagedObject>(o->shared_from_this()));
            }
            for (NSManagedObject* o : b.updated) std::fill(o->changed_.begin(), o->changed_.end(), false);
            // A look-up by ID should no longer lead to the deleted object.
            for (NSManagedObject* o : b.deleted) unregisterObject(*o);
        }
    }
    // Runs after all batches, when every new object has its permanent ID. If two new objects A and
    // B refer to each other, converting A before B was saved would leave a strong reference to B
    // in place.
    for (const auto& o : inserted_) {
        o->inserted_ = false;
        o->looseChanged_ = false;
        o->storeRelationshipsByID();
    }
    for (const auto& o : updated_) {
        o->listed_ &= uint8_t(~kUpdated);
        o->looseChanged_ = false;
        // A changed object may refer to one inserted in this same save, so its references are
        // converted as well.
        o->storeRelationshipsByID();
    }
    auto center = NSNotificationCenter::defaultCenter();
    const bool heard = center->hasObserversForName_object(NSManagedObjectContextDidSaveNotification, this);
    // Built while the lists are still full. They are cleared before posting, so an observer that
    // calls save does not write the same changes again.
    Value info = heard ? changeInfo(inserted_, updated_, deleted_) : Value();
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    if (heard) center->postNotificationName_object_userInfo(NSManagedObjectContextDidSaveNotification, shared_from_this(), std::move(info));
    return true;
}

NSManagedObjectContext::~NSManagedObjectContext() {
    // Unsaved objects may hold each other through relationships.
    for (const auto& o : inserted_)
        if (o->entity())
            for (size_t i = o->entity()->attributes().size(); i < o->slots_.size(); ++i) o->slots_[i] = Value();
}

// Forgets all pending changes and known objects. Clearing the bits lets an object still held
// elsewhere be listed again; with the registry empty, later fetches make new objects for the same
// records.
void NSManagedObjectContext::reset() {
    for (auto* list : {&inserted_, &updated_, &deleted_, &reportInserted_, &reportUpdated_, &reportDeleted_}) {
        for (const auto& o : *list) o->listed_ = 0;
        list->clear();
    }
    registry_.clear();
}

// Brings another context's save into this one: updates, then deletions, then inserts, announced
// together in one notice at the end. It needs a coordinator, since records are matched by their
// IDs through its stores.
void NSManagedObjectContext::mergeChangesFromContextDidSaveNotification(const NSNotification& notification) {
    if (!coordinator_) return;
    const Value& info = notification.userInfo();
    // The notice may carry the other context's objects or plain IDs. Only the ID is taken, because
    // an object belongs to its own context.
    auto idOf = [](const Value& v) -> NSManagedObjectIDRef {
        if (auto object = v.asObject<NSManagedObject>()) return object->objectID();
        return v.asObject<NSManagedObjectID>();
    };
    // changeInfo leaves out empty lists, so a missing key is read as an empty array. Only objects
    // already registered here are updated; others get the saved values when they are fetched.
    for (const auto& v : info[NSUpdatedObjectsKey].count() ? *info[NSUpdatedObjectsKey].asArray() : Value::Array{}) {
        auto object = objectRegisteredForID(idOf(v));
        if (!object || object->deleted_) continue;
        if (object->fault_) {
            object->rowCached_ = false;  // loads the saved values when touched
        } else if (auto store = std::dynamic_pointer_cast<NSSQLiteStore>(object->objectID()->persistentStore())) {
            if (auto row = store->fetchRow(*object->entity(), object->objectID()->primaryKey(), nullptr)) {
                // Under these two policies, values changed here and not yet saved stay. Under any
                // other policy the saved row replaces them.
                const bool keepOwn = mergePolicy_ == NSMergeByPropertyObjectTrumpMergePolicyType || mergePolicy_ == NSErrorMergePolicyType;
                mergeSavedValues(*object, *row, keepOwn);
            }
        }
        if (!(object->listed_ & (kReportInserted | kReportUpdated))) {
            object->listed_ |= kReportUpdated;
            reportUpdated_.push_back(object);
        }
    }
    for (const auto& v : info[NSDeletedObjectsKey].count() ? *info[NSDeletedObjectsKey].asArray() : Value::Array{}) {
        auto object = objectRegisteredForID(idOf(v));
        if (!object) continue;
        // Taken off the list so that the next save does not try to update a row that is gone.
        if (object->listed_ & kUpdated) dropFrom(updated_, object.get());
        if (object->listed_ & kReportUpdated) dropFrom(reportUpdated_, object.get());
        // Deleted on both sides: the row is already gone, so this context has nothing left to
        // delete.
        if (object->deleted_) dropFrom(deleted_, object.get());
        object->listed_ &= uint8_t(~(kUpdated | kReportUpdated));
        object->deleted_ = true;
        unregisterObject(*object);
        if (!(object->listed_ & kReportDeleted)) {
            object->listed_ |= kReportDeleted;
            reportDeleted_.push_back(object);
        }
    }
    for (const auto& v : info[NSInsertedObjectsKey].count() ? *info[NSInsertedObjectsKey].asArray() : Value::Array{}) {
        // The ID is permanent by now, because save assigns IDs before it posts. The object is made
        // as a fault without reading its row, and reportInserted_ keeps it alive until the notice
        // has gone out.
        auto object = objectWithID(idOf(v));
        if (object && !(object->listed_ & (kReportInserted | kReportUpdated))) {
            object->listed_ |= kReportInserted;
            reportInserted_.push_back(object);
        }
    }
    // Announces the merge at once, so that observers of this context, such as a fetched results
    // controller, refresh without waiting for its next save.
    processPendingChanges();
}
