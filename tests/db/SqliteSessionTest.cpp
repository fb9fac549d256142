#include "db/sqlite/SqliteSession.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "db/Connection.h"
#include "db/tsql/Cache.h"
#include "fixtures/Fixture.h"

#include <gtest/gtest.h>

#include <utility>

namespace quenda::db {
namespace {

class SqliteSessionTest : public ::testing::Test {
protected:
    // extra is appended directly after the path, so it must start with ; to add an option.
    std::string ConnectString(const std::string& extra = "") const {
        return "Provider=SQLite;Data Source=" + fx_.Path() + extra;
    }

    // The batch as a connection runs it: translated through the session's cache, each statement from its
    // shape when the cache gives one.
    static StatementResult
    RunBatch(SqliteSession& session, const std::string& sql, const std::vector<Variant>& params = {}) {
        StatementResult last;
        for (const tsql::Statement& s : session.Cache()->Rewrite(sql, session.Target(), session.Schema())) {
            StatementResult r = session.Run(s, params);
            // As with Connection::Execute, the first statement that returns rows supplies the
            // rows, while rowsAffected is the last statement's.
            if (r.rows && !last.rows)
                last.rows = r.rows;
            last.rowsAffected = r.rowsAffected;
        }
        return last;
    }

    // The same batch translated afresh and run as text.
    static StatementResult
    RunText(SqliteSession& session, const std::string& sql, const std::vector<Variant>& params = {}) {
        StatementResult last;
        for (const tsql::Statement& s : tsql::Rewrite(sql, session.Target(), session.Schema())) {
            // Runs with the text overload of Run instead of the Statement.
            StatementResult r = session.Run(s.text, params);
            if (r.rows && !last.rows)
                last.rows = r.rows;
            last.rowsAffected = r.rowsAffected;
        }
        return last;
    }

    static void ExpectSame(const StatementResult& a, const StatementResult& b, const std::string& sql) {
        // Both results must return rows or both must not. When they do, field names, field types
        // and every cell must agree.
        ASSERT_EQ(a.rows == nullptr, b.rows == nullptr) << sql;
        EXPECT_EQ(a.rowsAffected, b.rowsAffected) << sql;
        if (a.rows == nullptr)
            return;
        ASSERT_EQ(a.rows->FieldCount(), b.rows->FieldCount()) << sql;
        for (int c = 0; c < a.rows->FieldCount(); ++c) {
            EXPECT_EQ(a.rows->FieldAt(c).name, b.rows->FieldAt(c).name) << sql;
            EXPECT_EQ(a.rows->FieldAt(c).type, b.rows->FieldAt(c).type) << sql;
        }
        EXPECT_EQ(a.rows->Rows(), b.rows->Rows()) << sql;
    }

    // QUENDA_TSQL_CACHE=off keeps nothing.
    static bool Keeps() { return tsql::TranslationCache::CurrentMode() != tsql::TranslationCache::Mode::Off; }

    test::DbFixture fx_;
};

// Committed means durable unless the connect string asks for speed.
TEST_F(SqliteSessionTest, SynchronousFollowsTheConnectString) {
    struct Case {
        std::string extra;
        int64_t level; // 1 NORMAL, 2 FULL
    };

    // Full is the default. The option's name and value are read without regard to case, spaces
    // around = are allowed, and the journal mode is WAL in every case.
    for (const Case& c : std::vector<Case>{
                 {"", 2}, {";Synchronous=Full", 2}, {";Synchronous=Normal", 1}, {";synchronous = normal", 1}}) {
        SqliteSession session(ConnectString(c.extra));
        StatementResult r = session.Run("PRAGMA synchronous", {});
        ASSERT_TRUE(r.rows);
        EXPECT_EQ(CLng(r.rows->Value(0)), c.level) << c.extra;
        EXPECT_EQ(CStr(session.Run("PRAGMA journal_mode", {}).rows->Value(0)), "wal") << c.extra;
    }
    // Off is refused when the session is constructed, with kDbConnection and a description that
    // names the option.
    try {
        SqliteSession session(ConnectString(";Synchronous=Off"));
        FAIL() << "a Synchronous setting other than Full or Normal was accepted";
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kDbConnection);
        EXPECT_NE(e.Description().find("Synchronous"), std::string::npos);
    }
}

// The page cache is 64 MiB unless the connect string names its size in KiB.
TEST_F(SqliteSessionTest, CacheSizeFollowsTheConnectString) {
    for (const auto& [extra, kib] : std::vector<std::pair<std::string, int64_t>>{
                 {"", 65536}, {";Cache Size=2000", 2000}, {";cache size = 1", 1}}) {
        SqliteSession session(ConnectString(extra));
        EXPECT_EQ(CLng(session.Run("PRAGMA cache_size", {}).rows->Value(0)), -kib) << extra;
    }
    // Text, zero, a negative number and trailing letters are all refused at construction, each
    // with a description naming Cache Size.
    for (const char* bad : {";Cache Size=big", ";Cache Size=0", ";Cache Size=-5", ";Cache Size=12x"}) {
        try {
            SqliteSession session(ConnectString(bad));
            ADD_FAILURE() << bad << " was accepted";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kDbConnection);
            EXPECT_NE(e.Description().find("Cache Size"), std::string::npos) << bad;
        }
    }
}

TEST_F(SqliteSessionTest, BusyTimeoutMustBeAWholeNumber) {
    {
        SqliteSession session(ConnectString(";Busy Timeout=250"));
        EXPECT_EQ(CLng(session.Run("PRAGMA busy_timeout", {}).rows->Value(0)), 250);
    }
    // Refused values: letters, a unit suffix, a negative number, an eleven-digit number and a
    // fraction.
    for (const char* bad : {"abc", "12ms", "-5", "99999999999", "1.5"}) {
        SCOPED_TRACE(bad);
        try {
            SqliteSession session(ConnectString(std::string(";Busy Timeout=") + bad));
            FAIL() << "a Busy Timeout that is no number was accepted";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kDbConnection);
            EXPECT_NE(e.Description().find("Busy Timeout"), std::string::npos);
        }
    }
}

// Each statement is run twice with other literals: the second time from the kept prepared statement.
// Results are those of the text in every case, including those whose shape must stay on the text path.
TEST_F(SqliteSessionTest, KeptPreparedStatementsGiveTheResultsOfTheirText) {
    SqliteSession session(ConnectString());
    RunText(session, "insert into zs_CallJournal(FComponent, FMember) values('b', 'O''Neil')");
    RunText(session, "insert into zs_CallJournal(FComponent, FMember) values('a', 'x')");
    RunText(session, "insert into zs_CallJournal(FComponent, FMember) values('c', '12.5')");
    // Each pair has one shape with different literals, so with caching on the second run can reuse
    // what the first prepared. The commented cases are ones where a literal also decides a
    // column's name or meaning, or does not bind exactly, and they still must equal the text run.
    const std::vector<std::pair<std::string, std::string>> cases = {
            {"select FID, FComponent from zs_CallJournal where FMember = 'O''Neil'",
             "select FID, FComponent from zs_CallJournal where FMember = 'x'"},
            {"select FComponent from zs_CallJournal where FID = 1",
             "select FComponent from zs_CallJournal where FID = 3"},
            // an integer of an ORDER BY list names a column
            {"select FComponent, FMember from zs_CallJournal where FID > 0 order by 1",
             "select FComponent, FMember from zs_CallJournal where FID > 0 order by 2"},
            // a result column named after its expression
            {"select 5 from zs_CallJournal where FID = 1", "select 6 from zs_CallJournal where FID = 2"},
            {"select 0.1 + 0.2 as s, 1.005 * 3 as t", "select 0.7 + 0.1 as s, 2.675 * 3 as t"},
            {"select count(*) as n from zs_CallJournal where FMember = N'x'",
             "select count(*) as n from zs_CallJournal where FMember = N'O''Neil'"},
            // numbers past what binds exactly
            {"select 12345678901234567890 as n, 0.12345678901234567 as d",
             "select 22345678901234567890 as n, 0.22345678901234567 as d"},
            {"select FComponent from zs_CallJournal where FMember = 12.5",
             "select FComponent from zs_CallJournal where FMember = 13.5"},
            {"select top 1 FComponent from zs_CallJournal order by FComponent",
             "select top 2 FComponent from zs_CallJournal order by FComponent"},
            {"update zs_CallJournal set FArgs = 'u' where FID = 2",
             "update zs_CallJournal set FArgs = 'v' where FID = 3"},
    };
    for (const auto& [first, second] : cases) {
        // Running first, second and then first again makes the last run reuse a kept statement
        // after other values have been bound to it.
        for (const std::string& sql : {first, second, first}) {
            const StatementResult text = RunText(session, sql);
            ExpectSame(RunBatch(session, sql), text, sql);
        }
    }
    // Something must have been prepared only when the cache is on; with it off, the comparisons
    // above still have to hold.
    if (Keeps()) {
        EXPECT_GT(session.PreparedCount(), 0U);
    }

    // The caller's own parameters between literals keep their order.
    const std::string insert = "insert into zs_CallJournal(FComponent, FMember, FArgs) values(?, 'lit', ?)";
    // The two inserts share a shape but have different parameter values; the reads afterwards show
    // that each row got its own values in order.
    RunBatch(session, insert, {Variant("p1"), Variant("p2")});
    RunBatch(session, insert, {Variant("p3"), Variant("p4")});
    ExpectSame(RunBatch(session, "select FComponent, FMember, FArgs from zs_CallJournal where FID > 3 order by FID"),
               RunText(session, "select FComponent, FMember, FArgs from zs_CallJournal where FID > 3 order by FID"),
               "parameters");
    // A caller's ? and a literal in the same place make the same text with ? but name the column otherwise.
    for (const char* sql :
         {"select ? from zs_CallJournal where FID = 1", "select ? from zs_CallJournal where FID = 2",
          "select 'k' from zs_CallJournal where FID = 1", "select 'j' from zs_CallJournal where FID = 2"}) {
        // All four are run with the parameter list {7}, on both paths, and only their agreement is
        // checked.
        ExpectSame(RunBatch(session, sql, {Variant(7)}), RunText(session, sql, {Variant(7)}), sql);
    }
    const auto rows = RunText(session, "select FComponent, FArgs from zs_CallJournal where FID > 3 order by FID").rows;
    ASSERT_EQ(rows->RecordCount(), 2);
    // The second inserted row holds p3 and p4, so the literal 'lit' between the placeholders did
    // not shift the caller's parameters.
    EXPECT_EQ(rows->Rows()[1], (std::vector<Variant>{Variant("p3"), Variant("p4")}));
}

TEST_F(SqliteSessionTest, PreparedStatementsAreForgottenAfterASchemaChange) {
    SqliteSession session(ConnectString());
    RunBatch(session, "create table zt_kept(a int, b varchar(5))");
    for (const char* sql : {"insert into zt_kept values(1, 'x')", "insert into zt_kept values(2, 'y')",
                            "select b from zt_kept where a = 1", "select b from zt_kept where a = 2"}) {
        RunBatch(session, sql);
    }
    if (Keeps()) {
        EXPECT_GT(session.PreparedCount(), 0U);
    }
    RunBatch(session, "alter table zt_kept add c int");
    // After an ALTER no prepared statement is kept, whether or not the cache was keeping any.
    EXPECT_EQ(session.PreparedCount(), 0U);
    // After the drop and recreate with b as int, the same select text must read the new table and
    // return 10.
    RunBatch(session, "drop table zt_kept; create table zt_kept(a int, b int); insert into zt_kept values(1, 10)");
    EXPECT_EQ(CLng(RunBatch(session, "select b from zt_kept where a = 1").rows->Value(0)), 10);
}

// The key of an insert comes from the session where the column is the engine's row id.
TEST_F(SqliteSessionTest, LastInsertedKeyOfARowIdColumnOnly) {
    // Table and column names match without regard to case. A column that is not the row id, an
    // unknown table and a column of a composite primary key give nullopt.
    Connection cn;
    cn.Open(ConnectString());
    cn.Execute("insert into zs_CallJournal(FComponent) values('k1')");
    cn.Execute("insert into zs_CallJournal(FComponent) values('k2')");
    // The id is read back from the row, so the test does not depend on which FID the database
    // assigns.
    const int64_t id = CLng(cn.Execute("select FID from zs_CallJournal where FComponent = 'k2'")->Value(0));
    EXPECT_EQ(cn.LastInsertedKey("zs_CallJournal", "FID"), std::optional<int64_t>(id));
    EXPECT_EQ(cn.LastInsertedKey("ZS_CALLJOURNAL", "fid"), std::optional<int64_t>(id));
    EXPECT_EQ(cn.LastInsertedKey("zs_CallJournal", "FComponent"), std::nullopt);
    EXPECT_EQ(cn.LastInsertedKey("zs_NoSuchTable", "FID"), std::nullopt);
    cn.Execute("create table zt_composite(a int, b int, primary key (a, b))");
    cn.Execute("insert into zt_composite values(1, 2)");
    EXPECT_EQ(cn.LastInsertedKey("zt_composite", "a"), std::nullopt);
}

// The lookups statements make by business key and by foreign key are served by an index, so their cost
// does not grow with the ledger.
TEST_F(SqliteSessionTest, LookupsByBusinessAndForeignKeyUseAnIndex) {
    SqliteSession session(ConnectString());
    const std::vector<std::string> lookups = {
            "select FBillID from t_RP_NewReceiveBill where FRP=1 and FNumber='X'",
            "select FBillID from t_RP_ARPBill where FRP=1 and FNumber='X'",
            "select FID from t_RP_Contact where FType=1 and FNumber='X'",
            "select FID from t_RP_Contact where FBillID=1",
            "select FID from t_RP_Contact where FRPBillID=1",
            "select FID from t_RP_Contact where FInvoiceID=1",
            "select FID from t_RP_Contact where FBegID=1",
            "select FID from t_RP_Contact where FRP=1 and FCustomer=1 and FType in (1,3)",
            "select FEntryID from t_rp_ARBillOfSH where FBillID=1",
            "select FEntryID from t_rp_ARBillOfSH where FClassID_SRC in (1000000,1000002) and FID_SRC=1",
            "select FDetailID from t_rp_arpbillEntry where FBillID=1",
            "select FDetailID from t_rp_arpbillEntry where FID_SRC=1",
            "select FDetailID from t_rp_plan_ar where FOrgID=1",
            "select FDetailID from t_rp_plan_ap where FOrgID=1",
            "select FCheckID from t_rp_checkdetail where FCheckID>1 and FContactID=1",
            "select FInterID from t_RP_NewCheckInfo where FBillID=1",
            "select FBillID from t_RP_Bill where FBillType=1 and FBillNo='X' and FRP=1",
            "select FBillID from t_RP_NewReceiveBill where FSourceID=1",
            "select FBillID from t_RP_ARPBill where FSourceID=1",
            "Select FValue From t_RP_SystemProfile Where UPPER(FCategory) = 'ARP' And FKey ='FCheckAccount'",
            "select FValue from t_SystemProfile where FKey = 'FStartYear'",
    };
    for (const std::string& sql : lookups) {
        // EXPLAIN QUERY PLAN puts each step's detail text in the last column. All the details of a
        // lookup together must mention USING and must never contain SCAN.
        const auto plan = session.Run("EXPLAIN QUERY PLAN " + sql, {}).rows;
        ASSERT_TRUE(plan) << sql;
        std::string detail;
        for (const auto& row : plan->Rows())
            detail += CStr(row.back()) + "; ";
        EXPECT_NE(detail.find("USING"), std::string::npos) << sql << ": " << detail;
        EXPECT_EQ(detail.find("SCAN"), std::string::npos) << sql << ": " << detail;
    }
}

} // namespace
} // namespace quenda::db
