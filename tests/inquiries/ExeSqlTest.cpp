/*
 * Tests of Quenda.NewBillInfo's statement runners, run once for each database engine. ExeSQL
 * returns the recordset of one statement, including an open recordset with no rows, and throws
 * ComError when the statement fails. ExeSQL2 reads its statements from a dictionary by key, and
 * each insert it runs leaves a zs_CallJournal row that Marks counts, which shows which statements
 * ran. Connection strings with a repeated key or no ConnectString are refused. A separate,
 * engine-independent test checks that all fourteen public classes are registered and how a method
 * that is not built, and a name that is not a method, answer.
 */
#include "core/ComError.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "db/Recordset.h"
#include "fixtures/Fixture.h"
#include "frame/PublicClass.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quenda {
namespace {

// Each test gets a fresh DbFixture for the engine from GetParam(), so journal rows never carry
// over between tests. They do carry over between loop cases inside one test.
class ExeSqlTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Creates a new NewBillInfo object on every call. The fixture's DSN is inserted as the first
    // argument, so callers pass only the method's own arguments.
    Variant Call(const std::string& method, host::Args args) {
        args.insert(args.begin(), Variant(fx_.Dsn()));
        return host::CreateObject("Quenda.NewBillInfo")->Call(method, args);
    }

    // Counts journal rows whose FMember equals member. The name is pasted into the SQL text, so
    // only plain literals such as "p1" are passed.
    long long Marks(const std::string& member) { return fx_.Count("zs_CallJournal", "FMember='" + member + "'"); }

    test::DbFixture fx_{true, GetParam()};
};

TEST_P(ExeSqlTest, ReturnsTheStatementsRecordset) {
    auto rs = Call("ExeSQL", {Variant("select 1 as a, 'x' as b")}).As<db::Recordset>();
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->FieldAt(0).name, "a");
    EXPECT_EQ(rs->RecordCount(), 1);
    // A where clause of 1=0 gives zero rows but still a recordset, which must be non-null and
    // open.
    auto empty = Call("ExeSQL", {Variant("select FID from zs_CallJournal where 1=0")}).As<db::Recordset>();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->IsOpen());
    EXPECT_EQ(empty->RecordCount(), 0);
    // A statement the database rejects comes back as a thrown ComError rather than a null result.
    EXPECT_THROW(Call("ExeSQL", {Variant("select nonsense from nowhere")}), ComError);
}

TEST_P(ExeSqlTest, ExeSQL2RunsPreparatoryStatementsThenSQLThenLast) {
    auto insert = [](const char* member) {
        return Variant(std::string("insert into zs_CallJournal(FComponent, FMember) values('x', '") + member + "')");
    };

    // entries are set into the dictionary in the listed order. ran holds the members that must
    // have exactly one journal row afterwards, and notRan those that must have none.
    struct Case {
        std::vector<std::pair<const char*, Variant>> entries;
        bool expectRecordset;
        std::vector<const char*> ran;
        std::vector<const char*> notRan;
    };

    // Every case uses different member names, because all four run on the same fixture and Marks
    // would otherwise count rows left by an earlier case.
    const Case cases[] = {
            // "SQL" and "LastExecSQL" only: no preparatory statement.
            {{{"SQL", Variant("select count(*) as n from zs_CallJournal where FMember='last'")},
              {"LastExecSQL", insert("last")}},
             true,
             {"last"},
             {}},
            // Only "SQL".
            {{{"SQL", Variant("select 1 as n")}}, true, {}, {}},
            // "SQL" and the first preparatory statement: two entries, so nothing preparatory runs.
            {{{"SQL", Variant("select 1 as n")}, {"ExecSQL1", insert("p1")}}, true, {}, {"p1"}},
            // Empty "SQL": no recordset, but the preparatory statements and the last one run.
            {{{"ExecSQL1", insert("q1")},
              {"ExecSQL2", insert("q2")},
              {"SQL", Variant("")},
              {"LastExecSQL", insert("q3")}},
             false,
             {"q1", "q2", "q3"},
             {}},
    };
    for (const auto& c : cases) {
        auto dict = NewDictionary();
        for (const auto& [k, v] : c.entries)
            dict->Let(k, v);
        Variant result = Call("ExeSQL2", {Variant(dict)});
        if (c.expectRecordset) {
            auto rs = result.As<db::Recordset>();
            ASSERT_TRUE(rs);
            // The recordset was fetched before "LastExecSQL" ran.
            if (rs->FieldIndex("n") >= 0 && c.entries.size() == 2 && c.ran.size() == 1) {
                EXPECT_EQ(rs->Value("n"), Variant(0));
            }
        } else {
            // An empty SQL entry yields a Null result instead of a recordset, while the other
            // statements still run.
            EXPECT_TRUE(result.IsNull());
        }
        for (const char* m : c.ran)
            EXPECT_EQ(Marks(m), 1) << m;
        for (const char* m : c.notRan)
            EXPECT_EQ(Marks(m), 0) << m;
    }
}

// The object is called directly, so no fixture DSN is prepended and the malformed strings reach
// the method as given. "UserID" and "userid" count as the same key, which makes the first string a
// repeat.
TEST_P(ExeSqlTest, MalformedOrIncompleteDsn) {
    auto nb = host::CreateObject("Quenda.NewBillInfo");
    try {
        nb->Call("ExeSQL", host::Args{Variant("UserID=1;userid=2"), Variant("select 1")});
        // Reached only if the call did not throw.
        FAIL();
    } catch (const ComError& e) {
        EXPECT_NE(e.Description().find("more than once"), std::string::npos);
    }
    try {
        nb->Call("ExeSQL", host::Args{Variant("UserID=1;DBMS Name=SQLite"), Variant("select 1")});
        FAIL();
    } catch (const ComError& e) {
        EXPECT_NE(e.Description().find("ConnectString"), std::string::npos);
    }
}

// A plain TEST with no engine parameter and no fixture. It only inspects the registry and the
// method map.
TEST(PublicClasses, AllFourteenAreRegisteredAndUnbuiltMethodsSayNotImplemented) {
    const char* names[] = {"NewBillInfo", "BillInfo",      "NewBillUpdate",     "RPBillUpdate", "RPBillInfo",
                           "RPInvoice",   "RPInvoiceInfo", "RPAudit",           "NewBalUpdate", "CheckCredit",
                           "BillUpdate",  "CnBillUpdate",  "CForecastCashInfo", "CRPWriteData"};
    for (const char* n : names)
        EXPECT_TRUE(host::Registry::Instance().IsRegistered(std::string("Quenda.") + n)) << n;
    // Whichever method is still unbuilt answers so; once every method is built there is nothing to check.
    auto map = MethodMap();
    // Takes the first MethodMap entry whose built flag is false. When every entry is built,
    // CRPWriteData is created anyway so the unknown-method check below still has an object.
    auto unbuilt = std::find_if(map.begin(), map.end(), [](const MethodEntry& m) { return !m.built; });
    auto obj =
            host::CreateObject("Quenda." + (unbuilt == map.end() ? std::string("CRPWriteData") : unbuilt->className));
    if (unbuilt != map.end()) {
        try {
            obj->Call(unbuilt->method, host::Args{});
            FAIL();
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), err::kNotImplemented);
            // The source names the class and method as "Quenda.<class>.<method>".
            EXPECT_EQ(e.Source(), "Quenda." + unbuilt->className + "." + unbuilt->method);
            EXPECT_EQ(e.Description(), "not implemented");
        }
    }
    try {
        // An unknown method name gives kNoSuchMember, which differs from kNotImplemented for a
        // listed but unbuilt method.
        obj->Call("NoSuchMethod", host::Args{});
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), err::kNoSuchMember);
    }
}

// One instantiation per engine from AllEngines, named by EngineName so failures show which engine
// ran.
INSTANTIATE_TEST_SUITE_P(Engines, ExeSqlTest, ::testing::ValuesIn(test::AllEngines()), [](const auto& info) {
    return test::EngineName(info.param);
});

} // namespace
} // namespace quenda
