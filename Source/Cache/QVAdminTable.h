#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Database/QVDatabaseHandle.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// The key/domain property table of an item cache file: one row per (key, domain), the value in the
// column of its kind (data in blobValue, numbers in intValue, strings and dates in stringValue).
// Statement failures raise (QVDatabaseHandleStatementException).
class QVAdminTable : public NSObject {
public:
    // Binds to the connection and creates the table when missing.
    explicit QVAdminTable(std::shared_ptr<QVDatabaseHandle> db);

    int64_t databaseVersion();
    void setDatabaseVersion(int64_t version);
    bool hasDatabaseVersion();
    // Seconds since the reference date, kept as the platform keeps them (through a 32-bit float).
    void setLastAccessDate(std::optional<NSDate> date);
    std::optional<NSDate> lastAccessDate();

    void setProperty_forKey_domain(const Value& value, const std::string& key, const std::optional<std::string>& domain);
    // The stored value, or a null Value when there is no row.
    Value numberValueForKey_domain(const std::string& key, const std::optional<std::string>& domain);
    Value stringValueForKey_domain(const std::string& key, const std::optional<std::string>& domain);
    Value blobValueForKey_domain(const std::string& key, const std::optional<std::string>& domain);

private:
    Value valueOfColumn(const char* column, const std::string& key, const std::optional<std::string>& domain);
    std::shared_ptr<QVDatabaseHandle> db_;
};
