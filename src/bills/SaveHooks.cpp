// The hooks through which the suite's multi-bill framework saves the module's bills. The framework writes the
// bill's own rows; BeforeSave takes back what the stored bill had committed to orders and contracts (and
// what its deleted rows had), AfterSave writes it again from the saved bill, writes the contact row and binds
// the plan rows to it, and runs the credit update and check. EndSave stamps an inventory invoice saved as a
// save vector for this module and replaces its plan rows.
#include "bills/BillSaveCommon.h"
#include "bills/SourceAmounts.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "frame/Messages.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"
#include "ledger/WriteBack.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quenda {
namespace {

// Reverses and reapplies a bill's contract and order commitments around the framework's own save,
// through four hooks registered on NewBillUpdate. BeforeSave and AfterSave each wrap the hook
// arguments in Structures, open the data source's connection, work on it, and then close it. They
// then hand the structures back and vote commit; any ComError goes through Leave, which votes
// abort, closes the connection and rethrows under the hook's name. The class type id, tested
// against the Is* predicates, picks each hook's branch, so BeforeSave's subtractions and
// AfterSave's additions must be kept in step for each class. EndSave works from a save vector
// alone and never touches Structures.
constexpr const char* kCrLf = "\r\n";

// Each predicate sorts class ids into a family that picks a branch in the hooks. The id comes from
// the class type bag's FID through Structures::ClassTypeId, which yields 0 when that bag is
// missing, and 0 matches no family.
bool IsSalesInvoice(int32_t cls) {
    return cls == 1000000 || cls == 1000002;
}

// Wider than the pair that BeforeSave and AfterSave test directly: 1000029 and 1000030 get a
// contact row in AfterSave, but BeforeSave and MoveContractEntries never move contract entries for
// them.
bool IsPurchaseInvoice(int32_t cls) {
    return cls == 1000003 || cls == 1000004 || cls == 1000029 || cls == 1000030;
}

// Bills of these two ids keep their contract amounts on t_rp_arpbillEntry and build their contact
// row from header fields only.
bool IsOtherBill(int32_t cls) {
    return cls == 1000021 || cls == 1000022;
}

// Covers 1000005 and 1000014 through 1000018 inclusive; IsReceiptClass and IsAdvance each pick a
// subset of this range.
bool IsReceiptOrPayment(int32_t cls) {
    return cls == 1000005 || (cls >= 1000014 && cls <= 1000018);
}

// Receipt classes set FType 5 and FRP 1 on the contact bag and FType 5 on the commit bag; the rest
// of the receipt-or-payment range get 6 and 0. Only these classes count toward receivable credit
// in AfterSave.
bool IsReceiptClass(int32_t cls) {
    return cls == 1000005 || cls == 1000014 || cls == 1000015;
}

// 1000015 is both an advance and a receipt class, and 1000017 is an advance only. Advances take
// back their whole commitment in BeforeSave and commit with operator "-" in AfterSave.
bool IsAdvance(int32_t cls) {
    return IsInArray(Variant(cls), std::vector<Variant>{Variant(1000015), Variant(1000017)});
}

// This class is the only one that commits contract amounts with CommitMode::kNothing. It takes its
// deleted ids from page 2 instead of page 3 and gets no contact row.
constexpr int32_t kPayApply = 1000040;

// Lenient number reading used for every id and amount here. Blank gives 0, strings go through Val
// rather than CDbl, and anything CDbl rejects with a ComError also gives 0 instead of failing the
// hook.
double Num(const Variant& v) {
    if (IsBlank(v))
        return 0;
    if (v.IsString())
        return Val(v.AsString());
    try {
        return CDbl(v);
    } catch (const ComError&) {
        return 0;
    }
}

// The framework's structures as one hook call received them.
struct Structures {
    // Argument 1; its FID is the class type id.
    Variant classType;
    // Passed with data and classTypeEntry to GetBillFieldData to locate field cells; the credit
    // service may replace it.
    Variant tableInfo;
    // Argument 3: the bill's bag holding FID, New, the pages and the PageDelN lists.
    Variant data;
    // Only tested for being a dictionary, which gates the sales invoice credit switch in both
    // hooks.
    Variant link;
    Variant classTypeEntry;

    // Copies the five arguments after index 0, which holds the DSN. Changes reach the framework
    // only through HandBack.
    explicit Structures(host::Args& args)
        : classType(host::Arg(args, 1)), tableInfo(host::Arg(args, 2)), data(host::Arg(args, 3)),
          link(host::Arg(args, 4)), classTypeEntry(host::Arg(args, 5)) {}

    // The structures go back to the framework as the credit service left them.
    void HandBack(host::Args& args) const {
        // Both hooks call this before VoteCommit. AdjustCredit replaces data, tableInfo and
        // classTypeEntry but never classType or link, so those two go back unchanged.
        host::Arg(args, 1) = classType;
        host::Arg(args, 2) = tableInfo;
        host::Arg(args, 3) = data;
        host::Arg(args, 4) = link;
        host::Arg(args, 5) = classTypeEntry;
    }

    // Null when argument 3 is not a dictionary; every accessor below then yields 0, false, Empty
    // or null.
    DictionaryPtr Data() const { return data.As<Dictionary>(); }

    // Truncates the FID that Num reads, so 1000002.0 becomes 1000002.
    int32_t ClassTypeId() const {
        auto bag = classType.As<Dictionary>();
        return bag ? static_cast<int32_t>(Num(bag->Get("FID"))) : 0;
    }

    // The bill's own FID from the data bag, which is the key for the bill's rows in every
    // statement below.
    int32_t BillId() const {
        auto bag = Data();
        return bag ? static_cast<int32_t>(Num(bag->Get("FID"))) : 0;
    }

    // Anything BoolOrFalse does not read as true counts as an edit of a stored bill. A missing New
    // therefore reads as an edit, but AfterSave rejects a missing New before relying on this.
    bool IsNew() const {
        auto bag = Data();
        const Variant v = bag ? bag->Get("New") : Variant();
        return BoolOrFalse(v);
    }

    // Row -1 asks for a header field, and a row index asks for that entry row's cell. The cell bag
    // carries FFLD as the current value and, where the framework sets it, FOLD as the value before
    // the edit.
    DictionaryPtr CellOf(const std::string& key, int32_t row = -1) const {
        return GetBillFieldData(key, tableInfo, classTypeEntry, data, row);
    }

    // The current value of a field; Empty when the field or its value is missing.
    Variant Value(const std::string& key, int32_t row = -1) const {
        auto cell = CellOf(key, row);
        return cell ? cell->Get("FFLD") : Variant();
    }

    // Blank covers Empty as well, so a field that is present but has a blank value also takes the
    // default.
    Variant ValueOr(const std::string& key, const Variant& defaultValue) const {
        Variant v = Value(key);
        return IsBlank(v) ? defaultValue : v;
    }

    // Gives the empty string for blank values, which BeforeSave reads as "no stored bill".
    std::string Text(const std::string& key) const {
        Variant v = Value(key);
        return IsBlank(v) ? std::string() : CStr(v);
    }

    // The rows of a page, as the framework gives them.
    VectorPtr Rows(const std::string& page) const {
        auto bag = Data();
        return bag ? bag->Get(page).As<Vector>() : nullptr;
    }

    // The stored row ids an edit deleted from a page, joined by ","; only whole numbers reach the text.
    std::optional<std::string> DeletedIds(int page) const {
        auto bag = Data();
        // An absent key gives nullopt, while a key whose items are all blank gives an empty
        // string; callers test both.
        if (!bag || !bag->Exists("PageDel" + SqlNumber(page)))
            return std::nullopt;
        const Variant list = bag->Get("PageDel" + SqlNumber(page));
        std::vector<Variant> items;
        // A lone scalar counts as a one-item list.
        if (auto vector = list.As<Vector>())
            items = vector->Items();
        else if (!IsBlank(list))
            items.push_back(list);
        std::string text;
        for (const auto& item : items) {
            if (IsBlank(item))
                continue;
            // Each item is truncated to a whole number, so items 5, 7 and 9.8 give "5,7,9", ready
            // to go inside an SQL in-list.
            text += (text.empty() ? "" : ",") + SqlNumber(static_cast<int64_t>(Num(item)));
        }
        return text;
    }
};

// Failures leave with the hook's own source and everything else of the error kept.
[[noreturn]] void Leave(PublicClass& self, const db::ConnectionPtr& connection, const char* hook, const ComError& e) {
    // Votes abort first, so the framework's transaction is rolled back whatever happens next.
    self.VoteAbort();
    // The connection is still null when the failure came before the hook opened it, and it is
    // already closed after the hook's own Close.
    if (connection && connection->IsOpen())
        connection->Close();
    // Keeps the number, description and help data, and replaces only the source with the class and
    // hook name.
    throw ComError(e.Number(), std::string("Quenda.NewBillUpdate:") + hook, e.Description(), e.HelpFile(),
                   e.HelpContext());
}

// Reads the single profile flag. A missing row counts as off, and only a value that ProfileNumber
// reads as 1 turns it on.
bool CreditControlOn(db::Connection& connection) {
    auto rs = connection.Execute("select fvalue from t_SystemProfile where FKey='CreditEnable'");
    return !rs->IsEOF() && ProfileNumber(rs->Value(0)) == 1;
}

// The base bag every credit call starts from; callers add ActType, FinterID, DoSwitch or
// ClientCheck as the case needs.
DictionaryPtr CreditBag(const std::string& sDsn, int32_t cls) {
    auto bag = NewDictionary();
    bag->Let("sDsn", sDsn);
    bag->Let("BillSource", 1);
    bag->Let("TranType", cls);
    return bag;
}

// Passes the structures in an args array so the credit service can replace data, table info and
// class type entry, then copies those three back into s. An explicit false answer becomes
// kCreditUpdateFailed with a translated message followed by the pending error's description; a
// blank answer counts as success.
void AdjustCredit(PublicClass& self, const DictionaryPtr& bag, Structures& s) {
    auto service = self.NewInstance(self.Parser().GetQvObjectName("SalesCredit.SetData"));
    host::Args args{Variant(bag), s.data, s.tableInfo, s.classTypeEntry};
    const Variant answer = service->Call("AdjustCredit", args);
    s.data = args[1];
    s.tableInfo = args[2];
    s.classTypeEntry = args[3];
    if (!IsBlank(answer) && !CBool(answer)) {
        const std::string lang = self.Parser().LanguageID();
        throw ComError(err::kCreditUpdateFailed, "",
                       TranslateMessage("信用数据更新失败,错误原因:", lang) + PendingError().description);
    }
}

// Shared start of the bag for WriteContractCommit and WritePlanReceiveAmt; branches add FSQLWhere,
// FOperate or FType as needed.
DictionaryPtr CommitBag(PublicClass& self, int32_t cls, int32_t billId) {
    auto bag = NewDictionary();
    bag->Let("FLanguageID", self.Parser().LanguageID());
    bag->Let("FDestclassTypeid", cls);
    bag->Let("FInterID", billId);
    return bag;
}

// ---- BeforeSave ----

Variant BeforeSave(PublicClass& self, host::Args& args) {
    // Declared outside the try so that Leave can close it on failure.
    db::ConnectionPtr connection;
    try {
        // Set up from the DSN in argument 0 before self.Data() or Parser() is used.
        self.InitEnv(host::Arg(args, 0));
        const std::string sDsn = CStr(host::Arg(args, 0));
        const CDataSource& ds = self.Data();
        // The lock belongs on the hook's own connection, so that it lasts as long as the framework's
        // transaction and serialises this save with every other save of the module.
        connection = ds.Connection();
        bills::TakeSaveLock(*connection);

        Structures s(args);
        SetContractCommitLimit(IsReceivableSide(ds), s.link, ds);
        const int32_t cls = s.ClassTypeId();
        const int32_t billId = s.BillId();

        // Read once and reused for both credit calls in this hook.
        const bool creditOn = CreditControlOn(*connection);
        auto credit = CreditBag(sDsn, cls);
        // For a sales invoice with a link dictionary, ActType 8 with DoSwitch 0 goes to the credit
        // service before the commitments are taken back. The closing call near the end of the hook
        // uses ActType 0 and DoSwitch 1.
        if (IsSalesInvoice(cls) && s.link.As<Dictionary>()) {
            credit->Let("ActType", 8);
            credit->Let("FinterID", billId);
            credit->Let("DoSwitch", 0);
            if (creditOn)
                AdjustCredit(self, credit, s);
        }

        auto commit = CommitBag(self, cls, billId);
        // A blank FBillID means there is no stored bill, so nothing is taken back for a new
        // receipt or payment.
        if (IsReceiptOrPayment(cls)) {
            const std::string b = s.Text("FBillID");
            const auto deleted = s.DeletedIds(3);
            // An advance takes back its whole contract and order commitment. For deleted rows it
            // then checks the contract and order excess limits and fixes the stored rows' signs.
            if (IsAdvance(cls) && !b.empty()) {
                commit->Let("FSQLWhere", "");
                bills::WriteContractCommit(ds, *commit, Variant(), Variant(), Variant(), Variant(),
                                           bills::CommitMode::kAddUnlimited);
                WriteOrderCommit(ds, cls, billId, "-", true);
                if (deleted && !deleted->empty()) {
                    const auto storedId = static_cast<int32_t>(Val(b));
                    bills::IsExcessAmtOfCon(ds, cls, storedId, *deleted);
                    bills::IsExcessAmtOfOrder(ds, cls, storedId, *deleted);
                    // Only deleted rows whose source class is in the list are changed: quantities
                    // become positive and amounts negative. For example, an amount of 250 becomes
                    // -250 and a quantity of -3 becomes 3.
                    connection->Execute(
                            "Update t_rp_arbillofsh set FSettleQuantity=abs(FSettleQuantity),FAmountfor_entry=-abs("
                            "FAmountfor_entry),FAmount_entry=-abs(FAmount_entry) where FBillID=" +
                            SqlNumber(storedId) + " and FEntryID  in (" + *deleted +
                            ") And FClassID_SRC in (1000000,1000002,1000003,1000004,1000019,1000020,1000021,1000022,"
                            "1000500,1000501,1000502,1000503,1000520,1000521,1000550,1000551,-71,-81)");
                }
            } else if (!b.empty()) {
                // A stored bill that is not an advance takes back the contract commitment of its
                // deleted rows only, with FOperate "-", and the order commitment of the whole
                // bill.
                if (deleted && !deleted->empty()) {
                    commit->Let("FSQLWhere", " and FEntryID in (" + *deleted + ")");
                    commit->Let("FOperate", "-");
                    bills::WriteContractCommit(ds, *commit, Variant(), Variant(), Variant(), Variant(),
                                               bills::CommitMode::kAddUnlimited);
                }
                WriteOrderCommit(ds, cls, billId, "-", false);
            }
        } else if (cls == kPayApply) {
            const std::string b = s.Text("FBillID");
            const auto deleted = s.DeletedIds(2);
            // Only page 2's deleted rows are taken back here, written with kNothing as in
            // AfterSave.
            if (!b.empty() && deleted && !deleted->empty()) {
                commit->Let("FSQLWhere", " and FEntryID in (" + *deleted + ")");
                commit->Let("FOperate", "-");
                bills::WriteContractCommit(ds, *commit, Variant(), Variant(), Variant(), Variant(),
                                           bills::CommitMode::kNothing);
            }
        } else if (IsSalesInvoice(cls) || cls == 1000003 || cls == 1000004) {
            const std::string i = s.Text("FinterID");
            const auto deleted = s.DeletedIds(3);
            if (!i.empty() && deleted && !deleted->empty()) {
                const bool sales = IsSalesInvoice(cls);
                const std::string entryTable = sales ? "ICSaleEntry" : "ICPurchaseEntry";
                const std::string headTable = sales ? "ICSale" : "ICPurchase";
                const auto storedId = static_cast<int32_t>(Val(i));
                // For each contract entry, subtracts the totals of the deleted detail rows from
                // its relative invoice amounts and quantities. Ids 1000000 and 1000003 use the
                // amount without tax, the others the amount with tax. The auxiliary quantity is
                // FQty divided by the unit coefficient, so 12 base units at coefficient 4 take 3
                // off FInvoiceQty_Relative. The select relies on the deleted detail rows still
                // being stored when BeforeSave runs.
                connection->Execute(
                        std::string("Update t1 set t1.FInvoiceAmt_Relative=t1.FInvoiceAmt_Relative-t2.FAmount,") +
                        kCrLf + "t1.FInvoiceAmtFor_Relative = t1.FInvoiceAmtFor_Relative - (t2.FAmountFor)," + kCrLf +
                        "t1.FInvoiceQty_Relative = t1.FInvoiceQty_Relative - (t2.FAuxQty)," + kCrLf +
                        "t1.FInvoiceQty_Relative_Base = t1.FInvoiceQty_Relative_Base - (t2.FQty)" + kCrLf +
                        " From t_RpContractEntry t1 " + kCrLf + " inner join " + kCrLf +
                        " (select FContractEntryID,Sum(case when b.FClassTypeID=1000000 or b.FClassTypeID=1000003 "
                        "then a.FStdAmount else FStdAmountincludetax end) FAmount," +
                        kCrLf +
                        " Sum(case when b.FClassTypeID=1000000 or b.FClassTypeID=1000003 then a.FAmount else "
                        "a.FAmountincludetax end) FAmountFor, " +
                        kCrLf + " sum(FQty/c.FCoefficient) FAuxQty,sum(FQty) FQty" + kCrLf + " from " + entryTable +
                        " a INNER JOIN " + headTable + " b ON a.FinterID=b.FinterID " + kCrLf +
                        " inner join t_MeasureUnit c on a.FUnitID=c.FMeasureUnitid " + kCrLf + " where a.FinterID=" +
                        SqlNumber(storedId) + kCrLf + " and a.FDetailID in (" + *deleted + ") " + kCrLf +
                        " and FContractEntryID>0 And FClassID_SRC not in(0,1000019,1000020,1000550,1000551) group "
                        "by FContractEntryID ) t2 on t1.FEntryID=t2.FContractEntryID");
                // The excess check runs after the deleted rows' amounts have been taken off the
                // contract entries.
                bills::IsExcessAmtOfCon(ds, cls, static_cast<int32_t>(Num(s.Value("FInterID"))), *deleted);
            }
        } else if (IsOtherBill(cls)) {
            const std::string b = s.Text("FBillID");
            const auto deleted = s.DeletedIds(3);
            if (!b.empty() && deleted && !deleted->empty()) {
                const auto storedId = static_cast<int32_t>(Val(b));
                // The same subtraction on t_rp_arpbillEntry, for amounts only: no quantity column
                // is touched for these bills.
                connection->Execute(
                        std::string("Update t1 set t1.FInvoiceAmt_Relative=t1.FInvoiceAmt_Relative-t2.FAmount,") +
                        kCrLf + "t1.FInvoiceAmtFor_Relative = t1.FInvoiceAmtFor_Relative - (t2.FAmountFor)" + kCrLf +
                        " From t_RpContractEntry t1 " + kCrLf + " inner join " + kCrLf +
                        " (select FContractEntryID,Sum(a.FAmount) FAmount," + kCrLf + " Sum(a.FamountFor) FAmountFor" +
                        kCrLf + " from t_rp_arpbillEntry a INNER JOIN t_rp_arpbill b ON a.FBillID=b.FBillID " + kCrLf +
                        " where a.FBillID=" + SqlNumber(storedId) + kCrLf + " and a.FDetailID in (" + *deleted + ") " +
                        kCrLf +
                        " and a.FContractEntryID>0 And a.FClassID_SRC not in(0,1000019,1000020,1000550,1000551) "
                        "group by FContractEntryID ) t2 on t1.FEntryID=t2.FContractEntryID");
                bills::IsExcessAmtOfCon(ds, cls, storedId, *deleted);
            }
        }

        // The closing credit call runs for every class, not only sales invoices, but only when
        // credit control is on.
        credit->Let("ActType", 0);
        credit->Let("DoSwitch", 1);
        if (creditOn)
            AdjustCredit(self, credit, s);

        // Closed before the handback, so a failure after this point reaches Leave with a closed
        // connection, which Leave skips.
        connection->Close();
        s.HandBack(args);
        self.VoteCommit();
        return Variant(int32_t{0});
    } catch (const ComError& e) {
        Leave(self, connection, "BeforeSave", e);
    }
}

// ---- AfterSave ----

// The latest date of the plan page's rows; none when no row has a date.
std::optional<DateValue> GetLatestPlanDate(const Structures& s) {
    std::optional<DateValue> latest;
    auto rows = s.Rows("page2");
    if (!rows)
        return latest;
    // Rows run from 1 to the upper bound. The loop stops at the first row without a cell instead
    // of skipping that row.
    for (int i = 1; i <= rows->UpperBound(); ++i) {
        auto cell = s.CellOf("fdate_2", i);
        if (!cell)
            break;
        const Variant& v = cell->Get("FFLD");
        if (IsBlank(v))
            continue;
        std::optional<DateValue> date;
        // Dates arrive either as date values or as text; text that ParseDate rejects is ignored.
        if (v.Type() == VarType::Date)
            date = v.AsDate();
        else if (v.IsString())
            date = ParseDate(v.AsString());
        // Compares by serial, so serials 45000 and 45031 keep 45031.
        if (date && (!latest || date->serial > latest->serial))
            latest = date;
    }
    return latest;
}

// Amounts come from the stored entry rows or the purchase head's totals rather than from the
// edited fields, so this must run after the framework has written the bill's rows.
DictionaryPtr BuildInvoiceContactProps(PublicClass& self,
                                       const Structures& s,
                                       db::Connection& connection,
                                       int32_t cls,
                                       int32_t billId,
                                       const std::string& entryTable) {
    const bool receivable = IsSalesInvoice(cls);
    auto p = NewDictionary();
    // FType 3 with FRP 1 for the sales ids, and 4 with 0 for every purchase id.
    p->Let("FType", receivable ? 3 : 4);
    p->Let("FRP", receivable ? 1 : 0);
    Variant amountFor = Currency{};
    Variant amount = Currency{};
    auto money = [](const Variant& v) { return IsBlank(v) ? Currency{} : CCur(v); };
    // 1000000, 1000002 and 1000030 total their entry rows. The other purchase ids read the
    // ICPurChase head's totals, which leaves entryTable unused for them.
    if (cls == 1000000 || cls == 1000030 || cls == 1000002) {
        auto rs = connection.Execute(std::string("select sum(FAmount) FAmount,sum(FTaxAmount) FTaxAmount,") +
                                     "       sum(FStdAmount) FStdAmount, sum(FStdTaxAmount) FStdTaxAmount " +
                                     "  from " + entryTable + "  where FinterID=" + SqlNumber(billId));
        if (!rs->IsEOF()) {
            if (cls == 1000002) {
                // Only 1000002 adds tax on top. It adds the scaled currency values, so 100.00 plus
                // 13.00 gives exactly 113.00.
                amountFor = Currency{money(rs->Value("FAmount")).scaled + money(rs->Value("FTaxAmount")).scaled};
                amount = Currency{money(rs->Value("FStdAmount")).scaled + money(rs->Value("FStdTaxAmount")).scaled};
            } else {
                amountFor = money(rs->Value("FAmount"));
                amount = money(rs->Value("FStdAmount"));
            }
        }
    } else {
        auto rs = connection.Execute("select FTotalCost,FTotalCostFor   from ICPurChase where FinterID=" +
                                     SqlNumber(billId));
        if (!rs->IsEOF()) {
            amountFor = money(rs->Value("FTotalCostFor"));
            amount = money(rs->Value("FTotalCost"));
        }
    }
    // The remaining amounts start equal to the totals.
    p->Let("FAmountFor", amountFor);
    p->Let("FAmount", amount);
    p->Let("FRemainAmountFor", amountFor);
    p->Let("FRemainAmount", amount);
    const Variant date = s.Value("FDate");
    p->Let("FDate", date);
    const Variant finc = s.Value("FFincDate");
    // FFincDate is kept only when it is a date or text that ParseDate accepts. Otherwise the key
    // stays absent, and the period lookup below falls back to FDate.
    if (!IsBlank(finc) && (finc.Type() == VarType::Date || (finc.IsString() && ParseDate(finc.AsString()))))
        p->Let("FFincDate", finc);
    p->Let("FNumber", s.ValueOr("FBillNo", ""));
    p->Let("FCustomer", static_cast<int32_t>(Num(s.Value(receivable ? "FCustID" : "FSupplyID"))));
    p->Let("FDepartment", static_cast<int32_t>(Num(s.Value("FDeptID"))));
    p->Let("FEmployee", static_cast<int32_t>(Num(s.Value("FEmpID"))));
    p->Let("FCurrencyID", static_cast<int32_t>(Num(s.Value("FCurrencyID"))));
    p->Let("FExchangerate", Num(s.Value("FExchangerate")));
    p->Let("FInvoiceID", billId);
    p->Let("FinterID", billId);
    // FID carries New as 0 for a new bill and 1 for an edited one.
    p->Let("FID", s.IsNew() ? 0 : 1);
    // import is 0 only when FSubSystemID reads as exactly 1; a blank id reads as 0 and gives 1.
    const int32_t import = Num(s.Value("FSubSystemID")) != 1 ? 1 : 0;
    p->Let("FImport", import);
    p->Let("ArApCaller", 1);
    p->Let("FExplanation", s.ValueOr("FNote", ""));
    p->Let("FInterestRate", Num(s.Value("FInterestRate")));
    p->Let("FPreparer", s.ValueOr("FBillerID", 0));
    const auto latest = GetLatestPlanDate(s);
    // The due date is the latest plan row's date, falling back to the bill date when no plan row
    // has one.
    p->Let("FRPDate", latest ? Variant(*latest) : date);
    p->Let("FContractNo", s.ValueOr("FCompactNo", ""));
    const auto status = static_cast<int32_t>(Num(s.Value("FArapStatus")));
    // Year and period stay unset unless import is 0 and bit 0 of FArapStatus is clear. For
    // example, status 2 qualifies and status 3 does not.
    if (import == 0 && (status & 1) == 0) {
        int32_t year = 0;
        int32_t period = 0;
        GetBillPeriod(self.Data(), receivable, p->Get("FFincDate").IsEmpty() ? date : p->Get("FFincDate"), year,
                      period);
        p->Let("FYear", year);
        p->Let("FPeriod", period);
    }
    return p;
}

// Copies header fields with little conversion. FType is 1 for 1000021 and 2 otherwise, and FRP
// follows the data source's receivable side rather than the class.
DictionaryPtr BuildRPBillContactProps(PublicClass& self, const Structures& s, int32_t cls, int32_t billId) {
    auto p = NewDictionary();
    p->Let("FType", cls == 1000021 ? 1 : 2);
    p->Let("FBillType", s.ValueOr("FBillType", 0));
    p->Let("FAmountFor", s.Value("FAmountFor"));
    p->Let("FAmount", s.Value("FAmount"));
    p->Let("FRP", IsReceivableSide(self.Data()) ? 1 : 0);
    p->Let("FRemainAmountFor", s.Value("FAmountFor"));
    p->Let("FRemainAmount", s.Value("FAmount"));
    p->Let("FDate", s.Value("FDate"));
    p->Let("FFincDate", s.Value("FFincDate"));
    p->Let("FNumber", s.Value("FNumber"));
    p->Let("FCustomer", s.Value("FCustomer"));
    p->Let("FDepartment", s.ValueOr("FDepartment", 0));
    p->Let("FEmployee", s.ValueOr("FEmployee", 0));
    p->Let("FCurrencyID", s.Value("FCurrencyID"));
    p->Let("FExchangerate", s.Value("FExchangerate"));
    p->Let("FExplanation", s.ValueOr("FExplanation", ""));
    p->Let("FInterestRate", Num(s.Value("FInterestRate")));
    p->Let("FContractNo", s.ValueOr("FContractNo", ""));
    p->Let("FPreparer", s.ValueOr("FPreparer", 0));
    p->Let("FYear", s.ValueOr("FYear", 0));
    p->Let("FPeriod", s.ValueOr("FPeriod", 0));
    // FRPDate falls back to 0 when blank, unlike the invoice path, which falls back to the bill
    // date.
    p->Let("FRPDate", s.ValueOr("FRPDate", 0));
    p->Let("FRPBillID", billId);
    p->Let("FID", s.IsNew() ? 0 : 1);
    return p;
}

// The partner's last receipt moves only forwards: a bill dated before the recorded one leaves it.
void UpdateLastReceipt(const Dictionary& p, db::Connection& connection) {
    // A blank item class counts as 1. Only classes 1 and 8 have a table to update, so other
    // classes and undated bills return early.
    const int32_t itemClass = static_cast<int32_t>(IsBlank(p.Get("FItemClassID")) ? 1 : Num(p.Get("FItemClassID")));
    const char* table = itemClass == 1 ? "t_organization" : itemClass == 8 ? "t_supplier" : nullptr;
    if (table == nullptr || IsBlank(p.Get("FDate")))
        return;
    const std::string date = FormatDateOnly(CDate(p.Get("FDate")));
    const std::string customer = SqlNumber(static_cast<int64_t>(Num(p.Get("FCustomer"))));
    // Counts later recorded dates for the partner, and only a count of zero lets the update run. A
    // bill dated the same day as the recorded one therefore still updates it and sets
    // FLastRPAmount to this bill's amount.
    auto rs = connection.Execute(std::string(" select count(*) from  ") + table + " where FLastReceiveDate>'" + date +
                                 "'" + " and FItemID=" + customer);
    if (!rs->IsEOF() && Num(rs->Value(0)) == 0) {
        connection.Execute(std::string(" update ") + table + "  set " + "  FLastReceiveDate='" + date + "'," +
                           "  FLastRPAmount=" + SqlMoney(p.Get("FAmount")) + "  where FItemID=" + customer);
    }
}

// Besides building the bag, this flips an advance's stored signs and moves the partner's last
// receipt. Both updates run on rows the framework has already written.
DictionaryPtr BuildReceiveBillContactProps(const Structures& s,
                                           db::Connection& connection,
                                           const db::ConnectionPtr& connectionPtr,
                                           int32_t cls,
                                           int32_t billId) {
    auto p = NewDictionary();
    const bool receivable = IsReceiptClass(cls);
    p->Let("FType", receivable ? 5 : 6);
    p->Let("FRP", receivable ? 1 : 0);
    const int32_t pre = static_cast<int32_t>(Num(s.Value("FPre")));
    p->Let("FPre", pre);
    p->Let("FAmountFor", s.Value("FAmountFor"));
    p->Let("FAmount", s.Value("FAmount"));
    p->Let("FRemainAmountFor", s.Value("FAmountFor"));
    p->Let("FRemainAmount", s.Value("FAmount"));
    p->Let("FDate", s.Value("FDate"));
    p->Let("FFincDate", s.Value("FFincDate"));
    p->Let("FNumber", s.Value("FNumber"));
    const int32_t customer = static_cast<int32_t>(Num(s.Value("FCustomer")));
    p->Let("FCustomer", customer);
    // The item class decides which partner table UpdateLastReceipt updates.
    p->Let("FItemClassID", GetItemClassID(connectionPtr, customer));
    p->Let("FDepartment", static_cast<int32_t>(Num(s.Value("FDepartment"))));
    p->Let("FEmployee", static_cast<int32_t>(Num(s.Value("FEmployee"))));
    p->Let("FCurrencyID", static_cast<int32_t>(Num(s.Value("FCurrencyID"))));
    p->Let("FExchangerate", Num(s.Value("FExchangerate")));
    p->Let("FExplanation", s.ValueOr("FExplanation", ""));
    p->Let("FContractNo", s.ValueOr("FContractNo", ""));
    p->Let("FPreparer", s.ValueOr("FPreparer", 0));
    p->Let("FYear", s.ValueOr("FYear", 0));
    p->Let("FPeriod", s.ValueOr("FPeriod", 0));
    // FRPDate is always today's date, not a field of the bill.
    p->Let("FRPDate", FormatDateOnly(Today()));
    p->Let("FBillType", static_cast<int32_t>(Num(s.Value("FBillType"))));
    // Only FPre 0 gets FCheckType: 3 when Page3 has a row past index 0, and 0 otherwise.
    if (pre == 0) {
        auto rows = s.Rows("Page3");
        p->Let("FCheckType", rows && rows->UpperBound() > 0 ? 3 : 0);
    }
    p->Let("FBillID", billId);
    p->Let("FID", s.IsNew() ? 0 : 1);

    if (pre == -1) {
        // An advance bill arrives with its amounts negative; the ledger keeps them positive.
        static const char* const kEntryColumns[] = {"FSettleAmountFor",  "FSettleAmount",    "FAmountFor_entry",
                                                    "FAmount_entry",     "FSettleQuantity",  "FDiscountfor",
                                                    "FDiscount",         "FRemainamountfor", "FRemainamount",
                                                    "FReceiveamountfor", "FReceiveamount"};
        static const char* const kHeadColumns[] = {"FReceiveamountfor", "FReceiveamount",     "FSettleAmountfor",
                                                   "FSettleAmount",     "fsettlediscountfor", "fsettlediscount"};
        std::string batch;
        // Each statement negates only negative values, so running it again leaves positive values
        // alone: -50 becomes 50, and 50 stays 50.
        auto add = [&](const char* table, const char* column) {
            if (!batch.empty())
                batch += ";";
            batch += std::string(" update ") + table + " set " + column + "=" + column + "*(-1) where " + column +
                     "<0 and FBillID=" + SqlNumber(billId);
        };
        for (const char* c : kEntryColumns)
            add("t_rp_arbillofsh", c);
        for (const char* c : kHeadColumns)
            add("t_rp_newreceivebill", c);
        // All seventeen updates go in one batch on the hook's connection.
        connection.Execute(batch);
    }
    // FLastRPAmount takes the bag's FAmount, which was read from the edited fields before the sign
    // flip above.
    UpdateLastReceipt(*p, connection);
    return p;
}

// One invoice or other-bill row's contract entry moved by the row's new values less its old ones.
void MoveContractEntries(const Structures& s, db::Connection& connection, int32_t cls) {
    auto rows = s.Rows("Page3");
    if (!rows)
        return;
    // Invoices move the quantity and both amounts. Other bills move only the two amounts, marked
    // by an empty quantity column.
    const bool invoice = !IsOtherBill(cls);
    // 1000002 and 1000004 move amounts that include tax.
    const bool withTax = cls == 1000002 || cls == 1000004;
    const std::vector<std::string> columns =
            invoice ? (withTax ? std::vector<std::string>{"FQty", "FAmountIncludeTax", "FStdAmountIncludeTax"}
                               : std::vector<std::string>{"FQty", "FAmount3", "FStdAmount"})
                    : std::vector<std::string>{"", "famountFor_3", "FAmount_3"};
    const bool isNew = s.IsNew();
    // Unlike GetLatestPlanDate, this loop walks from the lower bound.
    for (int i = rows->LowerBound(); i <= rows->UpperBound(); ++i) {
        const double source = Num(s.Value("FClassID_SRC", i));
        // Rows with no source or from the excluded source classes, including 1000550 through
        // 1000553 inclusive, carry no contract amount.
        if (source == 0 || source == 1000019 || source == 1000020 || (source >= 1000550 && source <= 1000553))
            continue;
        const auto contractEntry = static_cast<int32_t>(Num(s.Value("FContractEntryID", i)));
        // Rows without a contract entry id of at least 1 are skipped.
        if (contractEntry < 1)
            continue;
        // The stored row id sits in FEntryID3 or FEntryID; a missing or non-positive id marks a
        // row added in this edit.
        auto entryCell = s.CellOf("FEntryID3", i);
        if (!entryCell)
            entryCell = s.CellOf("FEntryID", i);
        const bool addedRow = !entryCell || Num(entryCell->Get("FFLD")) <= 0;
        double diff[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            if (columns[k].empty())
                continue;
            auto cell = s.CellOf(columns[k], i);
            const double now = cell ? Num(cell->Get("FFLD")) : 0;
            double before = 0;
            // New bills and added rows move by their full value, and stored rows by their change.
            // For example, an amount edited from 200 to 300 moves 100.
            if (!isNew && !addedRow) {
                // A stored row's cell without a value before the edit did not change.
                before = cell && cell->Exists("FOLD") ? Num(cell->Get("FOLD")) : now;
            }
            diff[k] = now - before;
        }
        const std::string entry = SqlNumber(contractEntry);
        // diff[2] is the local amount, diff[1] the foreign amount and diff[0] the base quantity,
        // matching the column order above.
        std::string sql = "Update t_rpContractEntry Set FInvoiceAmt_Relative=FInvoiceAmt_Relative+(" +
                          FormatDouble(diff[2]) + ")" + kCrLf + ",FInvoiceAmtFor_Relative=FInvoiceAmtFor_Relative+(" +
                          FormatDouble(diff[1]) + ")" + kCrLf;
        if (invoice)
            sql += ",FInvoiceQty_Relative_Base=FInvoiceQty_Relative_Base+(" + FormatDouble(diff[0]) + ")" + kCrLf;
        sql += " where FEntryID=" + entry;
        connection.Execute(sql);
        // The auxiliary quantity is recomputed from the new base quantity and the unit
        // coefficient, so base 40 at coefficient 8 gives 5.
        if (invoice) {
            connection.Execute(
                    std::string("Update t1 Set FInvoiceQty_Relative=FInvoiceQty_Relative_Base/t2.fcoefficient") +
                    kCrLf +
                    " from t_rpContractEntry t1 inner join t_MeasureUnit t2 on "
                    "t1.FUnitID=t2.fmeasureunitid" +
                    kCrLf + " where FEntryID=" + entry);
        }
    }
}

// Everything runs on one connection that must close before HandBack and VoteCommit. The hook
// answers with the id SaveContact returned, or 0.
Variant AfterSave(PublicClass& self, host::Args& args) {
    db::ConnectionPtr connection;
    try {
        self.InitEnv(host::Arg(args, 0));
        const std::string sDsn = CStr(host::Arg(args, 0));
        const CDataSource& ds = self.Data();
        const std::string lang = self.Parser().LanguageID();
        Structures s(args);
        auto data = s.Data();
        // New and FID are required up front, because IsNew and BillId would otherwise read missing
        // keys as false and 0.
        if (!data || !data->Exists("New"))
            throw ComError(err::kBusinessRule, "", TranslateMessage("缺少参数New", lang));
        if (!data->Exists("FID"))
            throw ComError(err::kBusinessRule, "", TranslateMessage("缺少参数FID", lang));
        connection = ds.Connection();

        const int32_t cls = s.ClassTypeId();
        const int32_t billId = s.BillId();
        const bool isNew = s.IsNew();

        // contact stays null for classes in no family, kPayApply included. planKey is set only for
        // invoices and other bills, and entryTable only for invoices; later steps key off these
        // being empty.
        DictionaryPtr contact;
        std::string planKey;
        std::string entryTable;
        if (IsSalesInvoice(cls) || IsPurchaseInvoice(cls)) {
            entryTable = IsSalesInvoice(cls) ? "ICSaleEntry" : "ICPurchaseEntry";
            planKey = "FinterID";
            contact = BuildInvoiceContactProps(self, s, *connection, cls, billId, entryTable);
        } else if (IsOtherBill(cls)) {
            planKey = "FBillID";
            contact = BuildRPBillContactProps(self, s, cls, billId);
        } else if (IsReceiptOrPayment(cls)) {
            contact = BuildReceiveBillContactProps(s, *connection, connection, cls, billId);
        }

        auto commit = CommitBag(self, cls, billId);
        commit->Let("FSQLWhere", "");
        const Variant none;
        if (IsReceiptOrPayment(cls)) {
            // Advances commit with "-", and other receipts and payments with "+".
            commit->Let("FOperate", IsAdvance(cls) ? "-" : "+");
            // A new bill passes no structures, while an edited one passes all four.
            if (isNew)
                bills::WriteContractCommit(ds, *commit, none, none, none, none, bills::CommitMode::kSubtractLimited);
            else
                bills::WriteContractCommit(ds, *commit, s.classType, s.classTypeEntry, s.tableInfo, s.data,
                                           bills::CommitMode::kSubtractLimited);
            // FType is set after the contract write, so only WritePlanReceiveAmt sees it.
            commit->Let("FType", IsReceiptClass(cls) ? 5 : 6);
            bills::CheckOrdExeAmtAfterSave(ds, cls, billId);
            WriteOrderCommit(ds, cls, billId, "+", true);
            host::Args plan{Variant(sDsn), Variant(commit)};
            // Calls back into this class by its registered name, on a new instance.
            self.NewInstance("Quenda.NewBillUpdate")->Call("WritePlanReceiveAmt", plan);
        } else if (cls == kPayApply) {
            commit->Let("FOperate", "+");
            if (isNew)
                bills::WriteContractCommit(ds, *commit, none, none, none, none, bills::CommitMode::kNothing);
            else
                bills::WriteContractCommit(ds, *commit, s.classType, s.classTypeEntry, s.tableInfo, s.data,
                                           bills::CommitMode::kNothing);
            connection->Execute("Update t_rp_PayApplyBill set FPreparerID_CN=FPreparer where FBillID=" +
                                SqlNumber(billId));
        } else if (IsSalesInvoice(cls) || cls == 1000003 || cls == 1000004 || IsOtherBill(cls)) {
            // Runs for new and edited bills alike. BeforeSave took back only the deleted rows, and
            // this adds each remaining row's change.
            MoveContractEntries(s, *connection, cls);
        }

        const bool creditOn = CreditControlOn(*connection);
        // receivableCredit covers the sales invoices, other bill 1000021 and the receipt classes.
        const bool receivableCredit = IsSalesInvoice(cls) || cls == 1000021 || IsReceiptClass(cls);
        // The ActType 8 switch call runs whenever a sales invoice has a link dictionary, whether
        // or not credit control is on.
        if (receivableCredit && IsSalesInvoice(cls) && s.link.As<Dictionary>()) {
            auto credit = CreditBag(sDsn, cls);
            credit->Let("ActType", 8);
            credit->Let("FinterID", billId);
            credit->Let("DoSwitch", 1);
            AdjustCredit(self, credit, s);
        }
        auto head = data->Get("Page1").As<Dictionary>();
        // A ReCheck of 1 on Page1 skips the check; a missing Page1 or ReCheck reads as 0.
        const Variant reCheck = head ? head->GetValue("ReCheck", Variant(0)) : Variant(0);
        if (Num(reCheck) != 1 && creditOn && receivableCredit) {
            auto credit = CreditBag(sDsn, cls);
            credit->Let("FinterID", billId);
            credit->Let("ActType", 0);
            credit->Let("ClientCheck", 1);
            auto result = NewDictionary();
            host::Args check{Variant(credit), Variant(result)};
            const Variant ok =
                    self.NewInstance(self.Parser().GetQvObjectName("SalesCredit.GetData"))->Call("CheckCredit", check);
            // An explicit false packs the result dictionary that CheckCredit filled into a
            // NetPacket, and raises it as Base64 text after the prefix CreditError:.
            if (!IsBlank(ok) && !CBool(ok)) {
                auto packet = PublicClass::NewObject("NetPacket.Packet");
                host::Args set{check[1]};
                packet->Call("Dictionary", set);
                host::Args none2;
                const Variant text = packet->Call("Base64Data", none2);
                throw ComError(err::kBusinessRule, "", "CreditError:" + CStr(text));
            }
        }

        int32_t result = 0;
        // SaveContact's answer, with Null read as 0, becomes both the plan rows' FOrgID and the
        // hook's answer.
        if (cls != kPayApply && contact) {
            host::Args save{Variant(sDsn), Variant(contact)};
            result = CLng(NullToDefault(self.NewInstance("Quenda.NewBillUpdate")->Call("SaveContact", save), 0));
        }

        std::string command;
        if (!planKey.empty()) {
            // contact is non-null here, since planKey is set only alongside a contact build. FRP
            // picks the AR or AP plan table and also filters its rows, so FRP 1 updates
            // t_rp_plan_ar rows with FRP=1.
            const bool side = Num(contact->Get("FRP")) != 0;
            command = std::string(" update ") + (side ? "t_rp_plan_ar" : "t_rp_plan_ap") +
                      " set FOrgID=" + SqlNumber(result) + " where " + planKey + "=" + SqlNumber(billId) +
                      " and FRP=" + SqlNumber(static_cast<int64_t>(std::abs(Num(contact->Get("FRP"))))) +
                      " and FIsInit=0 ";
        }
        if (!entryTable.empty()) {
            if (!command.empty())
                command += ";";
            // Base quantity and prices are recomputed from the auxiliary ones. Aux quantity 2 at
            // coefficient 12 gives FQty 24, and aux price 60 gives FPrice 5.
            command += std::string(" update d set d.FQty=d.FAuxQty*m.FCoefficient, ") +
                       "       d.FPrice=d.FAuxPrice/m.FCoefficient, " +
                       "       d.FTaxPrice = d.FAuxTaxPrice / m.FCoefficient " + "   from " + entryTable +
                       " d,t_measureunit m " + "   Where d.FUnitID = m.FMeasureUnitID " +
                       "   And d.FinterID = " + SqlNumber(billId);
        }
        // The plan statement and the price statement run as one batch.
        if (!command.empty())
            connection->Execute(command);
        connection->Close();
        s.HandBack(args);
        self.VoteCommit();
        return Variant(result);
    } catch (const ComError& e) {
        Leave(self, connection, "AfterSave", e);
    }
}

// ---- BeginSave and EndSave ----

Variant BeginSave(PublicClass&, host::Args&) {
    // Answers true without opening a connection or voting.
    return Variant(true);
}

// A save-vector item's value by name: items are bags keyed by column.
Variant ItemValue(const Variant& item, std::string_view key) {
    auto bag = item.As<Dictionary>();
    return bag ? bag->Get(key) : Variant();
}

// Local amounts are the foreign amount times or divided by the rate, according to op: 100 at rate
// 7 gives 700 with "*" and 14.2857 with any other operator. A save vector whose upper bound is
// below 2 yields one entry with the contact's amount and date. Otherwise each item from index 2
// gives one entry.
VectorPtr
BuildPlanVector(const std::string& op, double rate, const Vector& saveVect, Currency amountFor, const Variant& date) {
    auto plan = NewVector();
    auto entry = [&](const Variant& when, Currency amount) {
        auto e = NewDictionary();
        e->Let("FDate", when);
        e->Let("FAmountFor", amount);
        e->Let("FRemainAmountFor", amount);
        const double local = op == "*" ? CDbl(Variant(amount)) * rate : CDbl(Variant(amount)) / rate;
        e->Let("FAmount", CCur(Variant(local)));
        e->Let("FRemainAmount", CCur(Variant(local)));
        plan->Add(Variant(e));
    };
    if (saveVect.UpperBound() < 2) {
        entry(date, amountFor);
        return plan;
    }
    for (int i = 2; i <= saveVect.UpperBound(); ++i) {
        const Variant& item = saveVect.Item(i);
        const Variant when = ItemValue(item, "FDate");
        // Blank dates stay blank; other dates are cut to their date part.
        entry(IsBlank(when) ? when : Variant(FormatDateOnly(CDate(when))),
              CCur(NullToDefault(ItemValue(item, "FAmount"), 0)));
    }
    return plan;
}

Variant EndSave(PublicClass& self, host::Args& args) {
    // Votes abort first, so a failure anywhere before VoteCommit leaves the transaction rolled
    // back.
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const std::string sDsn = CStr(host::Arg(args, 0));
    auto saveVect = host::Arg(args, 1).As<Vector>();
    if (!saveVect || saveVect->Count() == 0)
        throw ComError(err::kMissingArgument, self.SourceOf("EndSave"), " Missing value: SaveVect ");
    auto connection = self.Data().Connection();

    // The first item supplies the invoice id and trans type. Trans types 80 and 86 read as sales,
    // and anything else as purchase.
    const Variant first = saveVect->Item(saveVect->LowerBound());
    const int32_t id = static_cast<int32_t>(Num(ItemValue(first, "FinterID")));
    const double transType = Num(ItemValue(first, "FTransType"));
    const bool sales = transType == 80 || transType == 86;
    const std::string head = sales ? "ICSale" : "ICPurchase";

    auto invoice = connection->Execute("select * from " + head + " where FinterID=" + SqlNumber(id));
    // A missing head row, like a missing contact row below, stops the hook with kRowMissing.
    if (invoice->IsEOF())
        throw ComError(err::kRowMissing, self.SourceOf("EndSave"), " Invalid value: FinterID ");
    // The item class comes from matching names between t_Itemclass and t_subMessage for the head's
    // FSubItemClassID; no match writes 0.
    auto itemClass = connection->Execute(
            std::string(" select t1.FItemClassid from t_Itemclass t1,t_subMessage t2 where t1.fname=t2.fname ") +
            " and t2.FinterID=" + SqlNumber(static_cast<int64_t>(Num(invoice->Value("FSubItemClassID")))));
    const int32_t itemClassId = itemClass->IsEOF() ? 0 : static_cast<int32_t>(Num(itemClass->Value(0)));
    // The invoice's period is the fiscal period of its date; fiscal periods need not be calendar months.
    int32_t year = 0;
    const int32_t period = GetPeriodOfDate(self.Data(), invoice->Value("FDate"), year);
    // The status column is FArApStatus, as every other statement of the module spells it.
    connection->Execute("update " + head + " set FArApStatus=0" + ",Fyear=" + SqlNumber(year) +
                        ",Fperiod=" + SqlNumber(period) + ",FsubSysName=" + (sales ? "'AR'" : "'AP'") +
                        ",FitemClassID=" + SqlNumber(itemClassId) + " where FinterID=" + SqlNumber(id));

    // The contact row is found by invoice id and side: frp 1 for sales and 0 for purchase.
    auto contact = connection->Execute("select * from t_rp_contact where FInvoiceID=" + SqlNumber(id) +
                                       " and frp=" + (sales ? "1" : "0"));
    if (contact->IsEOF())
        throw ComError(err::kRowMissing, self.SourceOf("EndSave"), " Invalid value: FInvoiceID ");
    auto currency = connection->Execute("select * from t_Currency where FCurrencyID=" +
                                        SqlNumber(static_cast<int64_t>(Num(contact->Value("FCurrencyID")))));
    // A missing currency or a blank operator falls back to "*", and a missing currency also sets
    // the rate to 1.
    const std::string op =
            currency->IsEOF() || IsBlank(currency->Value("FOperator")) ? "*" : CStr(currency->Value("FOperator"));
    const double rate = currency->IsEOF() ? 1 : Num(currency->Value("FExchangeRate"));
    auto plan = BuildPlanVector(op, rate, *saveVect, CCur(NullToDefault(contact->Value("FAmountfor"), 0)),
                                contact->Value("Fdate"));
    // SaveRPDetail receives the plan, the contact's FID and the side flag.
    host::Args save{Variant(sDsn), Variant(plan), contact->Value("FID"), Variant(sales)};
    self.NewInstance("Quenda.NewBillUpdate")->Call("SaveRPDetail", save);
    connection->Close();
    self.VoteCommit();
    return Variant(true);
}

// Registers the four hooks under NewBillUpdate, the same class AfterSave instantiates for
// WritePlanReceiveAmt and SaveContact, and EndSave for SaveRPDetail.
const MethodRegistration kBeforeSave("NewBillUpdate", "BeforeSave", &BeforeSave);
const MethodRegistration kAfterSave("NewBillUpdate", "AfterSave", &AfterSave);
const MethodRegistration kBeginSave("NewBillUpdate", "BeginSave", &BeginSave);
const MethodRegistration kEndSave("NewBillUpdate", "EndSave", &EndSave);

} // namespace
} // namespace quenda
