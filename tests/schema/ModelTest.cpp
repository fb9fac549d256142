/*
 * Tests the schema source parser and the SQLite renderer. The parser reads indented text into a
 * Model of tables, columns, keys and indexes, and RenderSqliteTable turns one parsed table into
 * SQL statements. ParseError runs the parser and returns its runtime_error message, so the fault
 * cases can match a fragment of the text. The cases cover reading every clause, rejecting faulty
 * sources with a file:line prefix, the declared types and indexes that rendering emits, and
 * parsing the suite's own source through SuiteModel.
 */
#include "schema/Model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quenda::schema {
namespace {

// Returns the message of the runtime_error that ParseModel throws, or "" when parsing succeeds. An
// expected fragment is then not found, so a faulty source that parses makes its case fail. Any
// other exception type escapes and fails the test.
std::string ParseError(const std::string& source) {
    // A fresh Model on each call, so tables from an earlier source cannot cause a "defined twice"
    // error.
    Model model;
    try {
        ParseModel(source, "test.qs", model);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// One "table" line may name several tables, which share the indented lines below it. A '#' starts
// a comment either on its own line or after a column.
TEST(ModelTest, ReadsColumnsKeysAndClauses) {
    Model model;
    ParseModel("# comment\n"
               "table t_A, t_B\n"
               "  FID        int identity\n"
               "  FName      varchar(80)   # trailing comment\n"
               "  FFlag      smallint default 0\n"
               "  FNote      varchar(10) default ''\n"
               "  FCopy      int as FID\n"
               "  index (FName, FFlag)\n"
               "table t_C\n"
               "  FYear int\n"
               "  FPeriod int\n"
               "  key (FYear, FPeriod)\n",
               "test.qs", model);
    // Three tables: t_A and t_B from the shared header, plus t_C.
    ASSERT_EQ(model.tables.size(), 3u);
    // Table lookup ignores case, so "T_B" finds t_B. Column lookup does the same: "fname" finds
    // FName.
    const Table* b = model.Find("T_B");
    ASSERT_NE(b, nullptr);
    // Five columns; the index clause adds an index, not a column.
    EXPECT_EQ(b->columns.size(), 5u);
    EXPECT_EQ(b->Identity()->name, "FID");
    EXPECT_EQ(b->Find("fname")->size, 80);
    EXPECT_EQ(b->Find("FFlag")->defaultValue, "0");
    // Defaults keep their source text, quotes included, so '' is stored as two quote characters.
    EXPECT_EQ(b->Find("FNote")->defaultValue, "''");
    // "as FID" makes FCopy a copy of FID and records the source column's name.
    EXPECT_EQ(b->Find("FCopy")->mirrorOf, "FID");
    ASSERT_EQ(b->indexes.size(), 1u);
    EXPECT_EQ(b->indexes[0].columns, (std::vector<std::string>{"FName", "FFlag"}));
    // A key clause gives a composite primary key in the listed order. A table with no identity
    // column returns null from Identity().
    EXPECT_EQ(model.Find("t_C")->primaryKey, (std::vector<std::string>{"FYear", "FPeriod"}));
    EXPECT_EQ(model.Find("t_C")->Identity(), nullptr);
}

TEST(ModelTest, RejectsFaultySourcesNamingTheLine) {
    struct Case {
        const char* source;
        const char* message;
    };

    // An identity column counts as the table's key, so adding either a key modifier or a key
    // clause gives "more than one key".
    const Case cases[] = {
            {"table t_A\n  FID int\ntable T_a\n  FX int\n", "test.qs:3: table T_a defined twice"},
            {"table t_A\n  FID int\n  fid smallint\n", "column fid of t_A defined twice"},
            {"table t_A\n  FID blob\n", "test.qs:2: unknown type 'blob'"},
            {"table t_A\n  FName varchar(0)\n", "bad text size"},
            {"table t_A\n  FName varchar\n", "unknown type 'varchar'"},
            {"table t_A\n  FID money identity\n", "identity column FID must be int"},
            {"table t_A\n  FID int identity\n  FNo int key\n", "more than one key"},
            {"table t_A\n  FID int identity\n  key (FID)\n", "more than one key"},
            {"table t_A\n  FID int\n  key (FID, FNone)\n", "has no column FNone"},
            {"table t_A\n  FCopy int as FNone\n", "copies unknown column FNone"},
            {"table t_A\n  FID int default zero\n", "must be a number or a quoted text"},
            {"table t_A\n  FID int unique\n", "unknown modifier 'unique'"},
            {"  FID int\n", "test.qs:1: column outside a table"},
            {"tables t_A\n", "expected 'table NAME'"},
            {"table t_A\n", "table t_A has no column"},
            {"table t_A\n  FName varchar(80) default 'x\n", "unbalanced quote"},
    };
    // SCOPED_TRACE names the source, and the streamed second call prints the message actually
    // produced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_NE(ParseError(c.source).find(c.message), std::string::npos) << ParseError(c.source);
    }
}

// An identity column renders as INTEGER PRIMARY KEY AUTOINCREMENT, text types get COLLATE NOCASE,
// a copy column becomes a virtual generated column, and key columns get NOT NULL.
TEST(ModelTest, RendersSqliteDeclaredTypes) {
    Model model;
    ParseModel("table t_A\n"
               "  FID int identity\n"
               "  FFlag smallint default 0\n"
               "  FOk bit\n"
               "  FAmount money\n"
               "  FRate float\n"
               "  FDate datetime\n"
               "  FName varchar(80)\n"
               "  FWide nvarchar(20) not null\n"
               "  FLong text\n"
               "  FCopy int as FID\n"
               "  unique (FName)\n"
               "table t_B\n"
               "  FItemID int key\n"
               "table t_C\n"
               "  FA int\n"
               "  FB varchar(30)\n"
               "  key (FA, FB)\n",
               "test.qs", model);
    // Tables keep their source order, so tables[0] is t_A.
    std::vector<std::string> a = RenderSqliteTable(model.tables[0]);
    // The CREATE TABLE first, then one statement for each index; here only the unique index.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], "CREATE TABLE t_A (\n"
                    "  FID INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                    "  FFlag SMALLINT DEFAULT 0,\n"
                    "  FOk BIT,\n"
                    "  FAmount MONEY,\n"
                    "  FRate FLOAT,\n"
                    "  FDate DATETIME,\n"
                    "  FName VARCHAR(80) COLLATE NOCASE,\n"
                    "  FWide NVARCHAR(20) COLLATE NOCASE NOT NULL,\n"
                    "  FLong TEXT COLLATE NOCASE,\n"
                    "  FCopy INTEGER GENERATED ALWAYS AS (FID) VIRTUAL\n"
                    ")");
    // The index name is ix_, the table, then the column names joined with underscores.
    EXPECT_EQ(a[1], "CREATE UNIQUE INDEX ix_t_A_FName ON t_A (FName)");
    // A single key column declared with "key" gets NOT NULL PRIMARY KEY inline, without
    // AUTOINCREMENT.
    EXPECT_EQ(RenderSqliteTable(model.tables[1])[0], "CREATE TABLE t_B (\n  FItemID INTEGER NOT NULL PRIMARY KEY\n)");
    // A composite key becomes a closing PRIMARY KEY constraint, and each of its columns gets NOT
    // NULL.
    EXPECT_EQ(RenderSqliteTable(model.tables[2])[0],
              "CREATE TABLE t_C (\n  FA INTEGER NOT NULL,\n  FB VARCHAR(30) COLLATE NOCASE NOT NULL,\n"
              "  PRIMARY KEY (FA, FB)\n)");
}

// Statements that compare UPPER(column) need an index on that form to avoid reading the whole table.
TEST(ModelTest, IndexesAColumnsUpperCaseForm) {
    Model model;
    ParseModel("table t_P\n"
               "  FCategory varchar(30)\n"
               "  FKey varchar(30)\n"
               "  key (FCategory, FKey)\n"
               "  index (UPPER(FCategory), FKey)\n",
               "test.qs", model);
    const std::vector<std::string> sql = RenderSqliteTable(model.tables[0]);
    ASSERT_EQ(sql.size(), 2u);
    // The function call is folded into the name as upper_FCategory.
    EXPECT_EQ(sql[1], "CREATE INDEX ix_t_P_upper_FCategory_FKey ON t_P (UPPER(FCategory), FKey)");
    // The column inside UPPER must exist, and the error quotes the whole expression.
    EXPECT_NE(ParseError("table t_P\n  FKey int\n  index (UPPER(FNone))\n").find("has no column UPPER(FNone)"),
              std::string::npos);
    // Key clauses take plain column names only; an expression is rejected as a bad name.
    EXPECT_NE(ParseError("table t_P\n  FKey int\n  key (UPPER(FKey))\n").find("bad column name 'UPPER(FKey)'"),
              std::string::npos);
}

// More than 100 tables shows that the whole suite source was read, not just its opening part.
TEST(ModelTest, SuiteSourceParses) {
    const Model& model = SuiteModel();
    EXPECT_GT(model.tables.size(), 100u);
    // Stand-in tables stay apart from the suite's under their own prefix.
    for (const char* name :
         {"zs_UserRight", "zs_BillNumber", "zs_CallJournal", "zs_OpLog", "zs_LogServer", "zs_SalesCreditJournal"}) {
        EXPECT_NE(model.Find(name), nullptr) << name;
    }
}

} // namespace
} // namespace quenda::schema
