/*
 * Tests LoadDataFile, which reads pipe-separated data text into the tables of a parsed model, and
 * the SQL script helpers SplitStatements and ExecScript. The fixture parses a one-table model from
 * text and creates that table in an in-memory SQLite database before each test. Load turns a
 * thrown runtime_error into its message, or into an empty string on success. Rows renders a query
 * result as '|'-joined lines with NULL spelled out. The tests cover per-column conversion of
 * cells, file:line error messages for faulty input, and splitting and running scripts.
 */
#include "schema/DataFile.h"

#include "schema/Model.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenda::schema {
namespace {

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // FCopy is declared "as FID": it may not appear in a data header, and its stored value
        // follows FID.
        ParseModel("table t_A\n"
                   "  FID int key\n"
                   "  FName varchar(4)\n"
                   "  FAmount money\n"
                   "  FDate datetime\n"
                   "  FOk bit\n"
                   "  FCopy int as FID\n",
                   "a.qs", model_);
        sqlite3_open(":memory:", &db_);
        // Only the first statement rendered for the table is run, which is enough to create t_A.
        ExecScript(db_, RenderSqliteTable(model_.tables[0])[0]);
    }

    void TearDown() override { sqlite3_close(db_); }

    std::string Load(const std::string& text) {
        try {
            LoadDataFile(db_, model_, text, "a.qd");
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    std::string Rows(const std::string& sql) {
        std::string out;
        sqlite3_stmt* statement = nullptr;
        // -1 lets SQLite read the SQL up to its terminating NUL.
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                // A SQL null prints as the word NULL, so it differs from the text "NULL" only in
                // the typeof column the tests also select.
                out += std::string(i ? "|" : "") + (text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
            }
            out += "\n";
        }
        sqlite3_finalize(statement);
        return out;
    }

    Model model_;
    sqlite3* db_ = nullptr;
};

TEST_F(DataFileTest, ConvertsEachCellToItsColumnsType) {
    // The result pairs each loaded table with its row count; the blank and comment lines add no
    // rows.
    std::vector<std::pair<std::string, long long>> counts =
            LoadDataFile(db_, model_,
                         "# comment\n"
                         "table t_A\n"
                         "FID | FName  | FAmount | FDate               | FOk\n"
                         "1   | ab     | 12.5    | 2026-12-01          | 1\n"
                         "\n"
                         "2   | ''     | NULL    | 2026-12-01 08:30:00 | 0\n"
                         "3   | 'NULL' | -3      | NULL                | NULL\n"
                         "4   | 价税合计 | 0     | 2024-02-29          | 0\n",
                         "a.qd");
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, long long>>{{"t_A", 4}}));
    // Worked through: '' loads an empty text, a bare NULL loads a SQL null, and 'NULL' in quotes
    // loads the four-letter text. Date-only and date-time values stay as written, and FCopy
    // mirrors FID. 价税合计 is four characters and fits varchar(4).
    EXPECT_EQ(Rows("SELECT FID, FName, typeof(FName), FAmount, FDate, FOk, FCopy FROM t_A ORDER BY FID"),
              "1|ab|text|12.5|2026-12-01|1|1\n"
              "2||text|NULL|2026-12-01 08:30:00|0|2\n"
              "3|NULL|text|-3|NULL|NULL|3\n"
              "4|价税合计|text|0|2024-02-29|0|4\n");
}

TEST_F(DataFileTest, RejectsFaultyRowsNamingTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };

    const Case cases[] = {
            {"table t_None\nFID\n1\n", "a.qd:1: unknown table t_None"},
            {"FID\n1\n", "a.qd:1: rows before a 'table' line"},
            {"table t_A\nFID | FNone\n", "a.qd:2: t_A has no column FNone"},
            {"table t_A\nFID | FCopy\n", "FCopy is computed"},
            {"table t_A\nFID | FName\n1\n", "a.qd:3: 1 cells for 2 columns"},
            {"table t_A\nFID\n1.5\n", "'1.5' is not a whole number"},
            {"table t_A\nFID\n'1'\n", "'1'' is not a number"},
            {"table t_A\nFID | FAmount\n1 | 12,5\n", "is not a number"},
            {"table t_A\nFID | FOk\n1 | 2\n", "'2' is not 0 or 1"},
            {"table t_A\nFID | FName\n1 | abcde\n", "'abcde' is not within the declared size"},
            {"table t_A\nFID | FName\n1 | 五个汉字呀\n", "is not within the declared size"},
            {"table t_A\nFID | FDate\n1 | 2026-02-30\n", "is not a date"},
            {"table t_A\nFID | FDate\n1 | 2026-1-5\n", "is not a date"},
            {"table t_A\nFID | FDate\n1 | 2026-12-01 00:00:00\n", "is not a date"},
            {"table t_A\nFID | FDate\n1 | 2026-12-01 24:00:00\n", "is not a date"},
            {"table t_A\nFID\n1\n1\n", "a.qd:4: t_A: UNIQUE constraint failed"},
            {"table t_A\n", "table without a header line"},
            {"table t_A\ntable t_A\nFID\n", "a.qd:2: table without a header line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The table is emptied before each case so that a row left by an earlier case cannot cause
        // a UNIQUE failure of its own.
        sqlite3_exec(db_, "DELETE FROM t_A", nullptr, nullptr, nullptr);
        std::string error = Load(c.text);
        // Only a substring of the message is required, so cases can pin just the part that
        // matters.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(SplitStatementsTest, SplitsAtSemicolonsOutsideTextAndComments) {
    struct Case {
        const char* script;
        std::vector<std::string> statements;
    };

    // A ';' inside a quoted text or after -- does not split. A comment is dropped up to its line
    // feed, which stays. Blank pieces are discarded and surrounding blanks trimmed, and '' inside
    // quotes stays part of the text.
    const Case cases[] = {
            {"SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
            {"SELECT 'a;b'; ; ", {"SELECT 'a;b'"}},
            {"-- a comment; still a comment\nSELECT 'it''s';", {"SELECT 'it''s'"}},
            {"SELECT 1 -- trailing; comment\n , 2;", {"SELECT 1 \n , 2"}},
            {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(SplitStatements(c.script), c.statements);
    }
}

TEST(SplitStatementsTest, ExecScriptNamesTheFailingStatement) {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    // The unique_ptr closes the database on every path out of the test, including the catch.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    try {
        ExecScript(raw, "CREATE TABLE a (x INTEGER); INSERT INTO b VALUES (1)");
        FAIL();
    } catch (const std::runtime_error& error) {
        // The message is SQLite's error, a line feed, then the failing statement as split. The
        // first statement ran before the second failed.
        EXPECT_STREQ(error.what(), "schema statement failed: no such table: b\nINSERT INTO b VALUES (1)");
    }
}

} // namespace
} // namespace quenda::schema
