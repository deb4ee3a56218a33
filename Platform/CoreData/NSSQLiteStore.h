#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreData/NSManagedObjectModel.h"
#include "CoreData/NSPersistentStore.h"
#include "CoreData/SQLiteConnection.h"

// A store in one SQLite file (or in memory): one table per entity, named after it, with the row
// number Z_PK (never reused) and one column per property; Z_METADATA holds the store's UUID and
// its metadata dictionary as a binary property list, Z_MODEL the entities and properties the
// file was written with (so that a tool can read a store without the program's model).
//
// Columns: integers and booleans as INTEGER, reals and dates (seconds since the reference date)
// as REAL, strings as TEXT, data as BLOB, transformable values as binary property lists; a to-one
// relationship holds the related row's Z_PK, a to-many one the rows' Z_PK values separated by
// spaces. The file is in WAL mode with a busy time-out: another process may read and write it,
// and a save is one transaction, so a process killed mid-save leaves the last saved state.
//
// Every call takes the store's lock, which the coordinator's lock also takes.
class NSSQLiteStore : public NSPersistentStore {
public:
    // Opens or creates the file. A model with entities or properties the file lacks is added to
    // it when the options allow migration (NSMigratePersistentStoresAutomaticallyOption) or the
    // file is new; otherwise, as for a property whose type changed, the open fails with
    // NSPersistentStoreIncompatibleVersionHashError. A file that is not a store fails with
    // NSFileReadCorruptFileError. `type` is NSSQLiteStoreType, or NSInMemoryStoreType for a
    // private database in memory.
    static std::shared_ptr<NSSQLiteStore> open(const std::string& type, const std::string& path, NSManagedObjectModelRef model,
                                               const Value& options, NSError* error);
    // The model a store file was written with (its entities and properties, in the order the file
    // holds them), for tools that read stores without the program's model; null with the error
    // when the file is not a store.
    static NSManagedObjectModelRef modelOfStoreAtPath(const std::string& path, NSError* error);
    // The metadata of a store file without adding it; nullopt with the error when it is not one.
    static std::optional<Value> metadataAtPath(const std::string& path, NSError* error);

    std::string type() const override { return type_; }
    const NSManagedObjectModelRef& model() const { return model_; }
    std::recursive_mutex& mutex() const { return *mutex_; }

    // The metadata as last read or set; a change is written with the next save (or writeMetadata).
    Value metadata() const override;
    void setMetadata(Value metadata) override;
    bool writeMetadata(NSError* error);

    struct Row {
        int64_t primaryKey = 0;
        std::vector<Value> values;  // by property index; relationships as object IDs
    };
    struct Query {
        std::string where;  // empty: every row
        std::vector<Value> bindings;
        std::string orderBy;  // empty: by Z_PK
        uint64_t limit = 0, offset = 0;
    };
    std::optional<std::vector<Row>> fetchRows(const NSEntityDescription& entity, const Query& query, bool keysOnly, NSError* error);
    std::optional<uint64_t> countRows(const NSEntityDescription& entity, const Query& query, NSError* error);
    // nullopt without an error when the row is gone.
    std::optional<Row> fetchRow(const NSEntityDescription& entity, int64_t primaryKey, NSError* error);
    // A SELECT written by the caller over the entity's table, each row a dictionary of the named
    // columns (null values left out); kinds say how to read each column.
    enum class ColumnKind { Raw, Attribute, ObjectID };
    struct ResultColumn {
        std::string name;
        ColumnKind kind = ColumnKind::Raw;
        const NSAttributeDescription* attribute = nullptr;
        std::string destinationEntity;  // ObjectID
    };
    std::optional<Value::Array> fetchDictionaries(const std::string& sql, const std::vector<Value>& bindings,
                                                  const std::vector<ResultColumn>& columns, NSError* error);

    // Writes the changes in one transaction: new rows for the inserted objects (their new row
    // numbers are answered in order), the changed values of the updated ones, removal of the
    // deleted ones, and pending metadata. All or nothing.
    std::optional<std::vector<int64_t>> save(const std::vector<NSManagedObject*>& inserted, const std::vector<NSManagedObject*>& updated,
                                             const std::vector<NSManagedObject*>& deleted, NSError* error);

    NSManagedObjectIDRef objectIDFor(const std::string& entityName, int64_t primaryKey);
    // The value of a property read from a column, as objects hold it.
    Value readColumn(const SQLiteConnection::Statement& statement, int column, const NSEntityDescription& entity, size_t index);
    static Value readAttribute(const SQLiteConnection::Statement& statement, int column, NSAttributeType type);

    // The table's quoted name.
    static std::string tableName(const std::string& entityName);

private:
    friend class NSPersistentStoreCoordinator;
    NSSQLiteStore() = default;
    bool prepareSchema(bool migrate, NSError* error);
    Value bindingFor(const NSManagedObject& object, size_t index, const std::unordered_map<const NSManagedObject*, int64_t>& newKeys);
    // An attribute's value bound as bindingFor gives it, text and bytes in place.
    void bindAttribute(SQLiteConnection::Statement& statement, int column, const NSManagedObject& object, size_t index);
    bool fail(NSError* error, int64_t code, const std::string& message);

    std::string type_;
    NSManagedObjectModelRef model_;
    std::unique_ptr<SQLiteConnection> db_;
    // The coordinator's lock once the store is added to one.
    std::shared_ptr<std::recursive_mutex> mutex_ = std::make_shared<std::recursive_mutex>();
    bool metadataDirty_ = false;
};
using NSSQLiteStoreRef = std::shared_ptr<NSSQLiteStore>;

inline constexpr char NSMigratePersistentStoresAutomaticallyOption[] = "NSMigratePersistentStoresAutomaticallyOption";
inline constexpr char NSInferMappingModelAutomaticallyOption[] = "NSInferMappingModelAutomaticallyOption";
inline constexpr char NSReadOnlyPersistentStoreOption[] = "NSReadOnlyPersistentStoreOption";
