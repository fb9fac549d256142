/*
 * Registers Quenda.NewBillInfo with the names of the methods it exposes, and binds two of them,
 * which run statements the caller supplies. ExeSQL runs one statement on Connection and returns
 * its result. ExeSQL2 takes a dictionary of statements and runs them in order on
 * UnCommittedConnection. The preparatory ones come first, then "SQL", whose result is returned,
 * then "LastExecSQL". Last of all it closes the connection.
 */
#include "inquiries/NewBillInfo.h"

#include "core/Convert.h"
#include "core/Dictionary.h"
#include "host/Registry.h"

namespace quenda {
namespace {
const host::ClassRegistration<NewBillInfo> kRegistration("Quenda.NewBillInfo", host::TransactionMode::kRequires);

} // namespace

NewBillInfo::NewBillInfo()
    : PublicClass("NewBillInfo", {"ExeSQL",          "ExeSQL2",        "GetARBillCheckItem", "GetConNewProcFiguration",
                                  "GetRPDetail",     "GetARBillOfSH",  "GetExchange",        "GetItemClass",
                                  "GetSubItemClass", "GetItemClassBF", "GetARBillForRP",     "GetContact",
                                  "GetRPBill",       "GetRPBillSum",   "GetReceiveBill",     "GetReceiveBillSum",
                                  "GetVouchData",    "GetVouchGroup",  "GetVouchACC",        "GetItemDetailInfo",
                                  "GetBillStatus",   "ExistCheck",     "GetComPriceInfo"}) {}

namespace {

// The caller's statement is the interface: it runs as given.
Variant ExeSQL(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    std::string sql = TextOrEmpty(host::Arg(args, 1));
    auto connection = self.Data().Connection();
    return connection->Execute(sql);
}

Variant ExeSQL2(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    // If argument 1 is not a dictionary, an empty one is used. Nothing then runs, and the result
    // is null.
    auto dictSQL = host::Arg(args, 1).As<Dictionary>();
    if (!dictSQL)
        dictSQL = NewDictionary();
    auto connection = self.Data().UnCommittedConnection();
    connection->CursorLocation = 3;

    // Preparatory statements: with n entries, "ExecSQL1" to "ExecSQL<n-2>", the other two being
    // "SQL" and "LastExecSQL".
    int n = dictSQL->Count();
    // The count covers every entry. Five entries run "ExecSQL1" to "ExecSQL3"; fewer than three
    // entries run no preparatory statement.
    for (int i = 1; i <= n - 2; ++i) {
        connection->Execute(TextOrEmpty(dictSQL->Get("ExecSQL" + std::to_string(i))));
    }
    // The result stays null when "SQL" is empty or absent.
    Variant result = Variant::Null();
    std::string sql = TextOrEmpty(dictSQL->Get("SQL"));
    if (!sql.empty())
        result = connection->Execute(sql);
    std::string last = TextOrEmpty(dictSQL->Get("LastExecSQL"));
    // Runs after the query, so it can act on what the query produced.
    if (!last.empty())
        connection->Execute(last);
    connection->Close();
    return result;
}

const MethodRegistration kExeSQL("NewBillInfo", "ExeSQL", &ExeSQL);
const MethodRegistration kExeSQL2("NewBillInfo", "ExeSQL2", &ExeSQL2);

} // namespace

} // namespace quenda
