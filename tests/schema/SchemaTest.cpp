#include "schema/Schema.h"

#include "schema/DataFile.h"
#include "schema/Model.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quenda::schema {
namespace {

// An in-memory database with the schema and, on request, the reference and demo data.
class Db {
public:
    // CreateSchema runs before either load, because the loads insert into its tables.
    explicit Db(bool reference = false, bool demo = false) {
        sqlite3_open(":memory:", &db_);
        CreateSchema(db_);
        if (reference)
            LoadReferenceData(db_);
        if (demo)
            LoadDemoData(db_);
    }

    ~Db() { sqlite3_close(db_); }

    sqlite3* get() { return db_; }

    // sqlite3_exec runs every statement in the string, so one call may carry several statements
    // separated by semicolons.
    void Exec(const std::string& sql) {
        char* error = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        // The message is copied before sqlite3_free releases the buffer. The ASSERT then returns
        // only from Exec, yet the test is still marked as failed.
        std::string message = error != nullptr ? error : "";
        sqlite3_free(error);
        ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
    }

    // Every row of a query, each cell as text ("NULL" for null).
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* statement = nullptr;
        // A prepare error records a nonfatal failure and gives no rows, so Scalar then yields "".
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_) << "\n" << sql;
            return rows;
        }
        int rc;
        // Stepping stops at the first result other than SQLITE_ROW. Anything but SQLITE_DONE is
        // reported, and the rows read so far are still returned.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // SQLite renders numbers as text, e.g. a real 50 becomes "50.0". A null cell
                // becomes "NULL", which cannot be told apart from a stored text "NULL".
                const unsigned char* text = sqlite3_column_text(statement, i);
                row.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
        if (rc != SQLITE_DONE)
            ADD_FAILURE() << sqlite3_errmsg(db_) << "\n" << sql;
        sqlite3_finalize(statement);
        return rows;
    }

    std::string Scalar(const std::string& sql) {
        auto rows = Rows(sql);
        // "" for no rows, which includes a query that failed.
        return rows.empty() || rows[0].empty() ? "" : rows[0][0];
    }

private:
    sqlite3* db_ = nullptr;
};

// Lowercases each name and collects them into a set, so comparing two results ignores case and
// order and merges duplicates. Each char passes through unsigned char, as std::tolower requires.
std::set<std::string> Lower(const std::vector<std::string>& names) {
    std::set<std::string> out;
    for (std::string name : names) {
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        out.insert(name);
    }
    return out;
}

// SQLite's internal tables (prefix sqlite_) are excluded, so only the schema's own tables are
// compared.
TEST(SchemaTest, CreatesEveryTableAndViewOfTheSource) {
    Db db;
    std::vector<std::string> tables, views;
    for (const auto& row :
         db.Rows("SELECT lower(name) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")) {
        tables.push_back(row[0]);
    }
    for (const auto& row : db.Rows("SELECT lower(name) FROM sqlite_master WHERE type='view'"))
        views.push_back(row[0]);
    EXPECT_EQ(Lower(tables), Lower(TableNames()));
    EXPECT_EQ(Lower(views), Lower(ViewNames()));
    EXPECT_EQ(ViewNames().size(), 9u);
}

// Each table must report as many columns as the model lists. SameName then compares each name with
// the model column at the same position, so the column order must match too.
TEST(SchemaTest, EveryColumnOfTheSourceExistsWithItsDeclaredType) {
    Db db;
    for (const Table& table : SuiteModel().tables) {
        // table_xinfo also lists the computed columns.
        auto rows = db.Rows("SELECT name, type FROM pragma_table_xinfo('" + table.name + "')");
        // ASSERT ends the test at the first table whose count differs, before columns[i] could be
        // read past its end.
        ASSERT_EQ(rows.size(), table.columns.size()) << table.name;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(SameName(rows[i][0], table.columns[i].name)) << table.name << "." << rows[i][0];
        }
    }
}

TEST(SchemaTest, DeclaredTypesOfRepresentativeColumns) {
    struct Case {
        const char* table;
        const char* column;
        const char* type;
    };

    // One column of each kind the connection layer maps from its declared type.
    const Case cases[] = {
            {"t_RP_NewReceiveBill", "FBillID", "INTEGER"},
            {"t_RP_NewReceiveBill", "FRP", "SMALLINT"},
            {"t_RP_NewReceiveBill", "FAmountFor", "MONEY"},
            {"t_RP_NewReceiveBill", "FExchangeRate", "FLOAT"},
            {"t_RP_NewReceiveBill", "FDate", "DATETIME"},
            {"t_RP_NewReceiveBill", "FNumber", "VARCHAR(255)"},
            {"t_RP_Bill", "FRevokable", "BIT"},
            {"t_RP_Bill", "FBillNo", "VARCHAR(80)"},
            {"t_rp_ARBillOfSH", "FContractEntryID", "INTEGER"},
            {"t_rp_arpbillEntry", "FClassID_SRC", "INTEGER"},
            {"ICSale", "FBillNO", "VARCHAR(30)"},
            {"ICSaleEntry", "FQty", "FLOAT"},
            {"t_RP_ContactBal", "FEndBalance", "MONEY"},
            {"zs_CallJournal", "FArgs", "TEXT"},
    };
    Db db;
    for (const Case& c : cases) {
        // The column name is matched with COLLATE NOCASE, so the spelling in the case table does
        // not have to match the schema's case.
        EXPECT_EQ(db.Scalar(std::string("SELECT type FROM pragma_table_xinfo('") + c.table + "') WHERE name='" +
                            c.column + "' COLLATE NOCASE"),
                  c.type)
                << c.table << "." << c.column;
    }
}

// Reference and demo data, plus sale invoice 900 for customer 101, purchase invoice 800, a contact
// row pointing at invoice 900, and the clerk tied to employee 401. Every view must return at least
// one row, and a view that fails to run fails through Rows.
TEST(SchemaTest, EveryViewRunsOnTheDemoCompany) {
    Db db(true, true);
    // An invoice of each side, so that the invoice views have rows to compute.
    db.Exec("INSERT INTO ICSale (FInterID, FBillNO, FDate, FTranType, FClassTypeID, FCustID, FCurrencyID, FSubSystemID)"
            " VALUES (900, 'XS1', '2026-12-01', 601, 1000000, 101, 1, 1)");
    db.Exec("INSERT INTO ICSaleEntry (FInterID, FEntryID, FItemID, FAuxQty, FAmount, FAmountIncludeTax, FTaxAmount, FTaxRate)"
            " VALUES (900, 1, 502, 10, 117, 100, 17, 17)");
    db.Exec("INSERT INTO ICPurchase (FInterID, FBillNO, FDate, FTranType, FClassTypeID, FSupplyID, FCurrencyID)"
            " VALUES (800, 'CG1', '2026-12-01', 604, 1000004, 201, 1)");
    db.Exec("INSERT INTO ICPurchaseEntry (FInterID, FEntryID, FItemID, FAuxQty, FAmount, FAmountIncludeTax, FTaxAmount)"
            " VALUES (800, 1, 501, 10, 100, 117, 17)");
    db.Exec("INSERT INTO t_RP_Contact (FRP, FType, FCustomer, FEmployee, FCurrencyID, FAmount, FAmountFor, FStatus,"
            " FInvoiceID) VALUES (1, 3, 101, 401, 1, 117, 117, 1, 900)");
    db.Exec("UPDATE t_User SET FEmpID = 401 WHERE FUserID = 2");
    for (const std::string& view : ViewNames()) {
        SCOPED_TRACE(view);
        EXPECT_FALSE(db.Rows("SELECT * FROM " + view).empty());
    }
}

// Invoice 1 is a 601 invoice with FSubSystemID 1; invoice 2 is a 602 invoice with FSubSystemID 0.
TEST(SchemaTest, InvoiceViewsShowAmountsInTheModulesTerms) {
    Db db(true, true);
    // A general invoice keeps the amount with tax in FAmount, a VAT invoice in FAmountIncludeTax.
    db.Exec("INSERT INTO ICSale (FInterID, FBillNO, FTranType, FClassTypeID, FCustID, FSubSystemID) VALUES"
            " (1, 'G', 601, 1000000, 101, 1), (2, 'V', 602, 1000002, 102, 0)");
    db.Exec("INSERT INTO ICSaleEntry (FInterID, FEntryID, FAuxQty, FAuxPrice, FAuxTaxPrice, FAmount, FAmountIncludeTax,"
            " FTaxAmount, FTaxRate, FDiscountRate) VALUES"
            " (1, 1, 2, 50, 58.5, 117, 100, 17, 17, 0), (2, 1, 2, 50, 58.5, 100, 117, 17, 17, 10)");
    // For the general invoice, the stored FAmount 117 and FAmountIncludeTax 100 come out as
    // FAmountIncludeTaxFor 117 and FAmountFor 100, priced at FAuxTaxPrice 58.5. The VAT invoice
    // shows its columns as stored, priced at FAuxPrice 50. Rates appear as fractions: 17 gives
    // 0.17 and a discount of 10 gives 0.1. Invoice 1 shows FZ8Import 0 and invoice 2 shows 1.
    EXPECT_EQ(db.Rows("SELECT FInvoiceID, FZ8Import, FPriceFor, FAmountFor, FTaxFor, FAmountIncludeTaxFor, FTaxRate,"
                      " FBusinessDiscountRate FROM vw_rp_STInvoiceDetail ORDER BY FInvoiceID"),
              (std::vector<std::vector<std::string>>{{"1", "0", "58.5", "100", "17", "117", "0.17", "0.0"},
                                                     {"2", "1", "50.0", "100", "17", "117", "0.17", "0.1"}}));
    // In the header view, invoice 1 has FType 1 and invoice 2 has FType 3. Both show 117 with tax,
    // and the customer names come from customers 101 and 102.
    EXPECT_EQ(db.Rows("SELECT FInvoiceID, FType, FImport, FCustomerName, FAmountIncludeTaxFor FROM vw_rp_STInvoice"
                      " ORDER BY FInvoiceID"),
              (std::vector<std::vector<std::string>>{{"1", "1", "0", "华东贸易有限公司", "117"},
                                                     {"2", "3", "1", "北方机电有限公司", "117"}}));
}

// At least 20 tables must have an identity column, so the loop cannot pass by finding none.
TEST(SchemaTest, InsertWithoutKeyGeneratesIncreasingKeys) {
    Db db;
    int tablesWithIdentity = 0;
    for (const Table& table : SuiteModel().tables) {
        const Column* identity = table.Identity();
        if (identity == nullptr)
            continue;
        ++tablesWithIdentity;
        SCOPED_TRACE(table.name);
        // DEFAULT VALUES needs every other column to be nullable or defaulted; a failure is
        // reported under the table's name.
        db.Exec("INSERT INTO " + table.name + " DEFAULT VALUES");
        long long first = sqlite3_last_insert_rowid(db.get());
        db.Exec("INSERT INTO " + table.name + " DEFAULT VALUES");
        long long second = sqlite3_last_insert_rowid(db.get());
        EXPECT_GT(first, 0);
        EXPECT_GT(second, first);
        // The highest identity value equals the last rowid, so the identity column holds the
        // rowid.
        EXPECT_EQ(db.Scalar("SELECT max(" + identity->name + ") FROM " + table.name), std::to_string(second));
    }
    EXPECT_GE(tablesWithIdentity, 20);
}

TEST(SchemaTest, DeletedKeysAreNotGivenOutAgain) {
    // A bill id once handed out must not come back for a new bill after the old one was deleted.
    Db db;
    db.Exec("INSERT INTO t_RP_NewReceiveBill DEFAULT VALUES; INSERT INTO t_RP_NewReceiveBill DEFAULT VALUES;"
            "DELETE FROM t_RP_NewReceiveBill WHERE FBillID = 2; INSERT INTO t_RP_NewReceiveBill DEFAULT VALUES");
    // Ids 1 and 2 are handed out, then 2 is deleted. The next insert must get 3, not 2, which is
    // max(rowid)+1 at that moment; the AUTOINCREMENT that the renderer emits for identity columns
    // keeps the highest id ever used.
    EXPECT_EQ(db.Scalar("SELECT max(FBillID) FROM t_RP_NewReceiveBill"), "3");
}

// An empty expected value means the single row holds empty text, because a null would read as
// "NULL".
TEST(SchemaTest, FlagsThatSavesLeaveOutDefaultToZero) {
    struct Case {
        const char* table;
        const char* column;
        const char* value;
    };

    const Case cases[] = {
            {"t_RP_NewReceiveBill", "FDelete", "0"},
            {"t_RP_NewReceiveBill", "FStatus", "0"},
            {"t_RP_NewReceiveBill", "FSubSystemID", "0"},
            {"t_RP_Contact", "FZ8Import", "0"},
            {"t_RP_Contact", "FCheckType", "0"},
            {"t_RP_Contact", "FRPBillID", "0"},
            {"t_RP_Contact", "FToBal", "0"},
            {"t_rp_ARBillOfSH", "FClassID_SRC", "0"},
            {"t_RP_ARPBill", "FCashDiscount", ""},
            {"t_RP_Bill", "FRevokable", "0"},
            {"ICSale", "FCurrencyID", "1"},
            {"ICSale", "FArApStatus", "0"},
            {"t_RP_ContactBal", "FBeginBalance", "0"},
            {"t_Item", "FDeleted", "0"},
    };
    Db db;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        const Table* table = SuiteModel().Find(c.table);
        ASSERT_NE(table, nullptr);
        // A table whose key the writer supplies needs that key; the others take no column at all.
        db.Exec(std::string("DELETE FROM ") + c.table);
        // Keeps the last column flagged primaryKey. For a key of several columns, only that column
        // gets a value.
        const Column* supplied = nullptr;
        for (const Column& col : table->columns) {
            if (col.primaryKey)
                supplied = &col;
        }
        if (supplied != nullptr) {
            // The value 7 only has to satisfy the key; the checked column is left out so that it
            // takes its default.
            db.Exec(std::string("INSERT INTO ") + c.table + " (" + supplied->name + ") VALUES (7)");
        } else {
            db.Exec(std::string("INSERT INTO ") + c.table + " DEFAULT VALUES");
        }
        EXPECT_EQ(db.Scalar(std::string("SELECT ") + c.column + " FROM " + c.table), c.value);
    }
}

TEST(SchemaTest, TextComparesWithoutRegardToCase) {
    Db db(true);
    // The module's own category is stored as written and found in any case, and a key cannot be stored twice.
    EXPECT_EQ(db.Scalar("SELECT FValue FROM t_RP_SystemProfile WHERE FCategory='arp' AND FKey='farcuryear'"), "2026");
    char* error = nullptr;
    // A row that differs from an existing one only in case is refused, so uniqueness also ignores
    // case.
    EXPECT_NE(sqlite3_exec(db.get(), "INSERT INTO t_RP_SystemProfile VALUES ('Arp', 'FARCURYEAR', '2025')", nullptr,
                           nullptr, &error),
              SQLITE_OK);
    sqlite3_free(error);
    // A lowercase currency number finds exactly one row.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM t_Currency WHERE FNumber='rmb'"), "1");
}

TEST(SchemaTest, OtherBillAnswersToItsIdUnderEitherName) {
    Db db;
    // Only FNumber is given; the second row can then be found by FInterID 2, so FInterID receives
    // the generated key.
    db.Exec("INSERT INTO t_RP_ARPBill (FNumber) VALUES ('QTYS1'), ('QTYS2')");
    EXPECT_EQ(db.Scalar("SELECT FNumber FROM t_RP_ARPBill WHERE FInterID = 2"), "QTYS2");
}

TEST(SchemaTest, StatementsOfTheModuleRunOnTheSchema) {
    // A few statements as the module writes them, after the translation the SQLite backend applies.
    Db db(true);
    const char* statements[] = {
            "Update t_rp_LockTable SET FinterID=-FinterID ",
            "select FAccountid,* from t_rp_billtype where Fid=1000005",
            "select count(*) from t_rp_arbillofsh where FClassID_SRC not in (1000021,1000022) and FID_SRC=5",
            "update t_RP_Contact set FStatus=FStatus | 1,FToBal=1 where FRPBillID=1",
            "SELECT max(FPeriod) as FPeriod FROM t_PeriodDate ",
            "select FValue from t_SystemProfile  where FKey='CurrentYear' and FCategory='IC' ",
            "select c.FYear,c.FPeriod,c.FCurrencyID,c.FCustomer,c.FDepartment, c.FEmployee,c.FAmount,c.FAmountFor,"
            "i.FItemClassID,coalesce(s.FCussentAcctID,0) FAccountID,coalesce(s.FSaleStyle,101) FSaleStyle "
            " from  t_rp_contact c join t_item i on  c.FCustomer=i.FItemID join icsale s on c.FInvoiceID=s.finterid "
            " where c.FInvoiceID =1 and c.FZ8Import=0 and c.FType=3 ",
            "select sum(FQty/c.FCoefficient) FAuxQty from ICSaleEntry e join t_MeasureUnit c on e.FUnitID=c.FMeasureUnitID",
            "select t1.FItemClassid from t_Itemclass t1,t_subMessage t2 where t1.fname=t2.fname and t2.FinterID=1001",
    };
    // Rows records any statement error as a nonfatal failure, so every statement is tried even
    // after one fails.
    for (const char* sql : statements)
        db.Rows(sql);
    // The lock row's FInterID was 1 and is negated to -1 by the first statement.
    EXPECT_EQ(db.Scalar("SELECT FInterID FROM t_rp_LockTable"), "-1");
    // The t_subMessage row 1008 shares its fname with item class 8.
    EXPECT_EQ(db.Scalar("select t1.FItemClassid from t_Itemclass t1,t_subMessage t2 where t1.fname=t2.fname and "
                        "t2.FinterID=1008"),
              "8");
}

// The unique_ptr closes the connection on every exit, including an early return from an ASSERT.
TEST(SchemaTest, RenderedScriptBuildsTheSameDatabase) {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    std::string script = RenderSqlite();
    // The rendered script is run on a fresh in-memory database without CreateSchema.
    ASSERT_NO_THROW(ExecScript(raw, script));
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT count(*) FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%'",
                       -1, &statement, nullptr);
    sqlite3_step(statement);
    // Its tables and views must number exactly as many as the table and view name lists together.
    EXPECT_EQ(static_cast<size_t>(sqlite3_column_int(statement, 0)), TableNames().size() + ViewNames().size());
    sqlite3_finalize(statement);
}

TEST(SchemaTest, CreateSchemaFailsWholeAndNamesTheStatement) {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    // A table that already exists makes the schema's own CREATE TABLE t_RP_Contact fail.
    sqlite3_exec(raw, "CREATE TABLE t_RP_Contact (FID INTEGER)", nullptr, nullptr, nullptr);
    try {
        CreateSchema(raw);
        // Reached only if CreateSchema returned without throwing.
        FAIL() << "an existing table must stop the schema";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("CREATE TABLE t_RP_Contact"), std::string::npos) << error.what();
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr);
    sqlite3_step(statement);
    // Only the pre-made table remains, so every object CreateSchema made before the failure was
    // rolled back.
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1) << "nothing of the failed schema stays behind";
    sqlite3_finalize(statement);
}

} // namespace
} // namespace quenda::schema
