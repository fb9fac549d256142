/*
 * Tests the SchemaInfo that test::Database exposes over a live SQLite database: ColumnType returns
 * the declared type text as written, finds tables and columns regardless of case, and returns an
 * empty string for any unknown table or column.
 */
#include "TsqlTestSupport.h"

#include <gtest/gtest.h>

namespace quenda::db::tsql {
namespace {

TEST(SqliteSchemaInfo, ReadsDeclaredTypesWithoutRegardToCase) {
    test::Database db;
    db.Exec("CREATE TABLE t_rp_plan (FDetailID INTEGER, FRemainAmount MONEY, FQty DECIMAL(28,10))");
    const SchemaInfo& s = *db.schema();
    EXPECT_EQ(s.ColumnType("T_RP_PLAN", "fremainamount"), "MONEY");
    EXPECT_EQ(s.ColumnType("t_rp_plan", "FQty"), "DECIMAL(28,10)");
    EXPECT_EQ(s.ColumnType("t_rp_plan", "FNone"), "");
    EXPECT_EQ(s.ColumnType("t_none", "FQty"), "");
}

// Neither a miss recorded earlier nor a temporary table dropped and created again may leave stale
// answers behind.
TEST(SqliteSchemaInfo, SeesTablesCreatedAfterAMissAndFreshTemporaryTables) {
    test::Database db;
    EXPECT_EQ(db.schema()->ColumnType("t_late", "a"), "");
    db.Exec("CREATE TABLE t_late (a MONEY)");
    EXPECT_EQ(db.schema()->ColumnType("t_late", "a"), "MONEY");

    db.Exec("CREATE TEMP TABLE tt_D (a INT)");
    EXPECT_EQ(db.schema()->ColumnType("tt_D", "a"), "INT");
    db.Exec("DROP TABLE tt_D; CREATE TEMP TABLE tt_D (a MONEY)");
    EXPECT_EQ(db.schema()->ColumnType("tt_D", "a"), "MONEY");
}

} // namespace
} // namespace quenda::db::tsql
