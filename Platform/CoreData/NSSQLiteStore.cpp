/*
 * Keeps managed objects in an SQLite database, with one table per entity, one row per object and
 * one column per property. open() connects to the database and prepareSchema() fits its tables to
 * the model, guided by Z_MODEL, which records what the file was written with, and Z_METADATA,
 * which holds the store's identifier and metadata. Fetches turn columns into Values and object
 * IDs, and save() does the reverse in one transaction. Both directions rely on the same numbering
 * of an entity's properties: attributes first, then relationships. The instance methods that run
 * statements work on one connection under the store's mutex.
 */
#include "CoreData/NSSQLiteStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <map>
#include <set>

#include "CoreData/NSManagedObject.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSUUID.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSSQLiteStore, NSPersistentStore);

namespace {

// The declared type of an attribute's column. Dates are REAL because they are kept as seconds
// since the reference date, and types not named here, transformable ones among them, go into a
// BLOB.
const char* columnType(NSAttributeType type) {
    switch (type) {
    case NSInteger16AttributeType:
    case NSInteger32AttributeType:
    case NSInteger64AttributeType:
    case NSBooleanAttributeType: return "INTEGER";
    case NSDecimalAttributeType:
    case NSDoubleAttributeType:
    case NSFloatAttributeType:
    case NSDateAttributeType: return "REAL";
    case NSStringAttributeType: return "TEXT";
    default: return "BLOB";
    }
}

// Z_MODEL's kinds of property.
enum PropertyKind : int64_t { kAttribute = 0, kToOne = 1, kToMany = 2 };

// The stored form of a to-many relationship: the destination rows' keys in order, parted by single
// spaces. Keys 3 and 17 become "3 17", and no keys give an empty text.
std::string joinKeys(const std::vector<int64_t>& keys) {
    std::string out;
    for (int64_t k : keys) out += (out.empty() ? "" : " ") + std::to_string(k);
    return out;
}

// Reads back what joinKeys() wrote, keeping order and duplicates. Extra spaces are passed over,
// and a piece that does not begin with a number, or overflows 64 bits, is dropped without an
// error: "7 x 9" gives 7 and 9.
std::vector<int64_t> splitKeys(std::string_view text) {
    std::vector<int64_t> keys;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        int64_t key = 0;
        // With trailing spaces j equals i here, so no key is added and the outer loop ends.
        if (j > i && std::from_chars(text.data() + i, text.data() + j, key).ec == std::errc()) keys.push_back(key);
        i = j;
    }
    return keys;
}

bool readsTrue(const Value& options, const char* key) { return options[key].boolValue(); }

// The error for a statement on the store's own tables that failed with SQLite's code: "not a store"
// only on SQLite's verdict that the file is damaged or no database, or for a schema no store has
// (SQLITE_ERROR: a table missing or already there); a read or write that failed just now (busy, an
// I/O error, a full disk) says nothing of the file.
int64_t errorForFailedStatement(int code) {
    // The low byte of an extended SQLite code is its primary code, so every variant of
    // SQLITE_ERROR is matched. For example 513 & 0xFF is 1, which is SQLITE_ERROR, while 517 &
    // 0xFF is 5, which is SQLITE_BUSY.
    return SQLiteConnection::isDamageCode(code) || (code & 0xFF) == SQLITE_ERROR ? NSFileReadCorruptFileError : NSSQLiteError;
}

}  // namespace

// For splicing into SQL text only. Where a table name is compared as a value, as in hasTable
// below, the plain entity name is bound instead.
std::string NSSQLiteStore::tableName(const std::string& entityName) { return SQLiteConnection::quoteIdentifier(entityName); }

// Fills in the error if the caller wants one, and returns false so that a bool method can end with
// it. The SQLite code is taken from the connection as it is now, so call this before running
// another statement, a ROLLBACK included.
bool NSSQLiteStore::fail(NSError* error, int64_t code, const std::string& message) {
    if (error) {
        Value info = Value::dictionary({{NSError::NSLocalizedDescriptionKey, message}});
        if (!path_.empty()) info.set("NSFilePath", path_);
        // There is no connection yet when open() refuses a model or cannot open the file.
        if (db_ && db_->lastErrorCode()) info.set("NSSQLiteErrorDomain", int64_t(db_->lastErrorCode()));
        *error = NSError::errorWithDomain(NSCocoaErrorDomain, code, std::move(info));
    }
    return false;
}

std::shared_ptr<NSSQLiteStore> NSSQLiteStore::open(const std::string& type, const std::string& path, NSManagedObjectModelRef model,
                                                   const Value& options, NSError* error) {
    std::shared_ptr<NSSQLiteStore> store(new NSSQLiteStore);
    store->type_ = type;
    // An in-memory store keeps no path, so its errors name no file.
    store->path_ = type == NSInMemoryStoreType ? std::string() : path;
    store->options_ = options;
    store->model_ = std::move(model);
    if (!store->model_) {
        store->fail(error, NSPersistentStoreIncompatibleSchemaError, "The store needs a model.");
        return nullptr;
    }
    if (std::string problem = store->model_->validationError(); !problem.empty()) {
        store->fail(error, NSPersistentStoreIncompatibleSchemaError, problem);
        return nullptr;
    }
    std::string message;
    int code = 0;
    const bool readOnly = readsTrue(options, NSReadOnlyPersistentStoreOption);
    const std::string file = type == NSInMemoryStoreType ? ":memory:" : path;
    store->db_ = readOnly ? SQLiteConnection::openForReading(file, &message, &code) : SQLiteConnection::open(file, true, &message, &code);
    if (!store->db_) {
        // Only SQLite's own verdict makes the file a broken store: a full disk, a folder that cannot
        // be written or a side file refused leave a sound store that could not be opened.
        store->fail(error, SQLiteConnection::isDamageCode(code) ? NSFileReadCorruptFileError : NSSQLiteError,
                    "The file \"" + path + "\" could not be opened as a store: " + message);
        // fail() had no connection to ask for the SQLite code, so the one reported by the attempt
        // to open is added here.
        if (error && code) error->userInfo.set("NSSQLiteErrorDomain", int64_t(code));
        return nullptr;
    }
    // How long to wait for another connection's write lock, in seconds (the connection's own default
    // without the option).
    if (const Value& timeout = options["NSPersistentStoreTimeoutOption"]; timeout.isNumber() && timeout.doubleValue() >= 0)
        sqlite3_busy_timeout(store->db_->handle(), int(std::min(timeout.doubleValue(), 86400.0) * 1000));
    const bool migrate = readsTrue(options, NSMigratePersistentStoresAutomaticallyOption);
    if (!store->prepareSchema(migrate, error)) return nullptr;
    return store;
}

// Creates or extends the tables the model needs and loads the identifier and metadata. Everything
// runs in one transaction, so a refused or failed opening leaves the file as it was. Migration
// here only adds tables and columns; a property whose kind or type has changed is refused even
// when migration is asked for.
bool NSSQLiteStore::prepareSchema(bool migrate, NSError* error) {
    std::lock_guard lock(*mutex_);
    // A store opened read-only is read as it is: what the model lacks cannot be added to it.
    const bool readOnly = readsTrue(options_, NSReadOnlyPersistentStoreOption);
    if (readOnly) migrate = false;
    // IMMEDIATE takes the write lock before the first look at the tables, so two connections
    // cannot both find the file empty and both create them. A read-only opening needs just a
    // consistent view.
    if (!db_->execute(readOnly ? "BEGIN" : "BEGIN IMMEDIATE")) {
        // A busy or full store is whole: only SQLite's corrupt verdicts say the file is broken.
        return fail(error, SQLiteConnection::isDamageCode(db_->lastErrorCode()) ? NSFileReadCorruptFileError : NSSQLiteError,
                    "The store file could not be read: " + db_->lastError());
    }
    // The error is filled in before the ROLLBACK, since that statement would replace the
    // connection's last error code.
    auto rollback = [&](int64_t code, const std::string& message) {
        fail(error, code, message);
        db_->execute("ROLLBACK");
        return false;
    };
    // A statement that failed: the reason, and "not a store" only where SQLite says so.
    auto failed = [&](const std::string& what) { return rollback(errorForFailedStatement(db_->lastErrorCode()), what + db_->lastError()); };
    // Whether the table is there; nullopt when that could not be read.
    auto hasTable = [&](const std::string& name) -> std::optional<bool> {
        auto s = db_->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {Value(name)});
        if (!s) return std::nullopt;
        // step() returns false both at the end of the rows and on a failure; ok() tells the two
        // apart.
        if (s->step()) return true;
        return s->ok() ? std::optional<bool>(false) : std::nullopt;
    };
    const auto hasMetadata = hasTable("Z_METADATA");
    if (!hasMetadata) return failed("The store file could not be read: ");
    // No metadata table means that no store has been set up in this database yet.
    const bool fresh = !*hasMetadata;
    // An empty database cannot be turned into a store without writing to it.
    if (fresh && readOnly) return rollback(NSFileReadCorruptFileError, "The store's metadata is missing.");
    if (fresh) {
        if (!db_->executeScript("CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID TEXT NOT NULL, Z_PLIST BLOB);"
                                "CREATE TABLE Z_MODEL (Z_ENTITY TEXT NOT NULL, Z_NAME TEXT NOT NULL, Z_KIND INTEGER NOT NULL,"
                                " Z_TYPE INTEGER NOT NULL, Z_DESTINATION TEXT, PRIMARY KEY (Z_ENTITY, Z_NAME));"))
            return failed("The store could not be created: ");
        identifier_ = NSUUID::UUIDString();
        metadata_ = Value::dictionary({});
        // Z_VERSION 1 is the single row that the later reads and updates of the metadata select.
        // Its plist stays NULL until metadata is first written.
        if (!db_->execute("INSERT INTO Z_METADATA (Z_VERSION, Z_UUID, Z_PLIST) VALUES (1, ?, NULL)", {Value(identifier_)}))
            return failed("The store could not be created: ");
    } else {
        auto s = db_->prepare("SELECT Z_UUID, Z_PLIST FROM Z_METADATA WHERE Z_VERSION = 1");
        if (!s) return failed("The store's metadata could not be read: ");
        if (!s->step()) return s->ok() ? rollback(NSFileReadCorruptFileError, "The store's metadata is missing.")
                                       : failed("The store's metadata could not be read: ");
        // The metadata statement still stands on its row while this second query runs; its columns
        // are read below.
        const auto hasModel = hasTable("Z_MODEL");
        if (!hasModel) return failed("The store's metadata could not be read: ");
        if (!*hasModel) return rollback(NSFileReadCorruptFileError, "The store's metadata is missing.");
        identifier_ = s->text(0);
        metadata_ = Value::dictionary({});
        // A plist that is absent, unreadable or no dictionary leaves the metadata empty and does
        // not stop the opening.
        if (!s->isNull(1)) {
            auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(s->blob(1));
            if (plist && plist->isDictionary()) metadata_ = *plist;
        }
    }
    // What the file was written with.
    std::map<std::pair<std::string, std::string>, std::pair<int64_t, int64_t>> known;
    {
        // Read whole or not at all: a property missed by a failed read would be taken for a new one.
        auto s = db_->prepare("SELECT Z_ENTITY, Z_NAME, Z_KIND, Z_TYPE FROM Z_MODEL");
        if (!s) return failed("The store's model could not be read: ");
        while (s->step()) known[{s->text(0), s->text(1)}] = {s->integer(2), s->integer(3)};
        if (!s->ok()) return failed("The store's model could not be read: ");
    }
    // The walk follows the model, not the file. Tables and columns that the file has beyond the
    // model are neither checked nor removed, so their data stays.
    for (const auto& entity : model_->entities()) {
        const std::string table = tableName(entity->name());
        const auto hasEntityTable = hasTable(entity->name());
        if (!hasEntityTable) return failed("The store file could not be read: ");
        const bool tableExists = *hasEntityTable;
        if (!tableExists) {
            // A new entity is accepted in a new store or under migration. A read-only store had
            // migrate cleared above, so it is refused here.
            if (!fresh && !migrate)
                return rollback(NSPersistentStoreIncompatibleVersionHashError,
                                "The model used to open the store is incompatible with the one used to create the store (entity \"" +
                                    entity->name() + "\" is new).");
            // The table starts with just its key, and the loop below adds the columns, so new and
            // old tables take the same path. AUTOINCREMENT keeps SQLite from giving a deleted
            // row's key to a later one, so an old object ID cannot come to name another object.
            if (!db_->execute("CREATE TABLE " + table + " (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT)"))
                return rollback(NSSQLiteError, db_->lastError());
        }
        // Index i counts attributes first and relationships after them: with 3 attributes, index 4
        // is relationships()[1]. Reading and saving use the same numbering.
        for (size_t i = 0; i < entity->propertyCount(); ++i) {
            const std::string& name = entity->propertyNameAt(i);
            const bool isAttribute = i < entity->attributes().size();
            const auto* relationship = isAttribute ? nullptr : &entity->relationships()[i - entity->attributes().size()];
            const int64_t kind = isAttribute ? kAttribute : (relationship->toMany ? kToMany : kToOne);
            // Relationships have no attribute type and are recorded with 0, so for them the
            // comparison below turns on the kind alone.
            const int64_t type = isAttribute ? int64_t(entity->attributes()[i].attributeType) : 0;
            auto it = known.find({entity->name(), name});
            // A change from to-one to to-many, or from one attribute type to another, is an error.
            // A changed destination entity is not compared.
            if (it != known.end()) {
                if (it->second != std::pair{kind, type})
                    return rollback(NSPersistentStoreIncompatibleVersionHashError,
                                    "The model used to open the store is incompatible with the one used to create the store (\"" +
                                        entity->name() + "." + name + "\" changed its type).");
                continue;
            }
            // For a table created just above, the check on new entities has already decided, so
            // its columns are not questioned again.
            if (tableExists && !migrate && !fresh)
                return rollback(NSPersistentStoreIncompatibleVersionHashError,
                                "The model used to open the store is incompatible with the one used to create the store (\"" +
                                    entity->name() + "." + name + "\" is new).");
            // A to-one relationship holds the destination's key, a to-many one the text made by
            // joinKeys().
            const char* sqlType = isAttribute ? columnType(entity->attributes()[i].attributeType) : (relationship->toMany ? "TEXT" : "INTEGER");
            // The column and its Z_MODEL row are added together. A column without its record would
            // be taken for a new property at the next opening and added a second time, which
            // SQLite refuses.
            if (!db_->execute("ALTER TABLE " + table + " ADD COLUMN " + SQLiteConnection::quoteIdentifier(name) + " " + sqlType) ||
                !db_->execute("INSERT INTO Z_MODEL (Z_ENTITY, Z_NAME, Z_KIND, Z_TYPE, Z_DESTINATION) VALUES (?, ?, ?, ?, ?)",
                              {Value(entity->name()), Value(name), Value(kind), Value(type),
                               relationship ? Value(relationship->destinationEntityName) : Value()}))
                return rollback(NSSQLiteError, db_->lastError());
        }
    }
    // This also ends the read transaction of a read-only opening.
    if (!db_->execute("COMMIT")) return rollback(NSSQLiteError, db_->lastError());
    return true;
}

namespace {

// A file that is not there is reported as such, not as a database that cannot be opened.
bool storeFileIsThere(const std::string& path, NSError* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    // Saved at once, because building the message below may itself change errno.
    const int code = errno;
    if (error)
        *error = NSError::errorWithDescription(NSCocoaErrorDomain, code == ENOENT ? NSFileReadNoSuchFileError : NSFileReadUnknownError,
                                               "The file \"" + path + "\" cannot be opened: " +
                                                   (code == ENOENT ? std::string("no such file") : std::string(std::strerror(code))) + ".");
    return false;
}

// A store file opened only to be read: a folder or disk that takes no writes still lets it be read.
// Null with the error when it cannot be: "not a store" only on SQLite's verdict, else the reason.
std::unique_ptr<SQLiteConnection> openStoreFileForReading(const std::string& path, NSError* error) {
    std::string message;
    int code = 0;
    auto db = SQLiteConnection::openForReading(path, &message, &code);
    if (!db && error) {
        const bool damaged = SQLiteConnection::isDamageCode(code);
        *error = NSError::errorWithDescription(NSCocoaErrorDomain, damaged ? NSFileReadCorruptFileError : NSFileReadUnknownError,
                                               "The file \"" + path + (damaged ? "\" is not a store: " : "\" cannot be read: ") + message);
        // Zero means that SQLite gave no code, and then none is recorded.
        if (code) error->userInfo.set("NSSQLiteErrorDomain", int64_t(code));
    }
    return db;
}

// The error of a database whose store tables cannot be read: missing tables make it no store, a
// failed read (busy, an I/O error) says why.
void notAStore(const std::string& path, const SQLiteConnection& db, NSError* error) {
    if (!error) return;
    const int code = db.lastErrorCode();
    // With no SQLite error the query merely lacked its row, which makes the file no store.
    // SQLITE_ERROR, as for a missing table, comes out the same way, while a busy database is
    // reported as unreadable.
    const bool readFailed = code != 0 && errorForFailedStatement(code) != NSFileReadCorruptFileError;
    *error = NSError::errorWithDescription(NSCocoaErrorDomain, readFailed ? NSFileReadUnknownError : NSFileReadCorruptFileError,
                                           "The file \"" + path + (readFailed ? "\" cannot be read: " + db.lastError() : "\" is not a store."));
}

}  // namespace

// Rebuilds a model from the Z_MODEL rows, without needing the model the store was made with.
// Entities come out sorted by name, their properties in the order of their rows. Inverse names are
// not recorded in the file, so the relationships made here have none, and attributes carry just
// their name and type.
NSManagedObjectModelRef NSSQLiteStore::modelOfStoreAtPath(const std::string& path, NSError* error) {
    if (!storeFileIsThere(path, error)) return nullptr;
    auto db = openStoreFileForReading(path, error);
    if (!db) return nullptr;
    auto s = db->prepare("SELECT Z_ENTITY, Z_NAME, Z_KIND, Z_TYPE, Z_DESTINATION FROM Z_MODEL ORDER BY Z_ENTITY, rowid");
    if (!s) {
        notAStore(path, *db, error);
        return nullptr;
    }
    std::map<std::string, std::pair<std::vector<NSAttributeDescription>, std::vector<NSRelationshipDescription>>> entities;
    while (s->step()) {
        // The first row of an entity creates its entry, and later rows add to it.
        auto& [attributes, relationships] = entities[s->text(0)];
        const int64_t kind = s->integer(2);
        if (kind == kAttribute)
            attributes.push_back(NSAttributeDescription::attribute(s->text(1), NSAttributeType(s->integer(3))));
        else
            relationships.push_back(NSRelationshipDescription{s->text(1), s->text(4), kind == kToMany, {}});
    }
    // A read that failed part way is no store with fewer entities.
    if (!s->ok()) {
        notAStore(path, *db, error);
        return nullptr;
    }
    std::vector<NSEntityDescriptionRef> list;
    for (auto& [name, properties] : entities)
        list.push_back(std::make_shared<NSEntityDescription>(name, std::move(properties.first), std::move(properties.second)));
    return std::make_shared<NSManagedObjectModel>(std::move(list));
}

// Reads a file's metadata without a model and without opening it as a store, so the schema is
// neither checked nor changed.
std::optional<Value> NSSQLiteStore::metadataAtPath(const std::string& path, NSError* error) {
    if (!storeFileIsThere(path, error)) return std::nullopt;
    auto db = openStoreFileForReading(path, error);
    if (!db) return std::nullopt;
    auto s = db->prepare("SELECT Z_UUID, Z_PLIST FROM Z_METADATA WHERE Z_VERSION = 1");
    // A missing row and a failed read both end here; notAStore() tells them apart by the
    // connection's error code.
    if (!s || !s->step()) {
        notAStore(path, *db, error);
        return std::nullopt;
    }
    Value metadata = Value::dictionary({});
    if (!s->isNull(1))
        if (auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(s->blob(1)); plist && plist->isDictionary())
            metadata = *plist;
    // Set after the plist is taken over, so the identifier in its own column wins over any entry
    // of that name.
    metadata.set(NSStoreUUIDKey, s->text(0));
    metadata.set(NSStoreTypeKey, NSSQLiteStoreType);
    return metadata;
}

// The identifier and type are put into the copy handed out, not into metadata_, which holds the
// caller's entries alone.
Value NSSQLiteStore::metadata() const {
    std::lock_guard lock(*mutex_);
    Value out = metadata_;
    out.set(NSStoreUUIDKey, identifier_);
    out.set(NSStoreTypeKey, type_);
    return out;
}

// Replaces the whole dictionary in memory; anything that is not a dictionary clears it. The dirty
// flag makes the next save() write it, even one with no changed objects.
void NSSQLiteStore::setMetadata(Value metadata) {
    std::lock_guard lock(*mutex_);
    if (!metadata.isDictionary()) metadata = Value::dictionary({});
    // The store's own keys are not the caller's to change.
    metadata.mutableDictionary().erase(NSStoreUUIDKey);
    metadata.mutableDictionary().erase(NSStoreTypeKey);
    metadata_ = std::move(metadata);
    metadataDirty_ = true;
}

// Writes the metadata right away, outside save(). If encoding or writing fails, the dirty flag is
// left as it was, so a pending change is still picked up by the next save().
bool NSSQLiteStore::writeMetadata(NSError* error) {
    std::lock_guard lock(*mutex_);
    auto data = NSPropertyListSerialization::dataWithPropertyList_format_options_error(metadata_, NSPropertyListBinaryFormat_v1_0, 0, error);
    if (!data) return false;
    if (!db_->execute("UPDATE Z_METADATA SET Z_PLIST = ? WHERE Z_VERSION = 1", {Value(std::move(*data))}))
        return fail(error, NSPersistentStoreSaveError, "The store's metadata could not be written: " + db_->lastError());
    metadataDirty_ = false;
    return true;
}

// shared_from_this() needs the store to be owned by a shared_ptr, as open() makes it.
NSManagedObjectIDRef NSSQLiteStore::objectIDFor(const std::string& entityName, int64_t primaryKey) {
    return std::make_shared<NSManagedObjectID>(entityName, identifier_, primaryKey,
                                               std::static_pointer_cast<NSPersistentStore>(shared_from_this()));
}

// Reads one property of a row. The column is its place in the result and the index its place in
// the entity; they differ because fetchRows() puts Z_PK in column 0. Relationships come back as
// object IDs, not objects: "3 17" gives an array of two IDs. The rows they name are not looked up.
Value NSSQLiteStore::readColumn(const SQLiteConnection::Statement& s, int column, const NSEntityDescription& entity, size_t index) {
    if (s.isNull(column)) return Value();
    if (index >= entity.attributes().size()) {
        const auto& r = entity.relationships()[index - entity.attributes().size()];
        // The destination comes from the model in use, since the column holds nothing but the key.
        if (!r.toMany) return Value(objectIDFor(r.destinationEntityName, s.integer(column)));
        Value::Array ids;
        for (int64_t key : splitKeys(s.text(column))) ids.emplace_back(objectIDFor(r.destinationEntityName, key));
        return Value(std::move(ids));
    }
    return readAttribute(s, column, entity.attributes()[index].attributeType);
}

// The counterpart of bindingFor() for attributes, also used by fetchDictionaries(), where no
// entity index is at hand.
Value NSSQLiteStore::readAttribute(const SQLiteConnection::Statement& s, int column, NSAttributeType type) {
    if (s.isNull(column)) return Value();
    switch (type) {
    case NSInteger16AttributeType:
    case NSInteger32AttributeType:
    case NSInteger64AttributeType: return Value(s.integer(column));
    case NSBooleanAttributeType: return Value(s.integer(column) != 0);
    case NSDecimalAttributeType:
    case NSDoubleAttributeType:
    case NSFloatAttributeType: return Value(s.real(column));
    case NSDateAttributeType: return Value(NSDate::dateWithTimeIntervalSinceReferenceDate(s.real(column)));
    case NSStringAttributeType: return Value(s.text(column));
    case NSTransformableAttributeType: {
        auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(s.blob(column));
        // A transformable value that cannot be decoded reads as null, and the fetch goes on.
        return plist ? *plist : Value();
    }
    default: return s.value(column);
    }
}

namespace {
// The order matters to fetchRows(), which reads the key from column 0 and property i from column i
// + 1.
std::string selectList(const NSEntityDescription& entity, bool keysOnly) {
    std::string out = "Z_PK";
    if (keysOnly) return out;
    for (size_t i = 0; i < entity.propertyCount(); ++i) out += ", " + SQLiteConnection::quoteIdentifier(entity.propertyNameAt(i));
    return out;
}

// The part of a SELECT after its table. The where and orderBy parts go in as SQL text, with values
// left to the query's bindings. Without an order, rows come by key, so that limit and offset cut a
// stable sequence.
std::string tail(const NSSQLiteStore::Query& query) {
    std::string out;
    if (!query.where.empty()) out += " WHERE " + query.where;
    out += " ORDER BY " + (query.orderBy.empty() ? std::string("Z_PK") : query.orderBy);
    // A limit of 0 means no limit. SQLite takes OFFSET only after a LIMIT, and -1 is its form of
    // no limit: limit 0 with offset 20 gives " LIMIT -1 OFFSET 20".
    if (query.limit || query.offset) out += " LIMIT " + (query.limit ? std::to_string(query.limit) : std::string("-1"));
    if (query.offset) out += " OFFSET " + std::to_string(query.offset);
    return out;
}
}  // namespace

// An empty vector means that nothing matched; nullopt means that the fetch failed. With keysOnly
// set, the rows carry their keys and no values.
std::optional<std::vector<NSSQLiteStore::Row>> NSSQLiteStore::fetchRows(const NSEntityDescription& entity, const Query& query,
                                                                        bool keysOnly, NSError* error) {
    std::lock_guard lock(*mutex_);
    auto s = db_->prepare("SELECT " + selectList(entity, keysOnly) + " FROM " + tableName(entity.name()) + tail(query), query.bindings);
    if (!s) {
        fail(error, NSSQLiteError, "The fetch failed: " + db_->lastError());
        return std::nullopt;
    }
    std::vector<Row> rows;
    while (s->step()) {
        Row row;
        row.primaryKey = s->integer(0);
        if (!keysOnly) {
            row.values.reserve(entity.propertyCount());
            for (size_t i = 0; i < entity.propertyCount(); ++i) row.values.push_back(readColumn(*s, int(i + 1), entity, i));
        }
        rows.push_back(std::move(row));
    }
    // The loop also ends when a step fails. Rows read until then are dropped, so a partial result
    // is not taken for a whole one.
    if (!s->ok()) {
        fail(error, NSSQLiteError, "The fetch failed: " + db_->lastError());
        return std::nullopt;
    }
    return rows;
}

std::optional<uint64_t> NSSQLiteStore::countRows(const NSEntityDescription& entity, const Query& query, NSError* error) {
    std::lock_guard lock(*mutex_);
    // Counting over a subselect lets limit and offset apply to the rows, not to the single row of
    // the count: 50 matches with offset 40 and limit 20 count as 10.
    std::string sql = "SELECT count(*) FROM (SELECT Z_PK FROM " + tableName(entity.name()) + tail(query) + ")";
    auto s = db_->prepare(sql, query.bindings);
    if (!s || !s->step()) {
        fail(error, NSSQLiteError, "The count failed: " + db_->lastError());
        return std::nullopt;
    }
    return uint64_t(s->integer(0));
}

// Both a missing row and a failed fetch give nullopt; the error is filled in just for the failure.
std::optional<NSSQLiteStore::Row> NSSQLiteStore::fetchRow(const NSEntityDescription& entity, int64_t primaryKey, NSError* error) {
    Query query;
    query.where = "Z_PK = ?";
    query.bindings = {Value(primaryKey)};
    auto rows = fetchRows(entity, query, false, error);
    if (!rows || rows->empty()) return std::nullopt;
    return std::move(rows->front());
}

// Runs a ready-made SELECT and turns each row into a dictionary. Entry i of columns describes
// result column i, so both must be in the same order.
std::optional<Value::Array> NSSQLiteStore::fetchDictionaries(const std::string& sql, const std::vector<Value>& bindings,
                                                             const std::vector<ResultColumn>& columns, NSError* error) {
    std::lock_guard lock(*mutex_);
    auto s = db_->prepare(sql, bindings);
    if (!s) {
        fail(error, NSSQLiteError, "The fetch failed: " + db_->lastError());
        return std::nullopt;
    }
    Value::Array rows;
    while (s->step()) {
        Value row = Value::dictionary({});
        for (size_t i = 0; i < columns.size(); ++i) {
            const auto& c = columns[i];
            // A NULL column leaves its key out of the dictionary instead of storing a null under
            // it.
            if (s->isNull(int(i))) continue;
            Value v;
            switch (c.kind) {
            case ColumnKind::Raw: v = s->value(int(i)); break;
            case ColumnKind::ObjectID: v = Value(objectIDFor(c.destinationEntity, s->integer(int(i)))); break;
            // This kind of column needs its attribute set, as the type to read comes from there.
            case ColumnKind::Attribute: v = readAttribute(*s, int(i), c.attribute->attributeType); break;
            }
            row.set(c.name, std::move(v));
        }
        rows.push_back(std::move(row));
    }
    if (!s->ok()) {
        fail(error, NSSQLiteError, "The fetch failed: " + db_->lastError());
        return std::nullopt;
    }
    return rows;
}

// The value to store for property index, converted to what its column holds. newKeys gives the
// rows of objects inserted by the running save, whose own IDs may still be temporary.
Value NSSQLiteStore::bindingFor(const NSManagedObject& object, size_t index,
                                const std::unordered_map<const NSManagedObject*, int64_t>& newKeys) {
    const Value& v = object.storedValueAt(index);
    const auto& entity = *object.entity();
    if (index < entity.attributes().size()) {
        if (v.isNull()) return v;
        switch (entity.attributes()[index].attributeType) {
        case NSBooleanAttributeType: return Value(v.boolValue());
        case NSInteger16AttributeType:
        case NSInteger32AttributeType:
        // Strings are converted to numbers; a value that is neither a number nor a string is
        // stored as NULL.
        case NSInteger64AttributeType: return v.isNumber() || v.isString() ? Value(v.integerValue()) : Value();
        case NSDecimalAttributeType:
        case NSDoubleAttributeType:
        case NSFloatAttributeType: return v.isNumber() || v.isString() ? Value(v.doubleValue()) : Value();
        case NSStringAttributeType: return v.isString() ? v : Value(v.stringValue());
        case NSTransformableAttributeType: {
            auto data = NSPropertyListSerialization::dataWithPropertyList_format_options_error(v, NSPropertyListBinaryFormat_v1_0);
            return data ? Value(std::move(*data)) : Value();
        }
        default: return v;
        }
    }
    // The key of a related object, given as an object or as an ID. newKeys is asked first, because
    // a newly inserted object may have no other key yet. A target with a temporary ID and no new
    // row has no key.
    auto keyOf = [&](const Value& item) -> std::optional<int64_t> {
        NSManagedObjectIDRef id = item.asObject<NSManagedObjectID>();
        if (auto related = item.asObject<NSManagedObject>()) {
            if (auto it = newKeys.find(related.get()); it != newKeys.end()) return it->second;
            id = related->objectID();
        }
        if (id && !id->isTemporaryID()) return id->primaryKey();
        return std::nullopt;
    };
    // The value decides here, not the relationship's description: an array is stored as a key
    // list. Items without a key are left out, and the others keep their order.
    if (const auto* items = v.asArray()) {
        std::vector<int64_t> keys;
        for (const auto& item : *items)
            if (auto key = keyOf(item)) keys.push_back(*key);
        return Value(joinKeys(keys));
    }
    // A to-one target without a key is stored as NULL.
    if (auto key = keyOf(v)) return Value(*key);
    return Value();
}

// Binds one attribute straight to a statement, sparing the copy that bindingFor() would make of
// texts and bytes. The index must be that of an attribute, not a relationship. What is bound in
// place has to stay unchanged in the object until the statement has run.
void NSSQLiteStore::bindAttribute(SQLiteConnection::Statement& statement, int column, const NSManagedObject& object, size_t index) {
    const Value& v = object.storedValueAt(index);
    if (v.isNull()) return statement.bindNull(column);
    switch (object.entity()->attributes()[index].attributeType) {
    case NSBooleanAttributeType: return statement.bindInteger(column, v.boolValue() ? 1 : 0);
    case NSInteger16AttributeType:
    case NSInteger32AttributeType:
    case NSInteger64AttributeType:
        if (v.isNumber() || v.isString()) return statement.bindInteger(column, v.integerValue());
        return statement.bindNull(column);
    case NSDecimalAttributeType:
    case NSDoubleAttributeType:
    case NSFloatAttributeType:
        if (v.isNumber() || v.isString()) return statement.bindReal(column, v.doubleValue());
        return statement.bindNull(column);
    case NSStringAttributeType:
        if (const auto text = v.asString()) return statement.bindTextInPlace(column, *text);
        break;
    case NSBinaryDataAttributeType:
        if (const auto* bytes = v.asData()) return statement.bindBytesInPlace(column, *bytes);
        break;
    default: break;
    }
    // Reached by the types not handled above and by a text or data attribute holding some other
    // kind of value. The empty map is enough, since attributes name no objects.
    statement.bind(column, bindingFor(object, index, {}));
}

// Writes all changes in one transaction, or none of them. The order is new rows, their
// relationships, updates, deletions, then metadata. The result holds the new rows' keys, with key
// i belonging to inserted[i]; the objects' own IDs are not changed here, so the caller has to
// match them up by position.
std::optional<std::vector<int64_t>> NSSQLiteStore::save(const std::vector<NSManagedObject*>& inserted,
                                                        const std::vector<NSManagedObject*>& updated,
                                                        const std::vector<NSManagedObject*>& deleted, NSError* error) {
    std::lock_guard lock(*mutex_);
    if (readsTrue(options_, NSReadOnlyPersistentStoreOption)) {
        fail(error, NSPersistentStoreSaveError, "The store is read-only.");
        return std::nullopt;
    }
    // Takes the write lock at the start, so a wait for another connection, or its failure, comes
    // before any row is written.
    if (!db_->execute("BEGIN IMMEDIATE")) {
        fail(error, NSPersistentStoreSaveError, "The save could not start: " + db_->lastError());
        return std::nullopt;
    }
    // As in prepareSchema(), the error is recorded before the ROLLBACK can replace it.
    auto abort = [&](const std::string& message) -> std::optional<std::vector<int64_t>> {
        fail(error, NSPersistentStoreSaveError, message + db_->lastError());
        db_->execute("ROLLBACK");
        return std::nullopt;
    };
    // The rows of new objects, for relationships that name them (made after the inserts, and only
    // when an entity has relationships: a bulk insert of plain rows needs no map).
    std::unordered_map<const NSManagedObject*, int64_t> newKeys;
    std::vector<int64_t> keys;
    keys.reserve(inserted.size());
    // New rows first, with their attributes, so that relationships between new objects find their keys.
    // One statement per entity serves all of its rows, its values bound where the objects keep them.
    {
        struct EntityInsert {
            const NSEntityDescription* entity;
            SQLiteConnection::Statement statement;
        };
        std::vector<EntityInsert> statements;
        // Objects of one entity often follow each other, so the last statement is tried before the
        // list is searched.
        EntityInsert* last = nullptr;
        bool failed = false;
        for (NSManagedObject* object : inserted) {
            const auto& entity = *object->entity();
            if (!last || last->entity != &entity) {
                last = nullptr;
                for (auto& s : statements)
                    if (s.entity == &entity) last = &s;
            }
            if (!last) {
                std::string columns, marks;
                for (size_t i = 0; i < entity.attributes().size(); ++i) {
                    columns += ", " + SQLiteConnection::quoteIdentifier(entity.propertyNameAt(i));
                    marks += ", ?";
                }
                // SQLite has no form for an empty column list, so an entity without attributes
                // needs DEFAULT VALUES. Otherwise substr(2) drops the leading comma and space: ",
                // ?, ?" becomes "?, ?".
                const std::string sql =
                    columns.empty() ? "INSERT INTO " + tableName(entity.name()) + " DEFAULT VALUES"
                                    : "INSERT INTO " + tableName(entity.name()) + " (" + columns.substr(2) + ") VALUES (" + marks.substr(2) + ")";
                auto statement = db_->prepare(sql);
                if (!statement) {
                    failed = true;
                    break;
                }
                statements.push_back(EntityInsert{&entity, std::move(*statement)});
                // Taken anew after each push_back, which may move the vector's elements and leave
                // older pointers dangling.
                last = &statements.back();
            }
            auto& statement = last->statement;
            // SQLite refuses new bindings on a statement that has run until it is reset.
            statement.reset();
            // SQLite numbers parameters from 1, and attribute i stands at place i + 1 of the
            // column list.
            for (size_t i = 0; i < entity.attributes().size(); ++i) bindAttribute(statement, int(i + 1), *object, i);
            if (!statement.run()) {
                failed = true;
                break;
            }
            // Read directly after the insert, because the next one replaces it.
            keys.push_back(db_->lastInsertRowID());
        }
        if (failed) {
            // Ends the prepared inserts before abort() rolls the transaction back.
            statements.clear();
            return abort("The save failed: ");
        }
    }
    const auto hasRelationships = [](const std::vector<NSManagedObject*>& objects) {
        return std::any_of(objects.begin(), objects.end(), [](const NSManagedObject* o) { return !o->entity()->relationships().empty(); });
    };
    // Updated objects count too, since one of them may now point to an object inserted in this
    // save.
    if (hasRelationships(inserted) || hasRelationships(updated)) {
        newKeys.reserve(inserted.size());
        for (size_t i = 0; i < inserted.size(); ++i) newKeys.emplace(inserted[i], keys[i]);
    }
    // Writes an object's properties to the row with the given key in a single UPDATE. New objects
    // pass relationshipsOnly, as their attributes went in with the insert; updated ones pass
    // onlyChanged, so columns that did not change are not written.
    auto writeProperties = [&](NSManagedObject* object, bool onlyChanged, bool relationshipsOnly, int64_t key) {
        const auto& entity = *object->entity();
        std::string assignments;
        std::vector<Value> values;
        for (size_t i = relationshipsOnly ? entity.attributes().size() : 0; i < entity.propertyCount(); ++i) {
            if (onlyChanged && !object->changedAt(i)) continue;
            assignments += ", " + SQLiteConnection::quoteIdentifier(entity.propertyNameAt(i)) + " = ?";
            values.push_back(bindingFor(*object, i, newKeys));
        }
        // An UPDATE with no assignments is not valid SQL, and having nothing to write counts as
        // success.
        if (assignments.empty()) return true;
        // The key comes last, to match the final ? in the WHERE clause.
        values.emplace_back(key);
        return db_->execute("UPDATE " + tableName(entity.name()) + " SET " + assignments.substr(2) + " WHERE Z_PK = ?", values);
    };
    // A second pass is needed because a new object may refer to one further down the list, or two
    // may refer to each other; by now each has its row and key.
    for (NSManagedObject* object : inserted)
        if (!object->entity()->relationships().empty() && !writeProperties(object, false, true, newKeys[object]))
            return abort("The save failed: ");
    // An object without a permanent ID has no row to update and is passed over without an error.
    for (NSManagedObject* object : updated)
        if (object->objectID() && !object->objectID()->isTemporaryID() &&
            !writeProperties(object, true, false, object->objectID()->primaryKey()))
            return abort("The save failed: ");
    for (NSManagedObject* object : deleted) {
        // An object that was never saved has no row to delete.
        if (!object->objectID() || object->objectID()->isTemporaryID()) continue;
        if (!db_->execute("DELETE FROM " + tableName(object->entityName()) + " WHERE Z_PK = ?", {Value(object->objectID()->primaryKey())}))
            return abort("The save failed: ");
    }
    // Written inside the same transaction, so metadata and objects reach the file together or not
    // at all.
    if (metadataDirty_) {
        auto data = NSPropertyListSerialization::dataWithPropertyList_format_options_error(metadata_, NSPropertyListBinaryFormat_v1_0);
        if (!data || !db_->execute("UPDATE Z_METADATA SET Z_PLIST = ? WHERE Z_VERSION = 1", {Value(std::move(*data))}))
            return abort("The store's metadata could not be written: ");
    }
    if (!db_->execute("COMMIT")) return abort("The save could not be committed: ");
    // Cleared only once the commit has succeeded; after a rollback the metadata is still due and
    // goes with the next save.
    metadataDirty_ = false;
    return keys;
}
