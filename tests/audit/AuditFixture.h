/*
 * Sets up a database fixture holding one customer (item 11) and one supplier (item 21) with their
 * account ids, then gives the audit tests helpers that build on it. Other bills and receipts are
 * saved through Quenda.NewBillUpdate, while notes are inserted straight into t_RP_Bill. Each
 * helper returns the new id, which the tests then pass to CheckBill or AfterMultiCheck. One
 * counter numbers other bills and receipts alike, so no number repeats within a fixture. Field,
 * Values and State read back what the calls wrote, as text the tests compare.
 */
#pragma once
// Bills saved through the public classes for the audit tests: a customer and a supplier, other bills, receipt
// bills and notes, the audit call itself and a few readings of what it wrote.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "fixtures/Fixture.h"
#include "host/Registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quenda::test {

// The engine chosen at construction decides which database every helper below talks to.
class AuditTest : public ::testing::Test {
protected:
    // Item id of the customer; OtherBill with rp 1, Receipt and Note all name it.
    static constexpr int kCustomer = 11;
    // Item id of the supplier, used by OtherBill when rp is not 1.
    static constexpr int kSupplier = 21;

    // Both parties are inserted into t_Item and into t_Organization or t_Supplier before any test
    // body runs. The bills the helpers save refer to them by these ids.
    explicit AuditTest(Engine engine = Engine::SQLite) : fx_(true, engine) {
        fx_.Insert("t_Item", {{"FItemID", kCustomer}, {"FItemClassID", 1}, {"FNumber", "C011"}, {"FName", "Acme"}});
        fx_.Insert("t_Organization",
                   {{"FItemID", kCustomer}, {"FArAccountid", 1122}, {"FApAccountid", 2202}, {"FPreacctid", 2203}});
        fx_.Insert("t_Item", {{"FItemID", kSupplier}, {"FItemClassID", 8}, {"FNumber", "S021"}, {"FName", "Supply"}});
        fx_.Insert("t_Supplier",
                   {{"FItemID", kSupplier}, {"FArAccountid", 1122}, {"FApAccountid", 2202}, {"FPreacctid", 1123}});
    }

    void SetProfile(const std::string& key, const std::string& value) {
        // This is an update only: when no row holds the key, nothing is written.
        fx_.Exec("update t_RP_SystemProfile set FValue='" + value + "' where FKey='" + key + "'");
    }

    // An other receivable (rp 1) or payable (rp 0) bill saved by the bill form; returns its id.
    int OtherBill(double amount = 500, int rp = 1, int preparer = 1, const char* date = "2026-12-10") {
        auto p = NewDictionary();
        p->Let("FBillID", 0);
        p->Let("FRP", rp);
        // number_ is incremented before use, so the first bill is QT-1. Receipts share the
        // counter, so a receipt saved next would be SK-2.
        p->Let("FNumber", "QT-" + std::to_string(++number_));
        p->Let("FDate", date);
        // An rp of 1 names the customer; any other value names the supplier.
        p->Let("FCustomer", rp == 1 ? kCustomer : kSupplier);
        p->Let("FCurrencyID", 1);
        p->Let("FExchangeRate", 1.0);
        p->Let("FAmount", amount);
        p->Let("FAmountFor", amount);
        p->Let("FPreparer", preparer);
        host::Args args{Variant(fx_.Dsn()), Variant(p)};
        // The saved bill's id is read from SaveRPBill's result with CLng.
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveRPBill", args));
    }

    // A receipt bill of the customer, settling an other bill when one is named.
    int Receipt(double amount, int settlesBill = 0, int pre = 0) {
        auto p = NewDictionary();
        // Every amount on the receipt, settled and received alike, equals amount, in currency 1 at
        // rate 1.
        for (auto [k, v] : std::initializer_list<std::pair<const char*, Variant>>{{"FBillID", 0},
                                                                                  {"FRP", 1},
                                                                                  {"FPre", pre},
                                                                                  {"FDate", "2026-12-15"},
                                                                                  {"FCustomer", kCustomer},
                                                                                  {"FCurrencyID", 1},
                                                                                  {"FExchangeRate", 1.0},
                                                                                  {"FAmount", amount},
                                                                                  {"FAmountFor", amount},
                                                                                  {"FSettleAmount", amount},
                                                                                  {"FSettleAmountFor", amount},
                                                                                  {"FReceiveAmount", amount},
                                                                                  {"FReceiveAmountFor", amount},
                                                                                  {"FReceiveCyID", 1},
                                                                                  {"FSettleCyID", 1},
                                                                                  {"FPreparer", 1}})
            p->Let(k, v);
        p->Let("FNumber", "SK-" + std::to_string(++number_));
        Variant settlement;
        // When settlesBill is above 0, the receipt carries one settlement entry for the full
        // amount, with source class 1000021 and source bill settlesBill. Otherwise the fourth
        // argument stays an empty Variant.
        if (settlesBill > 0) {
            auto e = NewDictionary();
            for (auto [k, v] : std::initializer_list<std::pair<const char*, Variant>>{{"FReceiveCyID", 1},
                                                                                      {"FSettleCyID", 1},
                                                                                      {"FSettleAmount", amount},
                                                                                      {"FSettleAmountFor", amount},
                                                                                      {"FReceiveAmount", amount},
                                                                                      {"FReceiveAmountFor", amount},
                                                                                      {"FClassID_SRC", 1000021},
                                                                                      {"FID_SRC", settlesBill}})
                e->Let(k, v);
            auto v = NewVector();
            v->Add(Variant(e));
            settlement = Variant(v);
        }
        host::Args args{Variant(fx_.Dsn()), Variant(p), Variant(), settlement};
        return CLng(host::CreateObject("Quenda.NewBillUpdate")->Call("SaveReceiveBill", args));
    }

    // A receivable note of the customer, saved as the note register stores it.
    int Note(double amount = 800, int preparer = 1, const char* no = "N-7") {
        // The note is inserted straight into t_RP_Bill with FStatus 0, class 1000027 and bill type
        // 3, and its id comes back from the insert. The number is stored as given, so a quote in
        // it stays part of the text.
        return static_cast<int>(fx_.InsertReturningId("t_RP_Bill", {{"FBillType", 3},
                                                                    {"FBillNo", no},
                                                                    {"FRP", 1},
                                                                    {"FClassTypeID", 1000027},
                                                                    {"FCurrencyID", 1},
                                                                    {"FExchangerate", 1.0},
                                                                    {"FNowValueFor", amount},
                                                                    {"FNowValue", amount},
                                                                    {"FSignDate", "2026-12-01"},
                                                                    {"FDueDate", "2027-03-01"},
                                                                    {"FFincDate", "2026-12-02"},
                                                                    {"FYear", 2026},
                                                                    {"FPeriod", 12},
                                                                    {"FAnaItem", kCustomer},
                                                                    {"FItemClassID", 1},
                                                                    {"FPreparer", preparer},
                                                                    {"FStatus", 0},
                                                                    {"FIsInit", 0},
                                                                    {"FBank", "Bank of Acme"},
                                                                    {"FAccount", "62-1"}}));
    }

    // RPAudit.CheckBill(sDsn, BillType, BillID, UserID, arp, bCancel, bZ8Import, lOpt, bAccessCheck, bIsCheck,
    // dict, dictReturn, bAutoBill).
    int Check(int billType,
              int id,
              bool cancel,
              int user = 1,
              bool arp = true,
              bool autoBill = false,
              const DictionaryPtr& dict = nullptr,
              int lOpt = 0,
              Variant* dictReturn = nullptr) {
        // The Dsn is built for user, and the positions follow the signature listed above:
        // bZ8Import and bIsCheck are false, and bAccessCheck is true.
        host::Args args{Variant(fx_.Dsn(user)),
                        Variant(billType),
                        Variant(id),
                        Variant(user),
                        Variant(arp),
                        Variant(cancel),
                        Variant(false),
                        Variant(lOpt),
                        Variant(true),
                        Variant(false),
                        dict ? Variant(dict) : Variant(),
                        Variant(),
                        Variant(autoBill)};
        // The result is read as a long; the tests treat 1 as an accepted call.
        int result = CLng(host::CreateObject("Quenda.RPAudit")->Call("CheckBill", args));
        // Slot 11 is passed empty and is read back only when dictReturn is given, picking up
        // whatever CheckBill left in that slot.
        if (dictReturn != nullptr)
            *dictReturn = host::Arg(args, 11);
        return result;
    }

    // Makes the same call with the defaults for the remaining arguments. It returns the ComError
    // thrown, or nullopt when the call returns.
    std::optional<ComError> CheckFails(int billType, int id, bool cancel, int user = 1, bool arp = true) {
        try {
            Check(billType, id, cancel, user, arp);
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }

    std::string Field(const std::string& table, const std::string& column, const std::string& where) {
        // Returns a single value as text; column and where are placed into the SQL exactly as
        // written.
        return fx_.Scalar("select " + column + " from " + table + " where " + where);
    }

    // Columns of the suite's SQL Server text, read alike on every engine, joined by "/".
    std::string Values(const std::string& table, const std::string& columns, const std::string& where) {
        // For example, columns "FStatus, FRemainAmount" on a closed row give "5/0".
        return fx_.Cells("select " + columns + " from " + table + " where " + where);
    }

    // Every row of the tables an audit writes, as one text: a refused call must leave it as it was.
    std::string State() {
        std::string s;
        // Columns are joined by ":", rows by ";", and each table's text ends with "|", so an empty
        // table still leaves its marker in the result.
        for (const char* sql : {"select FID, FStatus, FToBal, FYear, FPeriod, FFincDate from t_RP_Contact order by FID",
                                "select FBillID, FStatus, FChecker from t_RP_ARPBill order by FBillID",
                                "select FBillID, FStatus, FChecker from t_RP_NewReceiveBill order by FBillID",
                                "select FBillID, FStatus, FReceiveBillID from t_RP_Bill order by FBillID",
                                "select FYear, FPeriod, FCustomer, FEndBalance from t_RP_ContactBal"
                                " order by FYear, FPeriod, FCustomer, FAccountID, FCurrencyID, FDepartment, FEmployee"})
            s += fx_.Cells(sql, ":", ";") + "|";
        return s;
    }

    // The database every helper uses.
    DbFixture fx_;
    // Counter behind the QT- and SK- numbers; it starts at 0 for each test.
    int number_ = 0;
};

} // namespace quenda::test
