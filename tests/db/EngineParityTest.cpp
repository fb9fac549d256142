// One table of SQL Server statements, with the rows SQL Server gives, run on every engine: a translation
// that runs but computes something else fails here, where a text comparison would not notice.
#include "core/ComError.h"
#include "core/Convert.h"
#include "db/Connection.h"
#include "fixtures/Engines.h"
#include "fixtures/Fixture.h"
#include "frame/CParse.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quenda::db {
namespace {

using test::Engine;

// One rule checked on every engine. rule labels the case in failure traces through SCOPED_TRACE.
struct ParityCase {
    const char* rule;
    const char* sql;  // T names the test's table
    const char* rows; // cells joined by |, rows by ;
};

// Renders a recordset in the form ParityCase::rows uses. Cells come from CStr, nulls become NULL,
// | separates cells and ; separates rows, so rows (3) and (2) give 3;2. A result with no rows
// gives an empty string.
std::string Rows(const RecordsetPtr& rs) {
    std::string out;
    for (const auto& row : rs->Rows()) {
        if (!out.empty()) {
            out += ";";
        }
        for (std::size_t c = 0; c < row.size(); ++c) {
            out += (c > 0 ? "|" : "") + (row[c].IsNull() ? std::string("NULL") : CStr(row[c]));
        }
    }
    return out;
}

// Replaces each T that follows a space and is followed by a space, a comma or the end of the text.
// from T where, from T t1 and update T set change, while t1 and words such as top do not. Only the
// T itself is replaced, so the space survives, and the search resumes inside the lengthened text
// just past the replaced position.
std::string WithTable(std::string sql, const std::string& table) {
    for (std::size_t at = sql.find(" T"); at != std::string::npos; at = sql.find(" T", at + 1)) {
        const std::size_t end = at + 2;
        if (end == sql.size() || sql[end] == ' ' || sql[end] == ',') {
            sql.replace(at + 1, 1, table);
        }
    }
    return sql;
}

// The expected rows start from the three rows SetUp inserts. The cases run in order on one table
// and some of them write, so later cases see those changes. UPDATE FROM sets row 2's FQty to 4,
// and DELETE FROM a join removes row 3 (FID 3 = 1 + 2), so the last cases work on rows 1 and 2.
const ParityCase kCases[] = {
        {"TOP", "select top 2 FID from T order by FID desc", "3;2"},
        {"ISNULL", "select FID, isnull(FName,'-') from T order by FID", "1|Abc;2|abd;3|-"},
        {"string +", "select FName + '/' + convert(varchar(10), FID) from T where FID = 1", "Abc/1"},
        {"text without a length",
         "select convert(varchar(max), FID) + '/' + cast(FName as nvarchar(max)) from T where FID = 1", "1/Abc"},
        {"number too long for its text",
         "select convert(varchar(2), 123), convert(varchar(3), 123) from T where FID = 1", "*|123"},
        {"text without regard to case", "select FID from T where FName = 'ABC'", "1"},
        {"LIKE without regard to case", "select FID from T where FName like 'AB%' order by FID", "1;2"},
        {"BETWEEN at midnight",
         "select FID from T where FDate between '2024-01-01 00:00:00' and '2024-01-31 23:59:59' order by FID", "1;2"},
        {"NULLs first ascending", "select FID from T order by FQty", "1;2;3"},
        {"NULLs last descending", "select FID from T order by FQty desc", "3;2;1"},
        {"integer division", "select 7/2, FQty/2 from T where FID = 3", "3|3"},
        {"money exact", "update T set FAmount = FAmount - 0.1 where FID = 3; select FID from T where FAmount - 0.2 = 0",
         "3"},
        {"select-list alias", "select FType = 0, FID from T where FID = 1", "0|1"},
        {"UPDATE FROM with the target repeated",
         "update T set FQty = t1.FQty + 1 from T t1 where t1.FID = 2; select FID, isnull(FQty,-1) from T order by FID",
         "1|-1;2|4;3|7"},
        {"DELETE FROM a join", "delete t1 from T t1 inner join T t2 on t1.FID = t2.FID + 2; select count(*) from T",
         "2"},
        {"date functions", "select datediff(day, '2024-01-01', FDate), year(FDate) from T where FID = 2", "30|2024"},
        {"temporary table",
         "create table #P(FID int, FName nvarchar(10)); insert into #P(FID, FName) select FID, FName from T where FID < 3;"
         " select count(*) from #P where FName = 'ABD'; drop table #P",
         "1"},
        {"parameters in a subquery with TOP",
         "select FID from T where FID = (select top 1 FID from T where FName is not null order by FID desc)", "2"},
};

// Each test creates its own table named after the process id and drops it in TearDown, so test
// processes never share a table. SQLite uses the fixture's database, and PostgreSQL takes its
// connect string from test::PostgresConnectString.
class EngineParity : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        std::string connectString;
        if (GetParam() == Engine::SQLite) {
            CParse p;
            p.ParseString(fx_.Dsn());
            connectString = p.ConStr();
        } else {
            connectString = test::PostgresConnectString();
            // On failure the ASSERT leaves SetUp before cn_ is opened or table_ is set, so
            // TearDown skips the drop.
            ASSERT_FALSE(connectString.empty())
                    << "QUENDA_PG_DSN names no PostgreSQL server: run the tests through scripts/test.sh, which "
                       "starts one";
        }
        cn_.Open(connectString);
        table_ = "zp_parity_" + std::to_string(::getpid());
        // The column types are SQL Server's, such as money and datetime, so the create statement
        // itself goes through each engine's translation.
        cn_.Execute("create table " + table_ + "(FID int, FName varchar(20), FAmount money, FDate datetime, FQty int)");
        cn_.Execute("insert into " + table_ + " values (1, 'Abc', 10.5, '2024-01-01', NULL)");
        cn_.Execute("insert into " + table_ + " values (2, 'abd', NULL, '2024-01-31 15:00:00', 3)");
        cn_.Execute("insert into " + table_ + " values (3, NULL, 0.3, '2024-02-01', 7)");
    }

    void TearDown() override {
        if (cn_.IsOpen() && !table_.empty()) {
            cn_.Execute("drop table " + table_);
        }
    }

    test::DbFixture fx_{false};
    Connection cn_;
    std::string table_;
};

// A case that throws is reported with ADD_FAILURE instead of ending the test, so every later case
// still runs and is reported under its own rule.
TEST_P(EngineParity, EveryRuleGivesSqlServerRows) {
    for (const ParityCase& c : kCases) {
        SCOPED_TRACE(c.rule);
        try {
            EXPECT_EQ(Rows(cn_.Execute(WithTable(c.sql, table_))), c.rows) << c.sql;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.sql << ": " << e.what();
        }
    }
}

TEST_P(EngineParity, ReportsTheEngine) {
    // DbmsName must match the name of the engine this instantiation was made for.
    EXPECT_EQ(cn_.DbmsName(), test::EngineName(GetParam()));
}

// The host is a socket path that does not exist, so Open must fail. The description must say the
// server could not be reached and must not contain the password's text.
TEST(PostgresSession, PasswordStaysOutOfErrors) {
    Connection cn;
    try {
        cn.Open("Provider=PostgreSQL;Host=/nonexistent-quenda-socket;Port=1;Database=d;User ID=u;Password=Pw'9;x7");
        FAIL() << "connected to a server that does not exist";
    } catch (const ComError& e) {
        EXPECT_NE(e.Description().find("Cannot connect to the database server"), std::string::npos);
        EXPECT_EQ(e.Description().find("Pw'9"), std::string::npos) << e.Description();
    }
}

// One instantiation per engine from test::AllEngines, named by EngineName so each test's name
// shows its engine.
INSTANTIATE_TEST_SUITE_P(Engines, EngineParity, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda::db
