/*
 * Stores data and images by key as rows of one SQLite file and keeps a running total of their
 * bytes. open() checks the file, sets aside one it cannot use, builds or upgrades the tables and
 * loads the total; if that fails, db_ stays null and the cache stores and finds nothing. Inserts
 * and deletions change rows and total together inside the write gate. Reads only note the row ids
 * they touched, and a timer later turns those into access dates and deletes old rows while the
 * total is above maxSize_. Keys looked up in vain are remembered to spare the next query.
 */
#include "Cache/QVPersistentCache.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "CoreData/FileCallsVFS.h"
#include "CoreData/SQLiteConnection.h"
#include "CoreGraphics/CGContext.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSUserDefaults.h"
#include "ImageIO/CGImageSource.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVPersistentCache, NSObject);

namespace {

// Version 1 items lack the scale column, version 2 has it. A further version needs its own case in
// the fits test of open() and its own statements in _createStorageForDb.
constexpr int64_t kCurrentVersion = 2;
// The answer of resourceSizeForKey for an absent key. A row of exactly this size could not be told
// from a missing one.
constexpr uint64_t kMissingResourceSize = 2147483647;
// Well under SQLite's limit on the parameters of one statement.
constexpr size_t kIdsPerStatement = 500;
// Goes after each "like ?" and makes the backslash the escape character, which is what
// escapedLikeString writes. In the SQL text it is a single backslash.
constexpr char kLikeEscape[] = " escape '\\'";
// The admin rows of the running total: the total, and 0 while the file's total is behind the rows.
constexpr char kItemCacheTotalKey[] = "cacheSize";
// A missing row is taken as current: open() recounts only when the row exists and holds 0.
constexpr char kItemCacheTotalIsCurrentKey[] = "cacheSizeIsCurrent";
constexpr char kItemCacheStatisticsDomain[] = "statistics";
// Used both to draw raw bitmaps and to read them back. The rows do not record it, so changing it
// would make bitmaps already stored decode wrongly.
constexpr CGBitmapInfo kRawBitmapInfo = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder16Little;

// The items table of a new file, already with the scale column. Older files get that column from
// the upgrade in _createStorageForDb instead.
std::string itemsCreateStatement() {
    return std::string("create table if not exists items (pk ") + kCMDatabaseHandleIntegerPrimaryKey + ", key " +
           kCMDatabaseHandleTextType + ", accessDate " + kCMDatabaseHandleDateType + ", width " +
           kCMDatabaseHandleIntegerType + ", height " + kCMDatabaseHandleIntegerType + ", bpc " +
           kCMDatabaseHandleIntegerType + ", bpp " + kCMDatabaseHandleIntegerType + ", bpr " +
           kCMDatabaseHandleIntegerType + ", scale " + kCMDatabaseHandleFloatType + ", mimeType " +
           kCMDatabaseHandleTextType + ", resourceSize " + kCMDatabaseHandleIntegerType + ", resourceData " +
           kCMDatabaseHandleBlobType + ")";
}

// True when each name is among the table's columns. Additional columns do not matter, and an empty
// column list fails for any name asked.
bool hasColumns(const std::vector<QVDatabaseHandle::Row>& info, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        bool found = false;
        for (const auto& row : info) {
            auto it = row.find("name");
            if (it != row.end() && it->second == name) found = true;
        }
        if (!found) return false;
    }
    return true;
}

// A file this cache may use: tables of its own only, with the columns it reads. nullopt (and SQLite's
// reason) when the tables could not be read, which says nothing of the file.
std::optional<bool> looksLikeItemCache(QVDatabaseHandle& db, std::string* error) {
    try {
        for (const auto& row : db.tableNames()) {
            auto it = row.find("name");
            if (it == row.end()) continue;
            const std::string& name = it->second;
            // SQLite reserves this prefix for its internal tables, which may appear in any file.
            if (name.rfind("sqlite_", 0) == 0) continue;
            if (name == "items") {
                // The scale column is not asked for here, because a version 1 file lacks it and
                // can still be upgraded. open() tests for it once the version is known.
                if (!hasColumns(db.columnInfoForTable(name), {"pk", "key", "accessDate", "width", "height", "bpc", "bpp",
                                                              "bpr", "mimeType", "resourceSize", "resourceData"}))
                    return false;
            } else if (name == "admin") {
                if (!hasColumns(db.columnInfoForTable(name),
                                {"pk", "domain", "key", "stringValue", "intValue", "blobValue"}))
                    return false;
            } else {
                // A table under any other name marks the file as another program's.
                return false;
            }
        }
        // Views and triggers are never this cache's: a view in place of its table takes no insert,
        // a trigger may undo or refuse them.
        const auto others = db.arrayForQuery_arguments_rawRows("select count(*) from sqlite_master where type in ('view', 'trigger')", {}, true);
        return others.empty() || others.front().at(0).integerValue() == 0;
    } catch (const NSException& exception) {
        *error = exception.reason();
        return std::nullopt;
    }
}

// Rolls back the transaction under way, if SQLite has not already (after a failed write it may have).
void rollBack(QVDatabaseHandle& db) {
    // SQLite reports autocommit as on when no transaction is open; a rollback would then be an
    // error of its own.
    if (sqlite3_get_autocommit(db._databaseHandle())) return;
    try {
        db.runStatement_arguments("rollback");
    } catch (const NSException&) {
        // SQLite rolls the transaction back when the file is opened again.
    }
}

// The name must match the one in _createStorageForDb, which uses this test to decide whether a
// file of the current version still needs the index.
bool hasKeyIndex(QVDatabaseHandle& db) {
    const auto rows = db.arrayForQuery_arguments_rawRows(
        "select count(*) from sqlite_master where type = 'index' and name = 'items_key_index'", {}, true);
    return !rows.empty() && rows.front().at(0).integerValue() > 0;
}

bool tableListHasItems(QVDatabaseHandle& db) {
    for (const auto& row : db.tableNames()) {
        auto it = row.find("name");
        if (it != row.end() && it->second == "items") return true;
    }
    return false;
}

// Three parts "?" with the separator "," give "?,?,?"; a count of 0 gives an empty text.
std::string joined(size_t count, const std::string& part, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += (i ? separator : "") + part;
    return text;
}

// Holds the write semaphore for a scope, so it is signalled on early returns and exceptions too. A
// semaphore knows no owner and allows no re-entry: helpers that run with the gate held, such as
// storeTotal, lowerTotalBy and saveTotalIfUnsaved, must not take it themselves.
class WriteGate {
public:
    explicit WriteGate(const dispatch_semaphore_t& semaphore) : semaphore_(semaphore) {
        dispatch_semaphore_wait(semaphore_, DISPATCH_TIME_FOREVER);
    }
    ~WriteGate() { dispatch_semaphore_signal(semaphore_); }
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

private:
    const dispatch_semaphore_t& semaphore_;
};

} // namespace

QVPersistentCache::QVPersistentCache(std::string path, uint64_t maxSize) : maxSize_(maxSize), path_(std::move(path)) {}

// Opening is a separate step after construction because scheduleTimer calls shared_from_this,
// which works only once a shared_ptr owns the object.
std::shared_ptr<QVPersistentCache> QVPersistentCache::initWithPath_maxSize(const std::string& path, uint64_t maxSize) {
    auto cache = std::make_shared<QVPersistentCache>(path, maxSize);
    cache->open();
    return cache;
}

// The timer's handler holds only a weak reference, so it can no longer reach the cache by now. The
// total is stored last, which spares the next open() a recount of all rows.
QVPersistentCache::~QVPersistentCache() {
    if (scanTimer_) dispatch_source_cancel(scanTimer_);
    WriteGate gate(writeGate_);
    saveTotalIfUnsaved();
}

// Makes text match literally in a like pattern: a_b% becomes a\_b\%. It works only in statements
// that also carry kLikeEscape.
std::string QVPersistentCache::escapedLikeString(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// ---- Opening ---------------------------------------------------------------------------------------

void QVPersistentCache::setAside() {
    // The handles are let go before the file is renamed. A caller holding a handle of its own has
    // to drop it first, as openVerified does.
    db_.reset();
    adminTable_.reset();
    auto fm = NSFileManager::defaultManager();
    const std::string aside = path_ + ".corrupt";
    // One set-aside copy is kept; an earlier one makes room for it.
    fm->removeItemAtPath_error(aside);
    // If the file cannot be moved it is deleted, since the path must be free for a new file.
    if (!fm->moveItemAtPath_toPath_error(path_, aside)) fm->removeItemAtPath_error(path_);
    // A journal or write-ahead log left behind would be taken by SQLite as belonging to the new
    // file of the same name.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) fm->removeItemAtPath_error(path_ + suffix);
}

// Returns a handle to a file that passed the checks, or to a fresh file after setting a bad one
// aside. When the file could not be judged it returns null and fills fileProblem_, leaving the
// file untouched.
std::shared_ptr<QVDatabaseHandle> QVPersistentCache::openVerified() {
    // The count of failed file calls is compared again after the checks; a difference means that a
    // bad verdict may come from the disk and not from the content.
    const uint64_t failedCallsBefore = FileCallsVFS::failedCalls();
    std::string problem;
    auto db = QVDatabaseHandle::initWithPath(path_, &problem);
    // Three answers: true is usable, false is to be set aside, nullopt is undecided. The initial
    // false stands when the file does not open and sideFileProblem has something to report.
    std::optional<bool> usable = false;
    if (db) {
        usable = db->passesIntegrityCheck(&problem);
        if (usable == true) usable = looksLikeItemCache(*db, &problem);
        // A verdict reached while calls on files failed says nothing of the file.
        if (usable == false && FileCallsVFS::failedCalls() != failedCallsBefore) {
            usable = std::nullopt;
            problem = "disk I/O error";
        }
    } else if (SQLiteConnection::sideFileProblem(path_).empty()) {
        // SQLite reads no more than the file's name as it opens it: a file it cannot open is not damaged.
        usable = std::nullopt;
    }
    // Tests for the undecided case, not for false; false falls through to setAside below.
    if (!usable) {
        // The text must not be empty, because open() recognises this failure by a non-empty
        // fileProblem_.
        fileProblem_ = problem.empty() ? "the file could not be read" : problem;
        QV_LOG("The cache file %@ could not be read (%@); it is kept as it is and not used", path_, fileProblem_);
        return nullptr;
    }
    if (*usable) return db;
    // setAside resets only the members, so this local handle must be closed here.
    db.reset();
    setAside();
    QV_LOG("Corrupt cache file, reinitialized backing store");
    return QVDatabaseHandle::initWithPath(path_);
}

void QVPersistentCache::open() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->registerDefaults(Value::Dictionary{{kRemoveImageCacheFiles, Value(false)}});
    const char* environment = std::getenv(kRemoveImageCacheFiles);
    // Either the environment variable or the stored default asks for the files to be removed. The
    // default is switched back to false afterwards and so acts once, while the variable acts at
    // each start that has it set.
    if ((environment && Value(environment).boolValue()) || defaults->boolForKey(kRemoveImageCacheFiles)) {
        auto fm = NSFileManager::defaultManager();
        // The empty suffix stands for the cache file itself; the others are SQLite's side files.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fm->removeItemAtPath_error(path_ + suffix);
        defaults->setBool_forKey(false, kRemoveImageCacheFiles);
    }

    // Whether the structure was made; false when the file is to be set aside and made anew (damaged,
    // a newer program's, or a structure the upgrade cannot take: a statement SQLite refuses on this
    // file, as a column the old file already has); nullopt when it could not be read or written for a
    // passing reason (the file is kept and tried again at the next start).
    auto makeStructure = [this](std::shared_ptr<QVDatabaseHandle> db) -> std::optional<bool> {
        // A null handle counts as a passing failure, so it does not lead to setAside.
        if (!db) return std::nullopt;
        try {
            // The page size only takes effect before the first table exists, and the admin table comes first.
            db->runStatement_arguments("pragma page_size=32768");
            // The bookkeeping table, the upgrade's statements and the version are one transaction
            // (committed by _createStorageForDb): a step that fails leaves the file as it was.
            db->runStatement_arguments("begin immediate");
            auto admin = std::make_shared<QVAdminTable>(db);
            // A file from before the version was kept is the first version; the upgrade writes the new one.
            const bool hasItems = tableListHasItems(*db);
            // A stored version wins. Without one, a file with an items table counts as 1 and a
            // file without as 0, which is a new file.
            const int64_t version = admin->hasDatabaseVersion() ? admin->databaseVersion() : hasItems ? 1 : 0;
            // The items must be what the version says, or the upgrade from it leaves them without what
            // this version writes: a current version whose items lack what the upgrade adds was left
            // half upgraded (by a version written before the upgrade's statements); a version in text,
            // or one below the first over items, is no version this code wrote. A structure the code
            // cannot take, as is a newer program's.
            const bool hasScale = hasItems && hasColumns(db->columnInfoForTable("items"), {"scale"});
            const bool fits = version == 0 ? !hasItems : version == 1 ? hasItems && !hasScale : version == kCurrentVersion && hasScale;
            if (!fits) {
                QV_LOG("The cache file %@ holds version %@ of its structure, which this program cannot take; it is set aside and made anew",
                       path_, std::to_string(version));
                // Ends the transaction begun above, taking back an admin table just created,
                // before the caller moves the file away.
                rollBack(*db);
                return false;
            }
            _createStorageForDb(db, admin, version);
            // The members are set only after the commit, so a non-null db_ means that the
            // structure is complete.
            db_ = std::move(db);
            adminTable_ = std::move(admin);
            return true;
        } catch (const NSException& exception) {
            // Judged by the statement that failed, not by the rollback after it.
            const int code = db->lastFailureCode();
            rollBack(*db);
            QV_LOG("Could not create initial structure; %@", exception.reason());
            // A verdict reached while calls failed is no damage: the handle reports it as the failed read.
            if (SQLiteConnection::isDamageCode(code) || SQLiteConnection::isRefusedStatementCode(code)) return false;
            fileProblem_ = exception.reason();
            return std::nullopt;
        }
    };
    auto verified = openVerified();
    if (!fileProblem_.empty()) return;
    // Only a definite false leads here; nullopt compares unequal to false and leaves the file in
    // place.
    if (makeStructure(std::move(verified)) == false) {
        setAside();
        // The second attempt runs on an empty path. Its answer is not needed: if it fails too, db_
        // is still null and the next test ends the opening.
        makeStructure(QVDatabaseHandle::initWithPath(path_));
        QV_LOG("Could not create cache structure, reinitialized backing store");
    }
    if (!db_) return;

    try {
        // The bookkeeping is read whole or the file is not used: a total taken for none would be
        // stored over the real one.
        const Value stored = adminTable_->numberValueForKey_domain(kItemCacheTotalKey, kItemCacheStatisticsDomain);
        // Whether the total has a row yet. addToTotal uses it to write that row at the first
        // insert.
        totalStored_ = !stored.isNull();
        cacheSize_ = static_cast<uint64_t>(std::max<int64_t>(0, stored.integerValue()));
        const Value current = adminTable_->numberValueForKey_domain(kItemCacheTotalIsCurrentKey, kItemCacheStatisticsDomain);
        if (!current.isNull() && current.integerValue() == 0) {
            // Inserted into by a process that ended without closing the file: the stored total is
            // older than the rows, so count them again.
            const auto rows = db_->arrayForQuery_arguments_rawRows("select sum(resourceSize) from items", {}, true);
            cacheSize_ = rows.empty() ? 0 : static_cast<uint64_t>(std::max<int64_t>(0, rows.front().at(0).integerValue()));
            // Makes the storeTotal below write the recounted total and set the mark back to
            // current.
            totalUnsaved_ = true;
        }
    } catch (const NSException& exception) {
        fileProblem_ = exception.reason();
        QV_LOG("The cache file %@ could not be read (%@); it is kept as it is and not used", path_, fileProblem_);
        // Dropping both handles turns the cache off for this run, since the methods that use the
        // database test db_ first.
        db_.reset();
        adminTable_.reset();
        return;
    }
    // A failure from here on is only logged. The file stays in use, and a total still unsaved is
    // tried again later.
    try {
        // A recounted total is stored at once; otherwise the total's row is written at its first change.
        if (totalUnsaved_) storeTotal();
        adminTable_->setLastAccessDate(std::nullopt);
    } catch (const NSException& exception) {
        QV_LOG("%@", exception.reason());
    }
    // With maxSize_ 0 no timer runs, so nothing expires and no access dates are written. A total
    // left behind by inserts is then stored by the next deletion that stores it, or by the
    // destructor.
    if (maxSize_ != 0) scheduleTimer();
}

// Runs inside the transaction that makeStructure began and commits it. A statement that fails
// throws to makeStructure, which rolls back and decides what becomes of the file.
void QVPersistentCache::_createStorageForDb(const std::shared_ptr<QVDatabaseHandle>& db,
                                            const std::shared_ptr<QVAdminTable>& admin, int64_t version) {
    std::vector<std::pair<std::string, QVDatabaseHandle::Arguments>> statements;
    if (version == 0) {
        statements.emplace_back(itemsCreateStatement(), QVDatabaseHandle::Arguments{});
        statements.emplace_back("create index if not exists items_key_index on items (key)",
                                QVDatabaseHandle::Arguments{});
    } else if (version == 1) {
        statements.emplace_back(std::string("alter table items add column scale ") + kCMDatabaseHandleFloatType,
                                QVDatabaseHandle::Arguments{});
        // Older rows never recorded a scale, so they all get the main screen's.
        statements.emplace_back("update items set scale = ?",
                                QVDatabaseHandle::Arguments{Value(UIScreen::mainScreen()->scale())});
    }
    // Every version looks keys up by the key index: a file that lacks it gains it.
    if (version != 0) statements.emplace_back("create index if not exists items_key_index on items (key)", QVDatabaseHandle::Arguments{});
    // A current file that has its version and its index needs no writing. One that lacks only the
    // index runs just that statement and stores the same version again.
    if (version != kCurrentVersion || !admin->hasDatabaseVersion() || !hasKeyIndex(*db)) {
        // The version is written with the upgrade's statements, never before them: a file whose
        // upgrade failed keeps the version it has.
        for (const auto& [sql, arguments] : statements) db->runStatement_arguments(sql, arguments);
        admin->setDatabaseVersion(kCurrentVersion);
    }
    db->runStatement_arguments("commit");
    if (isWrenloOrLater()) {
        db->runStatement_arguments("pragma journal_mode=WAL");
        db->runStatement_arguments("pragma synchronous=normal");
    } else {
        // Without a journal SQLite cannot roll back, so this mode may start only once the
        // structure is committed.
        db->runStatement_arguments("pragma journal_mode=off");
        db->runStatement_arguments("pragma synchronous=off");
    }
    // SQLite then keeps the file locks it takes until the handle closes, instead of releasing them
    // after each transaction, so other connections are shut out.
    db->runStatement_arguments("pragma locking_mode=exclusive");
}

void QVPersistentCache::scheduleTimer() {
    // A serial queue, so two scans never overlap.
    timerQueue_ = dispatch_queue_create("com.kestrum.brivomobile.qvpersistentcache.scan", DISPATCH_QUEUE_SERIAL);
    scanTimer_ = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, timerQueue_);
    // A strong reference in the handler would form a cycle from the cache through its timer back
    // to the cache, and the destructor would never run.
    std::weak_ptr<QVPersistentCache> weak = std::static_pointer_cast<QVPersistentCache>(shared_from_this());
    // Both times are constants in seconds, converted to nanoseconds. The first scan waits for
    // kFirstScanDelay, later ones follow every kScanInterval.
    dispatch_source_set_timer(scanTimer_, dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kFirstScanDelay * NSEC_PER_SEC)),
                              static_cast<uint64_t>(kScanInterval * NSEC_PER_SEC), 0);
    dispatch_source_set_event_handler(scanTimer_, [weak] {
        if (auto cache = weak.lock()) cache->_updateCaches();
    });
    // A dispatch source is created suspended; without this call no scan would ever start.
    dispatch_resume(scanTimer_);
}

// ---- Sets and the total ----------------------------------------------------------------------------

bool QVPersistentCache::unknownKeysContains(const std::string& key) {
    std::lock_guard lock(unknownKeysLock_);
    return unknownKeys_.contains(key);
}

// A reader takes this number before its query and hands it to unknownKeysAdd, which can then tell
// whether an insert came in between.
uint64_t QVPersistentCache::unknownKeysEpoch() {
    std::lock_guard lock(unknownKeysLock_);
    return insertionEpoch_;
}

void QVPersistentCache::unknownKeysAdd(const std::string& key, uint64_t epoch) {
    std::lock_guard lock(unknownKeysLock_);
    // A reader takes epoch 4 and finds no row, then an insert raises the epoch to 5: the add with
    // 4 is refused, since the key may exist by now. A key already in the set keeps its place in
    // the order.
    if (epoch != insertionEpoch_ || !unknownKeys_.insert(key).second) return;
    unknownKeysOrder_.push_back(key);
    // The set and the order list hold the same keys, so both give up the oldest one together.
    while (unknownKeys_.size() > kMaxUnknownKeys) {
        unknownKeys_.erase(unknownKeysOrder_.front());
        unknownKeysOrder_.pop_front();
    }
}

void QVPersistentCache::unknownKeysRemove(const std::string& key) {
    std::lock_guard lock(unknownKeysLock_);
    // Raised even when the key is not in the set, because a reader may be about to add it. The
    // epoch covers all keys, so an insert of another key also discards that reader's finding, at
    // the price of one more query later.
    ++insertionEpoch_;
    if (unknownKeys_.erase(key) == 0) return;
    // A linear search, reached only when the key was really marked and bounded by kMaxUnknownKeys.
    for (auto it = unknownKeysOrder_.begin(); it != unknownKeysOrder_.end(); ++it)
        if (*it == key) {
            unknownKeysOrder_.erase(it);
            break;
        }
}

// Being a set, it turns many reads of one row into a single date update.
void QVPersistentCache::accessedIdsAdd(int64_t id) {
    std::lock_guard lock(accessedIdsLock_);
    accessedIds_.insert(id);
}

uint64_t QVPersistentCache::cacheSize() const { return cacheSize_.load(); }

// Only inside the write gate.
void QVPersistentCache::lowerTotalBy(uint64_t bytes) {
    // Clamped because the subtraction is unsigned: taking 150 from a total of 100 gives 0 and not
    // a huge number. Reading and storing in two steps relies on the gate.
    const uint64_t total = cacheSize_.load();
    cacheSize_.store(bytes > total ? 0 : total - bytes);
}

// Writes the total and, if it was marked as behind, then clears the mark. The caller holds the
// gate or is still opening the file, and has to catch the exceptions.
void QVPersistentCache::storeTotal() {
    // SQLite integers are signed 64-bit values, so a larger total is stored as the largest of
    // them.
    const auto stored = static_cast<int64_t>(std::min<uint64_t>(cacheSize_.load(), std::numeric_limits<int64_t>::max()));
    adminTable_->setProperty_forKey_domain(Value(stored), kItemCacheTotalKey, kItemCacheStatisticsDomain);
    totalStored_ = true;
    if (totalUnsaved_) {
        // Written after the total. If the process ends between the two writes, the mark still says
        // 0 and the next open() counts the rows again.
        adminTable_->setProperty_forKey_domain(Value(int64_t{1}), kItemCacheTotalIsCurrentKey, kItemCacheStatisticsDomain);
        totalUnsaved_ = false;
    }
}

// Keeps inserts cheap. A first insert of 500 bytes writes the total 500; a second of 300 only sets
// the mark to 0 while memory holds 800; a third writes nothing more here. If the process then ends
// early, the mark makes open() recount. The caller holds the gate.
void QVPersistentCache::addToTotal(uint64_t bytes) {
    cacheSize_ += bytes;
    try {
        if (!totalStored_) {
            // The first change writes the total's row; later inserts only mark it as behind.
            storeTotal();
            return;
        }
        if (totalUnsaved_) return;
        // Once per run of inserts: the file says its total is behind until the total is stored again.
        adminTable_->setProperty_forKey_domain(Value(int64_t{0}), kItemCacheTotalIsCurrentKey, kItemCacheStatisticsDomain);
        totalUnsaved_ = true;
    } catch (const NSException& exception) {
        QV_LOG("%@", exception.reason());
        // Without the mark a later open would trust an old total: store this one now instead.
        try {
            storeTotal();
        } catch (const NSException& again) {
            QV_LOG("%@", again.reason());
        }
    }
}

// Called with the gate held. It lets no NSException out, since the destructor calls it too, and
// leaves totalUnsaved_ set on failure so that a later call tries again.
void QVPersistentCache::saveTotalIfUnsaved() {
    if (!db_ || !totalUnsaved_) return;
    try {
        storeTotal();
    } catch (const NSException& exception) {
        QV_LOG("%@", exception.reason());
    }
}

// ---- Writing ---------------------------------------------------------------------------------------

bool QVPersistentCache::insertRow(const std::string& sql, const QVDatabaseHandle::Arguments& arguments,
                                  const std::string& key, uint64_t bytes) {
    if (!db_) return false;
    // A key a reader found missing earlier must not stay marked unknown once its row is visible: clear
    // the mark before the row is written, and again after, for a reader whose look-up ran alongside.
    unknownKeysRemove(key);
    {
        // Row and total change under one gate, so a deletion on another thread never sees one
        // without the other.
        WriteGate gate(writeGate_);
        try {
            db_->runCachedStatement_arguments(sql, arguments);
        } catch (const NSException& exception) {
            QV_LOG("Could not write output; %@", exception.reason());
            return false;
        }
        // Logs its own failures, so the insert still counts as done once the row is written.
        addToTotal(bytes);
    }
    unknownKeysRemove(key);
    return true;
}

// Adds a row even when the key already has one, as the key index is not unique.
// replaceDataForKey_withData_mimeType is the way to end up with a single row.
bool QVPersistentCache::insertData_forKey_mimeType(const Value::Data& data, const std::string& key,
                                                   const std::string& mimeType) {
    return insertRow("insert into items (key, accessDate, mimeType, resourceSize, resourceData) values (?,?,?,?,?)",
                     {Value(key), Value(NSDate::date()), Value(mimeType), Value(data.size()), Value(data)}, key,
                     data.size());
}

bool QVPersistentCache::insertCGImage_forKey_mimeType_scale_properties(const CGImageRef& image, const std::string& key,
                                                                       const std::string& mimeType, float scale,
                                                                       const Value& properties) {
    NSAssert(image != nullptr, "NULL image ref data");
    std::optional<std::vector<uint8_t>> encoded;
    if (mimeType == kJPGType) {
        // A quality that is missing or not a number becomes 0.9.
        const Value& quality = properties["kCGImageDestinationLossyCompressionQuality"];
        encoded = ImageIOEncodeJPEG(image, quality.isNumber() ? quality.doubleValue() : 0.9);
    } else if (mimeType == kPNGType) {
        encoded = ImageIOEncodePNG(image);
    } else {
        // Other types are drawn into a raw bitmap, and the row then says kRawImageType whatever
        // mimeType was given.
        return _insertCGImage_forKey(image, key);
    }
    if (!encoded) {
        QV_LOG("Could not write output; %@", std::string("the image could not be encoded"));
        return false;
    }
    // Read before the bytes are moved into the arguments; it serves as the row's resourceSize and
    // as the amount added to the total.
    const size_t bytes = encoded->size();
    return insertRow(
        "insert into items (key, accessDate, width, height, scale, mimeType, resourceSize, resourceData) values "
        "(?,?,?,?,?,?,?,?)",
        {Value(key), Value(NSDate::date()), Value(CGImageGetWidth(image)), Value(CGImageGetHeight(image)), Value(scale),
         Value(mimeType), Value(bytes), Value(std::move(*encoded))},
        key, bytes);
}

bool QVPersistentCache::_insertCGImage_forKey(const CGImageRef& image, const std::string& key) {
    NSAssert(image != nullptr, "NULL image ref data");
    const size_t width = CGImageGetWidth(image);
    const size_t height = CGImageGetHeight(image);
    // Two bytes per pixel, rounded up to a multiple of 16: a width of 101 needs 202 bytes and gets
    // 208.
    const size_t bytesPerRow = (2 * width + 15) & ~size_t(15);
    // Zero-filled, so the padding at the end of each row and pixels not drawn have a defined value
    // in the file.
    std::vector<uint8_t> buffer(height * bytesPerRow, 0);
    // A width or height of 0 gives an empty buffer, and nothing is stored.
    if (buffer.empty()) return false;
    {
        // The context writes straight into buffer. The enclosing block ends its use before the
        // buffer is moved into the row.
        auto context = CGBitmapContextCreate(buffer.data(), width, height, 5, bytesPerRow, CGColorSpaceCreateDeviceRGB(),
                                             kRawBitmapInfo);
        if (!context) return false;
        CGContextDrawImage(context, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)), image);
    }
    const size_t bytes = buffer.size();
    // The bpp column holds bytes per pixel, here 2, while bpc is in bits.
    // copyCGImageForKey_size_scale multiplies bpp by 8 when it reads the row.
    return insertRow(
        "insert into items (key, accessDate, width, height, bpc, bpp, bpr, mimeType, resourceSize, resourceData) "
        "values (?,?,?,?,?,?,?,?,?,?)",
        {Value(key), Value(NSDate::date()), Value(width), Value(height), Value(5), Value(2), Value(bytesPerRow),
         Value(kRawImageType), Value(bytes), Value(std::move(buffer))},
        key, bytes);
}

void QVPersistentCache::runForIds(const std::string& prefix, const QVDatabaseHandle::Arguments& leading,
                                  const std::vector<int64_t>& ids) {
    // 1200 ids run as statements of 500, 500 and 200. They share no transaction here, so when one
    // throws, those before it have taken effect; no ids means no statement.
    for (size_t start = 0; start < ids.size(); start += kIdsPerStatement) {
        const size_t count = std::min(kIdsPerStatement, ids.size() - start);
        QVDatabaseHandle::Arguments arguments = leading;
        // The ids come after the leading arguments, so the prefix's own placeholders must stand
        // before the list.
        for (size_t i = 0; i < count; ++i) arguments.emplace_back(ids[start + i]);
        db_->runStatement_arguments(prefix + *QVDatabaseHandle::questionMarkListForCollection(count), arguments);
    }
}

void QVPersistentCache::deleteItemForKey(const std::string& key) { removeRowsOfKey(key); }

// True means that the key has no rows left, also when it had none to begin with. False means a
// failure or no open file, and replaceDataForKey_withData_mimeType then inserts nothing.
bool QVPersistentCache::removeRowsOfKey(const std::string& key) {
    if (!db_) return false;
    try {
        // A quick way out before the gate. It stands inside the try because its query can throw.
        if (!hasItemForKey(key)) return true;
        WriteGate gate(writeGate_);
        // Every row of the key goes, so every row's size comes off the total.
        const auto rows = db_->arrayForQuery_arguments_rawRows("select resourceSize from items where key = ?", {Value(key)}, true);
        // Another thread may have deleted the rows between the look-up above and the taking of the
        // gate.
        if (rows.empty()) return true;
        uint64_t removed = 0;
        for (const auto& row : rows) removed += static_cast<uint64_t>(std::max<int64_t>(0, row.at(0).integerValue()));
        db_->runStatement_arguments("delete from items where key = ?", {Value(key)});
        lowerTotalBy(removed);
        storeTotal();
        return true;
    } catch (const NSException& exception) {
        QV_LOG("%@", exception.reason());
        return false;
    }
}

// The pattern is used as it is: % and _ act as wildcards unless the caller has escaped them, and a
// pattern without % has to match the whole key.
void QVPersistentCache::deleteItemsWithKeyLike(const std::string& pattern) {
    if (pattern.empty()) return;
    deleteItemsWithAllKeysContaining({pattern});
}

void QVPersistentCache::deleteItemsWithAllKeysContaining(const std::vector<std::string>& patterns) {
    if (!db_ || patterns.empty()) return;
    // Joined with OR, so a key goes when it matches at least one of the patterns.
    const std::string where = joined(patterns.size(), std::string(" key like ?") + kLikeEscape + " ", " OR ");
    QVDatabaseHandle::Arguments arguments(patterns.begin(), patterns.end());
    WriteGate gate(writeGate_);
    try {
        // The rows are picked first and then deleted by pk, so the sizes summed are those of the
        // rows that go.
        const auto rows = db_->arrayForQuery_arguments_rawRows("select resourceSize, pk from items where " + where,
                                                               arguments, true);
        uint64_t sum = 0;
        std::vector<int64_t> ids;
        for (const auto& row : rows) {
            if (row.count() != 2) continue;
            sum += static_cast<uint64_t>(std::max<int64_t>(0, row.at(0).integerValue()));
            ids.push_back(row.at(1).integerValue());
        }
        if (ids.empty()) return;
        runForIds("delete from items where pk in ", {}, ids);
        // Rows of size 0 leave the total unchanged, so there is nothing to store.
        if (sum != 0) {
            lowerTotalBy(sum);
            storeTotal();
        }
    } catch (const NSException& exception) {
        QV_LOG("%@", exception.reason());
    }
}

// Removal and insertion each take the gate for themselves, so a reader between the two can find
// the key missing. The insert clears the unknown mark that such a reader leaves.
void QVPersistentCache::replaceDataForKey_withData_mimeType(const std::string& key, const Value::Data& data,
                                                            const std::string& mimeType) {
    // Rows that could not be removed stay the key's first: a new row behind them would never be read.
    if (removeRowsOfKey(key)) insertData_forKey_mimeType(data, key, mimeType);
}

void QVPersistentCache::deleteItemsForMimeType(const std::string& mimeType) {
    if (!db_) return;
    // A prefix match: "image/" covers "image/png" as well. Wildcards within the given type are
    // taken literally.
    const Value pattern(escapedLikeString(mimeType) + "%");
    WriteGate gate(writeGate_);
    try {
        const auto rows = db_->arrayForQuery_arguments_rawRows(
            std::string("select resourceSize from items where mimeType like ?") + kLikeEscape, {pattern}, true);
        uint64_t sum = 0;
        for (const auto& row : rows) sum += static_cast<uint64_t>(std::max<int64_t>(0, row.at(0).integerValue()));
        db_->runStatement_arguments(std::string("delete from items where mimeType like ?") + kLikeEscape, {pattern});
        lowerTotalBy(sum);
        storeTotal();
        // Deleted rows leave free pages inside the file; vacuum rebuilds it without them so that
        // it shrinks on disk.
        db_->runStatement_arguments("vacuum");
    } catch (const NSException& exception) {
        QV_LOG("%@", exception.reason());
    }
}

void QVPersistentCache::clear() {
    if (!db_) return;
    {
        WriteGate gate(writeGate_);
        try {
            db_->runStatement_arguments("delete from items");
            cacheSize_ = 0;
            storeTotal();
        } catch (const NSException& exception) {
            QV_LOG("%@", exception.reason());
            return;
        }
    }
    // These ids name rows that are gone. After a failed deletion the method has already returned,
    // and they are kept for the next scan.
    std::lock_guard lock(accessedIdsLock_);
    accessedIds_.clear();
}

bool QVPersistentCache::enableCaseSensitiveLike() {
    if (!db_) return false;
    try {
        // SQLite's like ignores the case of ASCII letters by default. The setting belongs to the
        // connection, so it affects the like queries that follow here and is lost when the file is
        // closed.
        return db_->runStatement_arguments("pragma case_sensitive_like=ON");
    } catch (const NSException& exception) {
        QV_LOG("Could not write output; %@", exception.reason());
        return false;
    }
}

int64_t QVPersistentCache::version() { return adminTable_ ? adminTable_->databaseVersion() : 0; }

// ---- Reading ---------------------------------------------------------------------------------------

bool QVPersistentCache::hasItemForKey(const std::string& key) {
    if (!db_ || unknownKeysContains(key)) return false;
    // Must be taken before the query; taken after, an insert running alongside could go unnoticed
    // and leave an existing key marked as unknown.
    const uint64_t epoch = unknownKeysEpoch();
    const auto rows = db_->arrayForQuery_arguments_rawRows("select pk from items where key = ? limit 1", {Value(key)}, true);
    if (rows.empty()) {
        unknownKeysAdd(key, epoch);
        return false;
    }
    return true;
}

// nullopt means that there is no such row or no open file. Nothing is caught here, so an exception
// raised by the query reaches the caller.
std::optional<Value> QVPersistentCache::dataForKey(const std::string& key) {
    if (!db_ || unknownKeysContains(key)) return std::nullopt;
    const uint64_t epoch = unknownKeysEpoch();
    const auto rows =
        db_->arrayForQuery_arguments_rawRows("select pk, resourcedata from items where key = ? limit 1", {Value(key)}, true);
    if (rows.empty()) {
        unknownKeysAdd(key, epoch);
        return std::nullopt;
    }
    // Only the id is noted, so a read costs no database write; _updateCaches writes the date
    // later.
    accessedIdsAdd(rows.front().at(0).integerValue());
    return rows.front().at(1);
}

std::optional<Value> QVPersistentCache::dataForKey_mimeType(const std::string& key, const std::string& mimeType) {
    if (!db_ || unknownKeysContains(key)) return std::nullopt;
    const auto rows = db_->arrayForQuery_arguments_rawRows(
        "select pk, resourcedata from items where key = ? and mimeType = ? limit 1", {Value(key), Value(mimeType)}, true);
    // The key is not marked unknown here, as it may exist under another type.
    if (rows.empty()) return std::nullopt;
    accessedIdsAdd(rows.front().at(0).integerValue());
    return rows.front().at(1);
}

uint64_t QVPersistentCache::resourceSizeForKey(const std::string& key) {
    if (!db_) return kMissingResourceSize;
    const auto rows = db_->arrayForQuery_arguments_rawRows("select resourceSize from items where key = ?", {Value(key)}, true);
    // Neither this method nor metadataForKey counts as an access, so asking for a size does not
    // keep a row from expiring.
    if (rows.empty()) return kMissingResourceSize;
    return static_cast<uint64_t>(std::max<int64_t>(0, rows.front().at(0).integerValue()));
}

std::optional<Value::Dictionary> QVPersistentCache::metadataForKey(const std::string& key) {
    if (!db_) return std::nullopt;
    const auto rows = db_->arrayForQuery_arguments(
        "select key, accessDate, width, height, mimeType, scale, resourceSize from items where key = ?", {Value(key)});
    if (rows.empty() || !rows.front().asDictionary()) return std::nullopt;
    return *rows.front().asDictionary();
}

std::optional<std::string> QVPersistentCache::largestImageKeyWithRootKey(const std::string& rootKey) {
    if (!db_) return std::nullopt;
    // Finds the root key anywhere in a key and takes the widest row. SQLite sorts null widths last
    // in descending order, so rows without a width are chosen only when no other matches.
    const auto rows = db_->arrayForQuery_arguments_rawRows(
        std::string("select key from items where key like ?") + kLikeEscape + " order by width desc limit 1",
        {Value("%" + escapedLikeString(rootKey) + "%")}, true);
    if (rows.empty() || !rows.front().at(0).asString()) return std::nullopt;
    return std::string(*rows.front().at(0).asString());
}

// The type must match exactly, unlike the prefix match of deleteItemsForMimeType. The rows come
// with their data, so the result can be large.
Value::Array QVPersistentCache::itemsForMimeType(const std::string& mimeType) {
    if (!db_) return {};
    return db_->arrayForQuery_arguments("select * from items where mimeType = ?", {Value(mimeType)});
}

// nullopt stands for a failed read or no open file, an empty list for an empty cache. A key with
// several rows appears once for each.
std::optional<std::vector<std::string>> QVPersistentCache::allKeys() {
    if (!db_) return std::nullopt;
    const auto strings = db_->stringColumnDataForQuery_withArguments("select key from items");
    if (!strings) return std::nullopt;
    std::vector<std::string> keys;
    keys.reserve(strings->size());
    for (const auto& s : *strings) keys.push_back(s.stringValue());
    return keys;
}

// Returns null when there is no row or its data cannot be made into an image. The two outputs are
// optional; they stay untouched without a row, but are filled before decoding and so may be set
// even when null is returned.
CGImageRef QVPersistentCache::copyCGImageForKey_size_scale(const std::string& key, int64_t* size, float* scale) {
    if (!db_) return nullptr;
    if (unknownKeysContains(key)) return nullptr;
    const uint64_t epoch = unknownKeysEpoch();
    const auto rows = db_->arrayForQuery_arguments_rawRows(
        "select pk, width, height, bpc, bpp, bpr, scale, mimeType, resourceSize, resourcedata from items where key = ? "
        "limit 1",
        {Value(key)}, true);
    if (rows.empty()) {
        unknownKeysAdd(key, epoch);
        return nullptr;
    }
    // Columns are read by position, so the numbers below follow the order of the select list.
    const Value& row = rows.front();
    accessedIdsAdd(row.at(0).integerValue());
    if (scale) *scale = static_cast<float>(row.at(6).doubleValue());
    if (size) *size = row.at(8).integerValue();
    const auto* data = row.at(9).asData();
    if (!data) return nullptr;
    const std::string mimeType = row.at(7).stringValue();
    if (mimeType == kRawImageType) {
        const int64_t width = row.at(1).integerValue(), height = row.at(2).integerValue();
        const int64_t bpc = row.at(3).integerValue(), bpp = row.at(4).integerValue(), bpr = row.at(5).integerValue();
        // A negative number would turn into a huge size in the casts below, and a null column has
        // no usable value.
        if (width <= 0 || height <= 0 || bpc <= 0 || bpp <= 0 || bpr <= 0) return nullptr;
        return CGImageCreate(static_cast<size_t>(width), static_cast<size_t>(height), static_cast<size_t>(bpc),
                             static_cast<size_t>(bpp * 8), static_cast<size_t>(bpr), CGColorSpaceCreateDeviceRGB(),
                             kRawBitmapInfo, CGDataProviderCreateWithBytes(*data), nullptr, false);
    }
    if (mimeType == kJPGType || mimeType == kPNGType) return ImageIODecode(data->data(), data->size());
    return nullptr;
}

// ---- Expiry ----------------------------------------------------------------------------------------

void QVPersistentCache::_updateCaches() {
    if (!db_) return;
    std::vector<int64_t> ids;
    {
        // The ids are copied so that readers are not held up by this lock while the database
        // writes.
        std::lock_guard lock(accessedIdsLock_);
        ids.assign(accessedIds_.begin(), accessedIds_.end());
    }
    if (!ids.empty()) {
        try {
            runForIds("update items set accessDate = ? where pk in ", {Value(NSDate::date())}, ids);
            std::lock_guard lock(accessedIdsLock_);
            // Only the ids just written are erased; those added in the meantime wait for the next
            // scan. After a failure all of them stay.
            for (int64_t id : ids) accessedIds_.erase(id);
        } catch (const NSException& exception) {
            QV_LOG("%@", exception.reason());
        }
    }
    // Comes after the date update, so that rows read lately are not judged by an old date. The
    // cleanup takes the gate itself, which is why it is taken here only afterwards.
    if (maxSize_ < cacheSize()) _LRUCleanupForMimeType(std::nullopt);
    WriteGate gate(writeGate_);
    saveTotalIfUnsaved();
}

// Deletes rows last used longer than kExpiryAge ago until the total is below maxSize_. Younger
// rows stay even if the total remains above it. Rows are taken in the order the query returns
// them, which is not sorted by date.
void QVPersistentCache::_LRUCleanupForMimeType(const std::optional<std::string>& mimeType) {
    if (!db_) return;
    const double cutoff = NSDate::date().timeIntervalSinceReferenceDate() - kExpiryAge;
    WriteGate gate(writeGate_);
    try {
        const auto rows =
            mimeType ? db_->arrayForQuery_arguments_rawRows(
                           std::string("select pk, accessDate, resourceSize from items where mimeType like ?") + kLikeEscape,
                           {Value(escapedLikeString(*mimeType) + "%")}, true)
                     : db_->arrayForQuery_arguments_rawRows("select pk, accessDate, resourceSize from items", {}, true);
        uint64_t remaining = cacheSize_.load();
        std::vector<int64_t> victims;
        for (const auto& row : rows) {
            const Value& accessDate = row.at(1);
            // A row without a date counts as 0, the reference date itself, and so as long expired.
            const double seconds = accessDate.asDate() ? accessDate.asDate()->timeIntervalSinceReferenceDate() : 0;
            if (seconds >= cutoff) continue;
            const auto size = static_cast<uint64_t>(std::max<int64_t>(0, row.at(2).integerValue()));
            remaining = size > remaining ? 0 : remaining - size;
            victims.push_back(row.at(0).integerValue());
            // With maxSize_ 1000, a total of 1300 and expired rows of 200, 250 and 90 bytes, the
            // rest is 1100 and then 850, so the third row stays. A rest of exactly 1000 would go
            // on.
            if (remaining < maxSize_) break;
        }
        if (victims.empty()) return;
        runForIds("delete from items where pk in ", {}, victims);
        // Set only after the deletion succeeded; if it throws, the total in memory is left as it
        // was.
        cacheSize_ = remaining;
        storeTotal();
        db_->runStatement_arguments("vacuum");
    } catch (const NSException& exception) {
        QV_LOG("%@", exception.reason());
    }
}
