/*
 * Stores typed properties as rows of the admin table, with keys, domains and values bound as
 * statement arguments. Writes go through setProperty_forKey_domain, which counts matching rows and
 * then updates or inserts. The typed getters share valueOfColumn and differ only in the column
 * they name, so a value has to be read with the getter for the kind it was written as. The
 * database version and last access date are ordinary rows under the domain "database".
 */
#include "Cache/QVAdminTable.h"

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVAdminTable, NSObject);

QVAdminTable::QVAdminTable(std::shared_ptr<QVDatabaseHandle> db) : db_(std::move(db)) {
    // The schema puts no unique constraint on key and domain; one row per pair rests on
    // setProperty_forKey_domain counting before it inserts.
    db_->runStatement_arguments(NSString::stringWithFormat(
        "create table if not exists admin (pk %@, domain %@, key %@, stringValue %@, intValue %@, blobValue %@)",
        kCMDatabaseHandleIntegerPrimaryKey, kCMDatabaseHandleTextType, kCMDatabaseHandleTextType,
        kCMDatabaseHandleTextType, kCMDatabaseHandleIntegerType, kCMDatabaseHandleBlobType));
}

int64_t QVAdminTable::databaseVersion() {
    const auto rows = db_->arrayForQuery_arguments("select intValue from admin where key = ? and domain = ?",
                                                   {Value("version"), Value("database")});
    // 0 stands for a missing row as well as a stored 0; hasDatabaseVersion tells the two apart.
    return rows.empty() ? 0 : rows.front()["intValue"].integerValue();
}

void QVAdminTable::setDatabaseVersion(int64_t version) { setProperty_forKey_domain(Value(version), "version", "database"); }

bool QVAdminTable::hasDatabaseVersion() {
    const auto rows = db_->arrayForQuery_arguments_rawRows("select count(*) from admin where key = ? and domain = ?",
                                                           {Value("version"), Value("database")}, true);
    // count(*) yields a row even when nothing matches, so the number in it decides, not the
    // presence of a row.
    return !rows.empty() && rows.front().at(0).integerValue() > 0;
}

void QVAdminTable::setLastAccessDate(std::optional<NSDate> date) {
    const NSDate when = date.value_or(NSDate::date());
    // A float has 24 significant bits, so between 2^29 and 2^30 seconds it moves in steps of 64:
    // 700000030 is stored as 700000000.
    const float seconds = static_cast<float>(when.timeIntervalSinceReferenceDate());
    setProperty_forKey_domain(Value(static_cast<int64_t>(seconds)), "lastAccessDate", "database");
}

std::optional<NSDate> QVAdminTable::lastAccessDate() {
    const Value stored = numberValueForKey_domain("lastAccessDate", "database");
    if (stored.isNull()) return std::nullopt;
    return NSDate(static_cast<float>(stored.doubleValue()));
}

void QVAdminTable::setProperty_forKey_domain(const Value& value, const std::string& key,
                                             const std::optional<std::string>& domain) {
    // Without a domain the key alone is matched, so a row of any domain counts as existing and the
    // update below reaches every row with that key.
    const auto counted =
        domain ? db_->arrayForQuery_arguments_rawRows("select count(*) from admin where key = ? and domain = ?",
                                                      {Value(key), Value(*domain)}, true)
               : db_->arrayForQuery_arguments_rawRows("select count(*) from admin where key = ?", {Value(key)}, true);
    const bool exists = !counted.empty() && counted.front().at(0).integerValue() > 0;
    // The column comes from this fixed list, never from the caller's text.
    const char* column = value.isData() ? "blobValue" : value.isNumber() ? "intValue" : "stringValue";
    // Only the column of the value's kind is written; an update leaves the other value columns as
    // they were.
    const std::string c(column);
    if (exists) {
        if (domain)
            db_->runStatement_arguments("update admin set " + c + " = ? where key = ? and domain = ?",
                                        {value, Value(key), Value(*domain)});
        else
            db_->runStatement_arguments("update admin set " + c + " = ? where key = ?", {value, Value(key)});
    } else {
        // An insert without a domain leaves that column NULL, which "domain = ?" does not match,
        // so only lookups without a domain find the row.
        if (domain)
            db_->runStatement_arguments("insert into admin (key, domain, " + c + ") values (?,?,?)",
                                        {Value(key), Value(*domain), value});
        else
            db_->runStatement_arguments("insert into admin (key, " + c + ") values (?,?)", {Value(key), value});
    }
}

Value QVAdminTable::valueOfColumn(const char* column, const std::string& key, const std::optional<std::string>& domain) {
    // A placeholder can't stand for a column name, so it is pasted into the text; callers must
    // pass a fixed literal, as the getters below do.
    const std::string select = std::string("select ") + column + " from admin where key = ?";
    const auto rows = domain ? db_->arrayForQuery_arguments_rawRows(select + " and domain = ?", {Value(key), Value(*domain)}, true)
                             : db_->arrayForQuery_arguments_rawRows(select, {Value(key)}, true);
    // Only the first match is used, and the query sets no order among several.
    return rows.empty() ? Value() : rows.front().at(0);
}

Value QVAdminTable::numberValueForKey_domain(const std::string& key, const std::optional<std::string>& domain) {
    return valueOfColumn("intValue", key, domain);
}
Value QVAdminTable::stringValueForKey_domain(const std::string& key, const std::optional<std::string>& domain) {
    return valueOfColumn("stringValue", key, domain);
}
Value QVAdminTable::blobValueForKey_domain(const std::string& key, const std::optional<std::string>& domain) {
    return valueOfColumn("blobValue", key, domain);
}
