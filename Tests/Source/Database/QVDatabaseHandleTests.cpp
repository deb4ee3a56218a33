/*
 * Runs a SQLite handle against real database files and checks what goes in through bound arguments
 * against what comes back through queries, cursors and string columns. Most tests open a file,
 * create a table, insert with question marks and read back. Two things decide the type of a value
 * read: the column's declared type, and the storage class SQLite picked when the column declares
 * none. Statements run through the cached calls are kept and run again, so those tests look for
 * anything carried from one run into the next. Errors in SQL surface as a named exception, while a
 * path that cannot be opened gives a null handle.
 */
#include "Database/QVDatabaseHandle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Foundation/NSException.h"
#include "Support/TemporaryDirectory.h"

namespace {

class QVDatabaseHandleTest : public TemporaryDirectoryTest {
protected:
    // Returns the handle even when opening failed: gtest's ASSERT macros need a void function, so
    // a null is only recorded here and the caller would go on to dereference it.
    std::shared_ptr<QVDatabaseHandle> open(const std::string& name = "test.db") {
        auto db = QVDatabaseHandle::initWithPath(pathFor(name));
        EXPECT_NE(db, nullptr);
        return db;
    }
};

TEST(QVDatabaseHandleQuestionMarks, ListsOneMarkPerElement) {
    // An empty collection has no list at all, not "()", so a caller building an "in" clause has to
    // handle that case before joining the text.
    EXPECT_EQ(QVDatabaseHandle::questionMarkListForCollection(0), std::nullopt);
    EXPECT_EQ(QVDatabaseHandle::questionMarkListForCollection(1), "(?)");
    EXPECT_EQ(QVDatabaseHandle::questionMarkListForCollection(2), "(?,?)");
    EXPECT_EQ(QVDatabaseHandle::questionMarkListForCollection(3), "(?,?,?)");
}

TEST_F(QVDatabaseHandleTest, BindsEachKindOfValueAndReadsItBackByDeclaredType) {
    auto db = open();
    db->runStatement_arguments("create table t (i integer, f float, s text, d date, b blob, u)");
    // The leading 0 would end a C string before its first character and 255 cannot occur in UTF-8,
    // so these four bytes survive only if they are bound and read by length as a blob.
    const Value::Data bytes{0, 1, 2, 255};
    const NSDate when(123456.789);
    // 1 << 40 does not fit in 32 bits; cut to an int anywhere on the way, it would come back as 0.
    // The text carries both quote kinds and a newline, which a bound argument needs no escaping
    // for.
    db->runStatement_arguments("insert into t values (?,?,?,?,?,?)",
                               {Value(int64_t(1) << 40), Value(2.5), Value("it's \"quoted\"\n"), Value(when),
                                Value(bytes), Value(true)});
    const auto rows = db->arrayForQuery_arguments("select * from t");
    ASSERT_EQ(rows.size(), 1u);
    const Value& row = rows.front();
    EXPECT_EQ(row["i"].integerValue(), int64_t(1) << 40);
    EXPECT_TRUE(row["f"].isReal());
    EXPECT_DOUBLE_EQ(row["f"].doubleValue(), 2.5);
    EXPECT_EQ(row["s"], Value("it's \"quoted\"\n"));
    ASSERT_TRUE(row["d"].isDate());
    // Compared exactly, not within a tolerance: the date has to travel as a full double, since
    // rounding to seconds would turn 123456.789 into 123457.
    EXPECT_EQ(row["d"].asDate()->timeIntervalSinceReferenceDate(), when.timeIntervalSinceReferenceDate());
    ASSERT_TRUE(row["b"].isData());
    EXPECT_EQ(*row["b"].asData(), bytes);
    // An undeclared column reads by the value's storage class; a boolean was bound as 1.
    EXPECT_TRUE(row["u"].isInteger());
    EXPECT_EQ(row["u"].integerValue(), 1);
}

TEST_F(QVDatabaseHandleTest, AValueThatCannotBindLeavesItsParameterNullAndTheNextTakesTheNextPosition) {
    auto db = open();
    db->runStatement_arguments("create table t (a, b)");
    // The array takes up the first mark without binding, so a stays NULL. If the position did not
    // advance past it, "second" would land in a and b would be NULL.
    db->runStatement_arguments("insert into t values (?,?)", {Value(Value::Array{Value(1)}), Value("second")});
    const auto rows = db->arrayForQuery_arguments_rawRows("select a, b from t", {}, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows.front().at(0).isNull());
    EXPECT_EQ(rows.front().at(1), Value("second"));
}

TEST_F(QVDatabaseHandleTest, DeclaredTypesDecideTheConversion) {
    auto db = open();
    // The declarations mix case and carry lengths, as in Decimal(10,2) and varchar(20), so a type
    // must be recognised despite both. "numeric" counts as undeclared, which leaves its conversion
    // to the stored value.
    db->runStatement_arguments("create table t (p Decimal(10,2), r REAL, n numeric, v varchar(20), d date, i integer)");
    db->runStatement_arguments("insert into t values (?,?,?,?,?,?)",
                               {Value(3), Value(4), Value("7"), Value("text"), Value(0.0), Value()});
    auto cursor = QVDatabaseCursor::initWithQuery_databaseHandle("select * from t", db);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->columnTypeAtIndex(0), kCMDatabaseHandleFloatType);
    EXPECT_EQ(cursor->columnTypeAtIndex(1), kCMDatabaseHandleFloatType);
    EXPECT_EQ(cursor->columnTypeAtIndex(2), kCMDatabaseHandleUndeclaredType);
    EXPECT_EQ(cursor->columnTypeAtIndex(3), kCMDatabaseHandleTextType);
    EXPECT_EQ(cursor->columnTypeAtIndex(4), kCMDatabaseHandleDateType);
    EXPECT_EQ(cursor->columnNameAtIndex(5), "i");
    const auto row = cursor->nextRowAsArray();
    ASSERT_TRUE(row);
    // SQLite's numeric affinity keeps the bound 3 as an integer in this column, so the real seen
    // here comes from the declared type and not from storage.
    EXPECT_TRUE((*row)[0].isReal());
    EXPECT_TRUE((*row)[1].isReal());
    EXPECT_TRUE((*row)[2].isInteger()); // numeric affinity stored "7" as an integer
    EXPECT_EQ((*row)[3], Value("text"));
    ASSERT_TRUE((*row)[4].isDate());
    // SQLite stores 0.0 as the integer 0 in a column declared date. It must still read as the
    // reference date, not as a number or as nothing.
    EXPECT_EQ((*row)[4].asDate()->timeIntervalSinceReferenceDate(), 0.0);
    EXPECT_TRUE((*row)[5].isNull());
    // A NULL also answers 0 as an integer, so only isNull tells it from a stored 0.
    EXPECT_EQ((*row)[5].integerValue(), 0);
    EXPECT_FALSE(cursor->nextRowAsArray());
    // Closing twice succeeds both times, but a closed cursor cannot be reset: its statement is not
    // brought back.
    EXPECT_TRUE(cursor->close());
    EXPECT_FALSE(cursor->reset());
    EXPECT_TRUE(cursor->close());
}

TEST_F(QVDatabaseHandleTest, ACachedQueryAnswersOnlyForItsNewArguments) {
    auto db = open();
    db->runStatement_arguments("create table t (k text, v integer)");
    // Stores 0 and 2 under "even", 1 and 3 under "odd". The same query text then runs twice, so a
    // binding or row left from the first run would show up among the odd values.
    for (int i = 0; i < 4; ++i) db->runStatement_arguments("insert into t values (?,?)", {Value(i % 2 ? "odd" : "even"), Value(i)});
    const std::string query = "select v from t where k = ? order by v";
    auto even = db->arrayForQuery_arguments_rawRows(query, {Value("even")}, true);
    auto odd = db->arrayForQuery_arguments_rawRows(query, {Value("odd")}, true);
    ASSERT_EQ(even.size(), 2u);
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(even[1].at(0).integerValue(), 2);
    EXPECT_EQ(odd[0].at(0).integerValue(), 1);
    EXPECT_EQ(odd[1].at(0).integerValue(), 3);
}

// A kept statement binds the caller's bytes without copying them: each run must store its own
// arguments, and nothing of one run may stay bound for the next (a shorter argument list leaves NULL).
TEST_F(QVDatabaseHandleTest, AKeptStatementStoresEachRunsOwnArgumentsAndKeepsNoneBound) {
    auto db = open();
    db->runStatement_arguments("create table t (k text unique, v blob)");
    const std::string insert = "insert into t values (?,?)";
    for (int i = 0; i < 3; ++i) {
        // The arguments die at the end of each pass, so bytes bound for one run are gone before
        // the next begins. The fill bytes 1, 2 and 3 differ, so a row that took another run's blob
        // is noticed.
        const QVDatabaseHandle::Arguments arguments{Value("key " + std::to_string(i)),
                                                    Value(Value::Data(70000, static_cast<uint8_t>(i + 1)))};
        db->runCachedStatement_arguments(insert, arguments);
    }
    // One argument for two marks: v must be NULL. Were the previous binding still in place, this
    // row would get the 70000 bytes of 3 from the last pass, or read memory already freed.
    db->runCachedStatement_arguments(insert, {Value("short")});
    // A failed run (the key is taken) raises and leaves the statement ready for the next.
    EXPECT_THROW(db->runCachedStatement_arguments(insert, {Value("key 1"), Value(Value::Data{9})}), NSException);
    db->runCachedStatement_arguments(insert, {Value("after"), Value(Value::Data{7})});
    // Five rows are due: three from the loop, "short" and "after". The rejected "key 1" adds none,
    // and ordering by rowid gives the order of insertion.
    const auto rows = db->arrayForQuery_arguments_rawRows("select k, v from t order by rowid", {}, true);
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].at(0), Value("key " + std::to_string(i)));
        ASSERT_TRUE(rows[i].at(1).isData());
        EXPECT_EQ(*rows[i].at(1).asData(), Value::Data(70000, static_cast<uint8_t>(i + 1)));
    }
    EXPECT_EQ(rows[3].at(0), Value("short"));
    EXPECT_TRUE(rows[3].at(1).isNull());
    EXPECT_EQ(rows[4].at(0), Value("after"));
    EXPECT_EQ(*rows[4].at(1).asData(), Value::Data{7});
}

TEST_F(QVDatabaseHandleTest, StringColumnsOfAnEmptyTableAreNothing) {
    auto db = open();
    db->runStatement_arguments("create table t (k text)");
    // No rows answers nothing, while a row holding NULL answers a list with a null element, as the
    // second half shows. Callers must not treat the two alike.
    EXPECT_EQ(db->stringColumnDataForQuery_withArguments("select k from t"), std::nullopt);
    db->runStatement_arguments("insert into t values (?)", {Value("a")});
    db->runStatement_arguments("insert into t values (?)", {Value()});
    const auto strings = db->stringColumnDataForQuery_withArguments("select k from t");
    ASSERT_TRUE(strings);
    ASSERT_EQ(strings->size(), 2u);
    EXPECT_EQ((*strings)[0], Value("a"));
    EXPECT_TRUE((*strings)[1].isNull());
}

TEST_F(QVDatabaseHandleTest, FailingStatementsRaiseTheStatementExceptionWithSQLitesMessage) {
    auto db = open();
    // One statement with a syntax error and three naming a table that does not exist, each through
    // a different method, so the exception's name has to be the same whichever way the SQL came
    // in.
    const std::vector<std::function<void()>> failures = {
        [&] { db->runStatement_arguments("selec nothing"); },
        [&] { db->arrayForQuery_arguments("select * from missing"); },
        [&] { db->stringColumnDataForQuery_withArguments("select * from missing"); },
        [&] { db->_stringRowsForQuery("select * from missing"); },
    };
    for (const auto& failure : failures) {
        try {
            failure();
            ADD_FAILURE() << "no exception";
        } catch (const NSException& exception) {
            EXPECT_EQ(exception.name(), "QVDatabaseHandleStatementException");
            EXPECT_FALSE(exception.reason().empty());
        }
    }
    // The handle still works afterwards.
    EXPECT_EQ(db->passesIntegrityCheck(), true);
}

TEST_F(QVDatabaseHandleTest, TableNamesAreQuotedAsIdentifiers) {
    auto db = open();
    db->runStatement_arguments("create table t (a integer, b text)");
    db->runStatement_arguments("create table \"we\"\"ird); drop table t; --\" (x blob)");
    const auto tables = db->tableNames();
    EXPECT_EQ(tables.size(), 2u);
    // An unknown table gives an empty list and no exception. Unquoted, this text would close the
    // parenthesis and drop t.
    EXPECT_TRUE(db->columnInfoForTable("t); drop table t; --").empty());
    const auto weird = db->columnInfoForTable("we\"ird); drop table t; --");
    ASSERT_EQ(weird.size(), 1u);
    EXPECT_EQ(weird.front().at("name"), "x");
    const auto t = db->columnInfoForTable("t");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].at("name"), "b");
    EXPECT_EQ(db->tableNames().size(), 2u);
}

TEST_F(QVDatabaseHandleTest, IntegrityCheckFailsOnAFileThatIsNotADatabase) {
    // SQLite does not read a file's header when opening it, so the handle for these 4096 bytes is
    // valid and the damage first appears in the integrity check.
    std::ofstream(pathFor("junk.db")) << std::string(4096, 'x');
    auto db = open("junk.db");
    ASSERT_NE(db, nullptr);
    // The answer is optional: false is a verdict on the file, distinct from an empty answer, which
    // is what a check that could not be carried out gives.
    EXPECT_EQ(db->passesIntegrityCheck(), false);
    // SQLite creates an absent file but not an absent directory, so this open fails and yields
    // null.
    EXPECT_EQ(QVDatabaseHandle::initWithPath(pathFor("missing-dir/x.db")), nullptr);
    EXPECT_NE(db->version().find("sqlite3 library version: "), std::string::npos);
}

} // namespace
