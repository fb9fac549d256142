/*
 * Runs a scripted receivables walkthrough on a freshly built database, printing every step and a
 * check for each stage. It returns 0 when every check agreed and 1 otherwise. Flow puts the
 * connection string first among the arguments, creates the named class through host::CreateObject
 * and calls one method. Its Query, Sum and Show run SQL through an ExeSQL method and print results
 * with PrintTable, which pads columns by terminal display width. Amounts are compared as Currency
 * scaled integers. A failed check only clears Flow's flag, so later steps still run, but an
 * exception from any Call ends the demo.
 */
#include "service/Demo.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "frame/CParse.h"
#include "host/Registry.h"
#include "host/Transaction.h"
#include "schema/Schema.h"
#include "service/Commands.h"
#include "service/InitServer.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace quenda::service {
namespace {

// Columns of a terminal: East Asian wide characters take two.
size_t DisplayWidth(std::string_view text) {
    // Decodes UTF-8 by hand from the lead byte without checking the continuation bytes. A lead
    // byte whose sequence would run past the end, or a stray continuation byte, counts as one
    // column on its own. Code points in the listed East Asian ranges count two columns. For
    // example, "ab" followed by one three-byte character in U+2E80–U+A4CF gives 4.
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        size_t len = 1;
        // Each branch needs the whole sequence inside the text. A four-byte lead in the last three
        // bytes falls through to the shorter branches or to a single column.
        if (c >= 0xF0 && i + 3 < text.size()) {
            cp = ((c & 0x07U) << 18) | ((text[i + 1] & 0x3FU) << 12) | ((text[i + 2] & 0x3FU) << 6) |
                 (text[i + 3] & 0x3FU);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0FU) << 12) | ((text[i + 1] & 0x3FU) << 6) | (text[i + 2] & 0x3FU);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1FU) << 6) | (text[i + 1] & 0x3FU);
            len = 2;
        }
        bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6);
        width += wide ? 2 : 1;
        i += len;
    }
    return width;
}

} // namespace

// Column widths start at the field names' byte lengths and grow to the widest cell's display
// width, with NULL shown as "NULL". For example, a field "Id" holding "12345" gets width 5, so the
// header is padded with 5 - 2 + 1 spaces. Every row must have at most as many values as there are
// fields, since widths is sized from the fields.
void PrintTable(std::ostream& out, const std::string& title, const db::Recordset& rs) {
    std::vector<size_t> widths;
    std::vector<std::vector<std::string>> cells;
    for (const auto& f : rs.Fields())
        widths.push_back(f.name.size());
    for (const auto& row : rs.Rows()) {
        std::vector<std::string> line;
        for (size_t i = 0; i < row.size(); ++i) {
            std::string text = row[i].IsNull() ? "NULL" : CStr(row[i]);
            widths[i] = std::max(widths[i], DisplayWidth(text));
            line.push_back(std::move(text));
        }
        cells.push_back(std::move(line));
    }
    out << "\n" << title << "\n";
    // Each column's rule has w + 2 dashes, for the space on either side of the cell.
    auto rule = [&] {
        for (size_t w : widths)
            out << "+" << std::string(w + 2, '-');
        out << "+\n";
    };
    rule();
    for (size_t i = 0; i < widths.size(); ++i) {
        out << "| " << rs.Fields()[i].name << std::string(widths[i] - rs.Fields()[i].name.size() + 1, ' ');
    }
    out << "|\n";
    rule();
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); ++i) {
            // Every type other than String and Date is right-aligned, and text and dates are
            // left-aligned.
            bool numeric = rs.Fields()[i].type != VarType::String && rs.Fields()[i].type != VarType::Date;
            std::string pad(widths[i] - DisplayWidth(line[i]), ' ');
            out << "| " << (numeric ? pad + line[i] : line[i] + pad) << " ";
        }
        out << "|\n";
    }
    rule();
}

namespace {

// One step of the flow: the call, what it returned, or the error it raised.
class Flow {
public:
    // Holds the output stream and the connection string for every call. ok_ starts true, and only
    // Expect and Fail clear it.
    Flow(std::ostream& out, std::string dsn) : out_(out), dsn_(std::move(dsn)) {}

    // The connection string is always the first argument, put in front of those given. Object
    // results such as recordsets are returned but not printed, and null or empty results print
    // "nothing". Errors from CreateObject or the call itself propagate to the caller.
    Variant Call(const std::string& title, const std::string& className, const std::string& method, host::Args args) {
        out_ << "\n> " << title << "\n  " << className << "." << method << "\n";
        args.insert(args.begin(), Variant(dsn_));
        auto object = host::CreateObject(className);
        Variant result = object->Call(method, args);
        if (!result.IsObject())
            out_ << "  returned " << (result.IsNull() || result.IsEmpty() ? "nothing" : CStr(result)) << "\n";
        return result;
    }

    // Runs a step that must be refused. Any ComError counts as the refusal and its number, source
    // and description are printed. Success clears ok_, and exceptions other than ComError
    // propagate.
    void Expect(const std::string& title, const std::string& className, const std::string& method, host::Args args) {
        try {
            Call(title, className, method, std::move(args));
            out_ << "  unexpectedly accepted\n";
            ok_ = false;
        } catch (const ComError& e) {
            out_ << "  refused, as it must be: " << FormatErrorNumber(e.Number()) << " " << e.Source() << "\n  \""
                 << e.Description() << "\"\n";
        }
    }

    // Every SQL statement, inserts and updates included, goes through an ExeSQL call. The result
    // is the returned recordset, or null when the call returns none.
    db::RecordsetPtr Query(const std::string& sql) {
        host::Args args{Variant(dsn_), Variant(sql)};
        return host::CreateObject("Quenda.NewBillInfo")->Call("ExeSQL", args).As<db::Recordset>();
    }

    void Show(const std::string& title, const std::string& sql) {
        if (auto rs = Query(sql))
            PrintTable(out_, title, *rs);
    }

    // Reads the first column of the first row as Currency. No recordset, no row or a NULL value
    // all give zero. It also reads counts and ids: a count of 4 comes back with scaled 40000, and
    // callers turn ids back into integers through CLng.
    Currency Sum(const std::string& sql) {
        auto rs = Query(sql);
        if (!rs || rs->IsEOF() || rs->Value(0).IsNull())
            return Currency{};
        return CCur(rs->Value(0));
    }

    bool Ok() const { return ok_; }

    void Fail() { ok_ = false; }

private:
    std::ostream& out_;
    std::string dsn_;
    bool ok_ = true;
};

// The named columns of a recordset, for a table that fits a terminal. A list inquiry returns the table's own
// columns first and its computed ones after them, so where a name occurs twice the later field is the one shown.
db::RecordsetPtr Columns(db::Recordset& rs, std::initializer_list<const char*> names) {
    // Matches names without regard to case, searching from the last field, so a repeated name
    // resolves to its later occurrence. A name not found gives -1.
    auto lastIndex = [&](const char* name) {
        for (int i = rs.FieldCount() - 1; i >= 0; --i)
            if (EqualsNoCase(rs.FieldAt(i).name, name))
                return i;
        return -1;
    };
    auto picked = std::make_shared<db::Recordset>();
    for (const char* name : names) {
        int index = lastIndex(name);
        // A requested name the source lacks becomes a String column whose cells are all NULL.
        picked->AppendField(name, index < 0 ? VarType::String : rs.FieldAt(index).type);
    }
    picked->Open();
    // MoveFirst is reached only when the source has records. Afterwards the source is left at EOF.
    if (rs.RecordCount() > 0) {
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
            picked->AddNew();
            for (const char* name : names) {
                int index = lastIndex(name);
                picked->SetValue(name, index < 0 ? Variant::Null() : rs.Value(index));
            }
            picked->Update();
        }
    }
    return picked;
}

// Builds a dictionary from literal pairs, calling Let for each key in order.
DictionaryPtr Bag(std::initializer_list<std::pair<const char*, Variant>> entries) {
    auto d = NewDictionary();
    for (const auto& [k, v] : entries)
        d->Let(k, v);
    return d;
}

VectorPtr List(std::initializer_list<DictionaryPtr> items) {
    auto v = NewVector();
    for (const auto& i : items)
        v->Add(Variant(i));
    return v;
}

// Fixed customer 101 and currency 1, with every amount field set to the same amount. sourceBill
// only chooses the explanation text; the link to a bill is made by Settlement.
DictionaryPtr Receipt(const char* number, const char* date, double amount, int32_t sourceBill) {
    return Bag({{"FBillID", 0},
                {"FRP", 1},
                {"FPre", 0},
                {"FNumber", number},
                {"FDate", date},
                {"FCustomer", 101},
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
                {"FPreparer", 1},
                {"FExplanation", sourceBill > 0 ? "settles QTYS-0001" : "closed period"}});
}

// One settlement row pointing at the bill sourceBill, with a fixed source class and bill number.
// InvoiceFlow overwrites both to point at an invoice.
DictionaryPtr Settlement(double amount, int32_t sourceBill) {
    return Bag({{"FReceiveCyID", 1},
                {"FSettleCyID", 1},
                {"FSettleAmount", amount},
                {"FSettleAmountFor", amount},
                {"FReceiveAmount", amount},
                {"FReceiveAmountFor", amount},
                {"FClassID_SRC", 1000021},
                {"FID_SRC", sourceBill},
                {"FBillNo_SRC", "QTYS-0001"}});
}

// A receipt saved the way the suite's multi-bill framework saves it: BeforeSave, the framework's own writing
// of the bill's rows, then AfterSave, all in one transaction. The structures hold the head page and one
// settlement row, cells keyed as the framework keys them.
void SaveReceiptThroughFramework(const std::string& dsn, int32_t billId, int32_t order, int32_t line, double amount) {
    auto tableInfo = NewDictionary();
    auto map = NewDictionary();
    tableInfo->Let("Map", map);
    int tab = 0;
    // On a key's first use this registers a Def entry in tableInfo with the next tab index and
    // records it in Map. It then stores the value under "_", the four-digit index, "_" and the
    // column name, wrapped as {"FFLD": value}. On page 3 a trailing '3' is dropped from the column
    // but kept in the map key. Example: the ten head keys take indices 1–10, so "FEntryID3"
    // becomes "_0011_FEntryID", and "FAmountFor_Entry" becomes "_0013_FAmountFor_Entry".
    auto cell = [&](Dictionary& bag, const std::string& key, int page, Variant value) {
        const std::string column = page == 3 && key.back() == '3' ? key.substr(0, key.size() - 1) : key;
        if (!map->Exists(key)) {
            tableInfo->Let("Def" + std::to_string(++tab), Bag({{"FKey", column}, {"FTabIndex", tab}, {"FPage", page}}));
            map->Let(key, "Def" + std::to_string(tab));
        }
        const auto def = tableInfo->Get(CStr(map->Get(key))).As<Dictionary>();
        char index[8];
        std::snprintf(index, sizeof index, "%04d", CLng(def->Get("FTabIndex")));
        bag.Let("_" + std::string(index) + "_" + column, Bag({{"FFLD", std::move(value)}}));
    };
    auto head = NewDictionary();
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, Variant>>{{"FBillID", ""},
                                                                                           {"FPre", 0},
                                                                                           {"FAmountFor", amount},
                                                                                           {"FAmount", amount},
                                                                                           {"FDate", "2026-12-20"},
                                                                                           {"FFincDate", "2026-12-20"},
                                                                                           {"FNumber", "SKD-0004"},
                                                                                           {"FCustomer", 101},
                                                                                           {"FCurrencyID", 1},
                                                                                           {"FExchangerate", 1}})
        cell(*head, key, 1, value);
    auto row = NewDictionary();
    cell(*row, "FEntryID3", 3, 0);
    cell(*row, "FIndex3", 3, 1);
    cell(*row, "FAmountFor_Entry", 3, amount);
    // Three page descriptors: page 1 has entry type 0, and pages 2 and 3 have 1.
    auto pages = NewVector();
    for (int page = 1; page <= 3; ++page)
        pages->Add(Variant(Bag({{"FEntryType", page == 1 ? 0 : 1}})));
    auto data = Bag({{"FID", billId}, {"New", true}, {"Page1", head}, {"Page3", List({row})}});
    auto classType = Bag({{"FID", 1000005}});
    // Both hooks get the same six arguments, built anew for each call; the fifth is left empty.
    auto args = [&] {
        return host::Args{Variant(dsn),  Variant(classType), Variant(tableInfo),
                          Variant(data), Variant(),          Variant(pages)};
    };

    // BeforeSave, the direct inserts and AfterSave all run inside this scope. If the scope does
    // not complete, a ComError is thrown, which ends RunDemo.
    host::TransactionScope scope;
    auto hooks = scope.CreateInstance("Quenda.NewBillUpdate");
    auto before = args();
    hooks->Call("BeforeSave", before);
    CParse parser;
    parser.ParseString(dsn);
    db::Connection framework;
    framework.Open(parser.ConStr());
    // The amount is formatted once and spliced into the SQL text for both amount columns of each
    // row.
    const std::string a = FormatDouble(amount);
    framework.Execute("insert into t_RP_NewReceiveBill (FBillID,FClassTypeID,FRP,FPre,FCustomer,FCurrencyID,"
                      "FExchangeRate,FSubSystemID,FDate,FFincDate,FNumber,FAmount,FAmountFor) values (" +
                      std::to_string(billId) + ",1000005,1,0,101,1,1,0,'2026-12-20','2026-12-20','SKD-0004'," + a +
                      "," + a + ")");
    // The entry row ties the receipt to the order's internal id and line, which RunDemo passes as
    // 1 and 1. That line's received total is what the demo then checks.
    framework.Execute("insert into t_rp_ARBillOfSH (FBillID,FIndex,FOrderInterID,FOrderEntryID,FClassID_SRC,"
                      "FSettleAmountFor,FSettleAmount,FDiscountFor,FDiscount,FAmountFor_Entry,FAmount_Entry) values (" +
                      std::to_string(billId) + ",1," + std::to_string(order) + "," + std::to_string(line) + ",0," + a +
                      "," + a + ",0,0," + a + "," + a + ")");
    framework.Close();
    auto after = args();
    hooks->Call("AfterSave", after);
    if (!scope.Complete())
        throw ComError(err::kFail, "demo", "the receipt's transaction did not commit");
}

// A sales invoice to C002 of 11,700.00 (10,000.00 and 17% tax) due in two instalments, numbered from the
// inventory module's series, audited, and settled by a receipt the approval workflow audits and verifies.
bool InvoiceFlow(Flow& flow) {
    auto head = Bag({{"FRP", 1},
                     {"FType", 1},
                     {"FNumber", ""},
                     {"FDate", "2026-12-22"},
                     {"FCustomer", 102},
                     {"FCurrencyID", 1},
                     {"FExchangeRate", 1.0},
                     {"FAmountIncludeTax", 11700.0},
                     {"FAmountIncludeTaxFor", 11700.0},
                     {"FExplanation", "bearings"},
                     {"FPreparer", 1}});
    auto line = Bag({{"FProductID", 502},
                     {"FUnitID", 0},
                     {"FQuantity", 100},
                     {"FPriceFor", 117.0},
                     {"FTaxRate", 0.17},
                     {"FAmountFor", 10000.0},
                     {"FAmount", 10000.0},
                     {"FTaxFor", 1700.0},
                     {"FTax", 1700.0},
                     {"FAmountIncludeTaxFor", 11700.0},
                     {"FAmountIncludeTax", 11700.0}});
    auto plan = List({Bag({{"FDate", "2026-12-31"},
                           {"FAmount", 7000.0},
                           {"FAmountFor", 7000.0},
                           {"FRemainAmount", 7000.0},
                           {"FRemainAmountFor", 7000.0}}),
                      Bag({{"FDate", "2027-01-31"},
                           {"FAmount", 4700.0},
                           {"FAmountFor", 4700.0},
                           {"FRemainAmount", 4700.0},
                           {"FRemainAmountFor", 4700.0}})});
    // Save returns the new invoice's id, which every later step and query of this flow uses.
    const int32_t invoice = CLng(flow.Call("Sales invoice to C002 of 11,700.00 in two instalments", "Quenda.RPInvoice",
                                           "Save", {Variant(head), Variant(List({line})), Variant(plan), Variant()}));
    const std::string id = std::to_string(invoice);
    flow.Call("Audit the invoice", "Quenda.RPAudit", "CheckBill",
              {Variant(1000000), Variant(invoice), Variant(1), Variant(true)});
    auto receipt = Receipt("SKD-0010", "2026-12-28", 11700, invoice);
    receipt->Let("FCustomer", 102);
    receipt->Let("FExplanation", "settles the invoice");
    auto settle = Settlement(11700, invoice);
    settle->Let("FClassID_SRC", 1000000);
    // The settlement names the invoice by its bill number, read from the first row of ICSale for
    // that id.
    settle->Let("FBillNo_SRC", flow.Query("select FBillNo from ICSale where FInterID=" + id)->Value(0));
    const int32_t receiptId =
            CLng(flow.Call("Receipt SKD-0010 of 11700 settling the invoice", "Quenda.NewBillUpdate", "SaveReceiveBill",
                           {Variant(receipt), Variant(), Variant(List({settle}))}));
    flow.Call("Approval passed: audit SKD-0010, post it and verify it against the invoice", "Quenda.RPAudit",
              "AfterMultiCheck",
              {Variant(1000005), Variant(receiptId), Variant(1), Variant(0),
               Variant(Bag({{"FMode", 1}, {"OverBusinessLevel", true}}))});
    // A subquery text picking the invoice's contact ledger row, reused by the plan queries below.
    const std::string contact = "(select FID from t_RP_Contact where FType=3 and FInvoiceID=" + id + ")";
    flow.Show("The invoice in the contact ledger (t_RP_Contact)",
              "select FID, FType, FNumber, FCustomer, FAmount, FRemainAmount, FStatus from t_RP_Contact "
              "where FType=3 and FInvoiceID=" +
                      id);
    flow.Show("Instalment plan of the invoice (t_rp_plan_ar)",
              "select FEntryID, FDate, FAmount, FRemainAmount from t_rp_plan_ar where FOrgID=" + contact +
                      " order by FEntryID");
    const Currency planned = flow.Sum("select sum(FAmount) from t_rp_plan_ar where FOrgID=" + contact);
    const Currency open = flow.Sum("select sum(FRemainAmount) from t_rp_plan_ar where FOrgID=" + contact);
    const Currency remain = flow.Sum("select FRemainAmount from t_RP_Contact where FID=" + contact);
    // Currency scaled values carry four decimal places, so 11,700.00 is 117000000. The invoice
    // counts as settled only when its plan totals exactly that and nothing stays open in either
    // the plan or the ledger.
    const bool settled = planned.scaled == 11700 * 10000LL && open.scaled == 0 && remain.scaled == 0;
    std::cout << "\nCheck: the invoice's instalments " << FormatCurrency(planned) << ", open after the receipt "
              << FormatCurrency(open) << ", open on the invoice " << FormatCurrency(remain)
              << (settled ? "  -- the receipt settled the invoice\n" : "  -- MISMATCH\n");
    return settled;
}

// A receipt the cashier module recorded for C002 (its own row of the bill table, as the cashier writes it) is
// sent to this module, where it waits; the user confirms it as a receipt, and it enters the contact ledger.
bool CashierFlow(Flow& flow) {
    // Takes the next free bill id as one more than the largest, or 1 on an empty table. The value
    // arrives through Sum as Currency and goes back to an integer through CLng.
    const int32_t id = CLng(Variant(flow.Sum("select coalesce(max(FBillID),0)+1 from t_RP_NewReceiveBill")));
    const std::string bill = std::to_string(id);
    // Writes the cashier's row directly with SQL, as the cashier module would, before this
    // module's SendBill and ConfirmBill act on it.
    flow.Query("insert into t_RP_NewReceiveBill (FBillID,FNumber,FRP,FRP_cn,FCnSource,FSubSystemID,FDate,"
               "FTransDate_CN,FCustomer,FItemClassID,FCurrencyID,FExchangerate,FAmount_CN,FAmountFor_CN,"
               "FSettleDiscount,FSettleDiscountFor) values (" +
               bill + ",'XJ-0001',1,0,0,1,'2026-12-29','2026-12-29',102,1,1,1,2500,2500,0,0)");
    flow.Call("The cashier sends its receipt XJ-0001 of 2500 from C002", "Quenda.CnBillUpdate", "SendBill",
              {Variant(id)});
    flow.Show("XJ-0001 after the send: waiting for confirmation (FConfirm 0)",
              "select FBillID, FNumber, FCnSend, FConfirm from t_RP_NewReceiveBill where FBillID=" + bill);
    flow.Call("Confirm XJ-0001 as a receipt", "Quenda.CnBillUpdate", "ConfirmBill",
              {Variant(id), Variant(Bag({{"FPayType", 1}, {"ARP", true}}))});
    flow.Show("The cashier's receipt XJ-0001 (t_RP_NewReceiveBill)",
              "select FBillID, FNumber, FClassTypeID, FRP, FCnSend, FConfirm, FAmount, FYear, FPeriod "
              "from t_RP_NewReceiveBill where FBillID=" +
                      bill);
    flow.Show("XJ-0001 in the contact ledger (t_RP_Contact)",
              "select FID, FType, FNumber, FCustomer, FAmount, FRemainAmount, FStatus from t_RP_Contact "
              "where FType=5 and FBillID=" +
                      bill);
    // FConfirm * FCnSend is 1 only when both flags are 1, which Sum reports as scaled 10000. The
    // ledger must also hold exactly 2500 for this bill.
    const bool confirmed =
            flow.Sum("select FConfirm*FCnSend from t_RP_NewReceiveBill where FBillID=" + bill).scaled == 10000 &&
            flow.Sum("select sum(FAmount) from t_RP_Contact where FType=5 and FBillID=" + bill).scaled ==
                    2500 * 10000LL;
    std::cout << "\nCheck: XJ-0001 sent and confirmed, 2500 open in the contact ledger"
              << (confirmed ? "  -- the cashier's receipt is a receipt bill here\n" : "  -- MISMATCH\n");
    return confirmed;
}
} // namespace

// A non-empty serverDsn rebuilds that server database and uses the string as given. Otherwise an
// embedded file is made in dir, or in a temporary folder named after the process id. In both cases
// the initialiser's report is printed before the flow starts.
int RunDemo(const std::string& dir, const std::string& serverDsn) {
    std::string dsn;
    if (!serverDsn.empty()) {
        // The same flow on a server database, made afresh from the same schema and data.
        std::cout << "Quenda demo: a receivables flow through the public classes, on a fresh server database\n\n";
        std::cout << InitServerDatabase(serverDsn, true);
        dsn = serverDsn;
    } else {
        std::filesystem::path folder =
                dir.empty() ? std::filesystem::temp_directory_path() / ("quenda-demo-" + std::to_string(getpid()))
                            : std::filesystem::path(dir);
        std::filesystem::create_directories(folder);
        std::string file = (folder / "demo.db").string();
        std::cout << "Quenda demo: a receivables flow through the public classes, on a fresh embedded database\n"
                  << "  " << file << "\n\n";
        std::cout << schema::InitDatabase(file, true);
        dsn = BuildDsn(file, "en", 1, "administrator", "ar");
    }
    Flow flow(std::cout, dsn);
    const std::string contactOf = "select FID from t_RP_Contact where ";

    // An other receivable bill of 10,000.00 for customer C001, due in two instalments.
    auto bill = Bag({{"FBillID", 0},
                     {"FRP", 1},
                     {"FDate", "2026-12-05"},
                     {"FNumber", "QTYS-0001"},
                     {"FCustomer", 101},
                     {"FCurrencyID", 1},
                     {"FExchangeRate", 1.0},
                     {"FAmount", 10000.0},
                     {"FAmountFor", 10000.0},
                     {"FExplanation", "installation services"},
                     {"FPreparer", 1}});
    auto plan = List({Bag({{"FDate", "2026-12-20"},
                           {"FAmount", 6000.0},
                           {"FAmountFor", 6000.0},
                           {"FRemainAmount", 6000.0},
                           {"FRemainAmountFor", 6000.0}}),
                      Bag({{"FDate", "2027-01-20"},
                           {"FAmount", 4000.0},
                           {"FAmountFor", 4000.0},
                           {"FRemainAmount", 4000.0},
                           {"FRemainAmountFor", 4000.0}})});
    int32_t billId =
            CLng(flow.Call("Other receivable bill QTYS-0001, 10,000.00 in two instalments", "Quenda.NewBillUpdate",
                           "SaveRPBill", {Variant(bill), Variant(plan), Variant(NewDictionary())}));
    // The bill's contact ledger row, found by type 1 and the bill's id. The instalment plan rows
    // are linked to it by FOrgID.
    int32_t billContact = CLng(flow.Query(contactOf + "FType=1 and FRPBillID=" + std::to_string(billId))->Value(0));

    flow.Call("Audit QTYS-0001: it posts into the period balances", "Quenda.RPAudit", "CheckBill",
              {Variant(1000021), Variant(billId), Variant(1), Variant(true)});

    // Two receipts against it, audited through the approval workflow's entry, which hands each audited receipt to
    // the suite's verification component: the open amounts of both ledger rows go down and the bill's
    // instalments are settled in due-date order.
    flow.Query("update t_RP_SystemProfile set FValue='1' where FKey='FARCheckAfterAudit'");
    // Saves one receipt with a single settlement row against billId, then passes it through the
    // approval workflow's entry. Returns the receipt's id, which the first call keeps for the
    // refused withdrawal below.
    auto receive = [&](const char* number, const char* date, double amount) {
        int32_t id =
                CLng(flow.Call(std::string("Receipt ") + number + " of " + FormatDouble(amount) + " settling QTYS-0001",
                               "Quenda.NewBillUpdate", "SaveReceiveBill",
                               {Variant(Receipt(number, date, amount, billId)), Variant(),
                                Variant(List({Settlement(amount, billId)}))}));
        flow.Call(std::string("Approval passed: audit ") + number + ", post it and verify it against QTYS-0001",
                  "Quenda.RPAudit", "AfterMultiCheck",
                  {Variant(1000005), Variant(id), Variant(1), Variant(0),
                   Variant(Bag({{"FMode", 1}, {"OverBusinessLevel", true}}))});
        return id;
    };
    int32_t first = receive("SKD-0001", "2026-12-12", 3000);
    receive("SKD-0002", "2026-12-18", 2000);
    // The balances right after the two receipts. Both the withdrawn audit and the rebuild must
    // bring them back to this value.
    Currency posted =
            flow.Sum("select sum(FEndBalance) from t_RP_ContactBal where FRP=1 and FYear=2026 and FPeriod=12");

    // One more bill, audited and un-audited: the balances go up and come back.
    auto extra = Bag({{"FBillID", 0},
                      {"FRP", 1},
                      {"FDate", "2026-12-20"},
                      {"FNumber", "QTYS-0002"},
                      {"FCustomer", 101},
                      {"FCurrencyID", 1},
                      {"FExchangeRate", 1.0},
                      {"FAmount", 1500.0},
                      {"FAmountFor", 1500.0},
                      {"FExplanation", "spare parts"},
                      {"FPreparer", 1}});
    int32_t extraId = CLng(flow.Call("Other receivable bill QTYS-0002 of 1,500.00", "Quenda.NewBillUpdate",
                                     "SaveRPBill", {Variant(extra)}));
    const std::string balanceSql =
            "select sum(FEndBalance) from t_RP_ContactBal where FRP=1 and FYear=2026 and FPeriod=12";
    flow.Call("Audit QTYS-0002", "Quenda.RPAudit", "CheckBill",
              {Variant(1000021), Variant(extraId), Variant(1), Variant(true)});
    Currency withExtra = flow.Sum(balanceSql);
    std::cout << "  balances of 2026/12: " << FormatCurrency(withExtra) << "\n";
    flow.Call("Withdraw the audit of QTYS-0002", "Quenda.RPAudit", "CheckBill",
              {Variant(1000021), Variant(extraId), Variant(1), Variant(true), Variant(true)});
    Currency afterUnaudit = flow.Sum(balanceSql);
    std::cout << "  balances of 2026/12: " << FormatCurrency(afterUnaudit) << " (back where they were)\n";
    // The difference is taken through CCur, so both sides use the same scaled units: 1,500.00 must
    // add exactly 15000000.
    if (!(afterUnaudit == posted) || withExtra.scaled != posted.scaled + CCur(Variant(1500.0)).scaled)
        flow.Fail();

    flow.Expect("Withdraw the audit of SKD-0001, which is verified", "Quenda.RPAudit", "CheckBill",
                {Variant(1000005), Variant(first), Variant(1), Variant(true), Variant(true)});

    // Rebuilds the balances from the ledger. The check below compares the rebuilt total with the
    // one produced by posting.
    flow.Call("Rebuild the receivable balances of 2026/12 from the ledger", "Quenda.NewBalUpdate", "ReCalBal",
              {Variant(true),
               Variant(Bag({{"StartYear", 2026}, {"StartPeriod", 12}, {"EndYear", 2026}, {"EndPeriod", 12}}))});

    flow.Expect("A receipt dated in the closed period 2026/11", "Quenda.NewBillUpdate", "SaveReceiveBill",
                {Variant(Receipt("SKD-0003", "2026-11-15", 500, 0))});

    flow.Show("Contact ledger (t_RP_Contact)",
              "select FID, FType, FNumber, FDate, FCustomer, FAmount, FRemainAmount, FStatus, FYear, FPeriod "
              "from t_RP_Contact order by FID");
    flow.Show("Instalment plan of QTYS-0001 (t_rp_plan_ar)",
              "select FEntryID, FDate, FAmount, FRemainAmount from t_rp_plan_ar where FOrgID=" +
                      std::to_string(billContact) + " order by FEntryID");
    flow.Show("Period balances (t_RP_ContactBal)",
              "select FYear, FPeriod, FCustomer, FCurrencyID, FBeginBalance, FDebit, FCredit, FEndBalance "
              "from t_RP_ContactBal where FRP=1 order by FYear, FPeriod, FCustomer");

    // Three things must agree. The bill's open amount must equal its open instalments. The ledger
    // net (types 1 and 3 added, all others subtracted, only rows whose FStatus has bit 1 set) must
    // equal the rebuilt balances, and posting must have produced the same balances.
    Currency open = flow.Sum("select sum(FRemainAmount) from t_RP_Contact where FType=1 and FRPBillID=" +
                             std::to_string(billId));
    Currency planned =
            flow.Sum("select sum(FRemainAmount) from t_rp_plan_ar where FOrgID=" + std::to_string(billContact));
    Currency ledger = flow.Sum(
            "select sum(case when FType in (1,3) then FAmount else -FAmount end) from t_RP_Contact where FRP=1 and "
            "(FStatus & 1)=1");
    Currency balance =
            flow.Sum("select sum(FEndBalance) from t_RP_ContactBal where FRP=1 and FYear=2026 and FPeriod=12");
    bool agree = open == planned && ledger == balance && posted == balance;
    std::cout << "\nCheck: open on QTYS-0001 " << FormatCurrency(open) << ", open instalments "
              << FormatCurrency(planned) << "; ledger net " << FormatCurrency(ledger) << ", balances after posting "
              << FormatCurrency(posted) << ", after rebuild " << FormatCurrency(balance)
              << (agree ? "  -- they agree\n" : "  -- MISMATCH\n");
    if (!agree)
        flow.Fail();

    // A receipt that settles line 1 of sales order SO-2026-001, saved through the multi-bill framework's hooks:
    // the order line's received total follows the receipt.
    const std::string orderLine = "select FInterID, FEntryID, FAllAmount, FReceiveAmountFor_Commit, "
                                  "FReceiveAmount_Commit from SEOrderEntry where FInterID=1 and FEntryID=1";
    flow.Show("Sales order SO-2026-001, line 1, before the receipt", orderLine);
    Currency receivedBefore =
            flow.Sum("select FReceiveAmountFor_Commit from SEOrderEntry where FInterID=1 and FEntryID=1");
    // The receipt's id is chosen before the save, because the framework's direct insert has to
    // supply FBillID itself.
    const int32_t receiptId = CLng(Variant(flow.Sum("select coalesce(max(FBillID),0)+1 from t_RP_NewReceiveBill")));
    std::cout << "\n> Receipt SKD-0004 of 5000 settling SO-2026-001 line 1, saved through the multi-bill hooks\n"
              << "  Quenda.NewBillUpdate.BeforeSave, the framework's writing, Quenda.NewBillUpdate.AfterSave\n";
    SaveReceiptThroughFramework(dsn, receiptId, 1, 1, 5000);
    flow.Show("Sales order SO-2026-001, line 1, after the receipt", orderLine);
    Currency receivedAfter =
            flow.Sum("select FReceiveAmountFor_Commit from SEOrderEntry where FInterID=1 and FEntryID=1");
    // The order line must rise by exactly 5000, that is 50000000 in scaled units.
    const bool followed = receivedAfter.scaled - receivedBefore.scaled == 5000 * 10000LL;
    std::cout << "\nCheck: the line's received total went from " << FormatCurrency(receivedBefore) << " to "
              << FormatCurrency(receivedAfter) << (followed ? "  -- it follows the receipt\n" : "  -- MISMATCH\n");
    if (!followed)
        flow.Fail();

    // QTYS-0002 is no longer audited: it can be deleted, and nothing of it stays. QTYS-0001 is audited: it stays.
    const std::string extraText = std::to_string(extraId);
    // Counts the extra bill's rows in four tables as one number. The check needs some rows before
    // the delete and none after.
    const std::string remains = "select (select count(*) from t_RP_ARPBill where FBillID=" + extraText +
                                ") + (select count(*) from t_rp_arpbillEntry where FBillID=" + extraText +
                                ") + (select count(*) from t_rp_plan_ar where FBillID=" + extraText +
                                ") + (select count(*) from t_RP_Contact where FType=1 and FRPBillID=" + extraText + ")";
    Currency rowsBefore = flow.Sum(remains);
    flow.Call("Delete QTYS-0002, whose audit was withdrawn", "Quenda.NewBillUpdate", "DeleteRPBill",
              {Variant(extraId), Variant(true)});
    Currency rowsAfter = flow.Sum(remains);
    const bool gone = rowsBefore.scaled > 0 && rowsAfter.scaled == 0;
    std::cout << "\nCheck: rows of QTYS-0002 in the bill, entry, instalment and contact tables: "
              << FormatCurrency(rowsBefore) << " before, " << FormatCurrency(rowsAfter) << " after"
              << (gone ? "  -- nothing of it remains\n" : "  -- MISMATCH\n");
    if (!gone)
        flow.Fail();
    flow.Expect("Delete QTYS-0001, which is audited", "Quenda.NewBillUpdate", "DeleteRPBill",
                {Variant(billId), Variant(true)});
    // A note received from C001 is audited, endorsed over to supplier S001 to pay it, and comes back: the
    // endorsement's payment bill is cancelled by a red bill verified against it, and the note is C001's again.
    flow.Call("Note YP-0001 of 8,000.00 received from C001, handed to the cashier's register", "Quenda.RPBillUpdate",
              "Save",
              {Variant(Bag({{"FBillID", 0},
                            {"FRP", 1},
                            {"FBillType", 3},
                            {"FBillNo", "YP-0001"},
                            {"FCurrencyID", 1},
                            {"FExchangeRate", 1.0},
                            {"FNowValueFor", 8000.0},
                            {"FNowValue", 8000.0},
                            {"FNowRate", ""},
                            {"FSignDate", "2026-12-21"},
                            {"FDueDate", "2027-03-21"},
                            {"FAnaItem", 101},
                            {"FItemClassID", 1},
                            {"FShowerName", "C001"},
                            {"FPreparer", 1}}))});
    // The note's id is read back by its bill number after Save.
    const int32_t note = CLng(Variant(flow.Sum("select FBillID from t_RP_Bill where FBillNo='YP-0001'")));
    flow.Call("Audit YP-0001: its receipt bill is made", "Quenda.RPAudit", "CheckBill",
              {Variant(1000027), Variant(note), Variant(1), Variant(true)});
    const std::string supplierOpen =
            "select coalesce(sum(FRemainAmount),0) from t_RP_Contact where FRP=0 and FCustomer=201";
    Currency supplierBefore = flow.Sum(supplierOpen);
    auto endorse = Bag({{"FBillID", note},
                        {"EditMode", "New"},
                        {"FDate", "2026-12-22"},
                        {"FCustomer", 201},
                        {"FCustomerName", "S001"},
                        {"FItemClassID", 8},
                        {"FAmount", 8000.0},
                        {"FExchangerate", 1.0},
                        {"FExchangeRate", 1.0},
                        {"FOperator", "*"},
                        {"FCurrencyID", 1},
                        {"FClassTypeID", 1000018},
                        {"FAccountID", 2202},
                        {"FAPDebt", 1},
                        {"UserID", 1}});
    flow.Call("Endorse YP-0001 to supplier S001: a payment bill pays S001", "Quenda.RPBillUpdate", "SaveBillInfo",
              {Variant(endorse), Variant(2), Variant(true)});
    const int32_t endorseRow = CLng(Variant(
            flow.Sum("select FDetailID from t_RP_Bill_Endorse where FActive=1 and FBillID=" + std::to_string(note))));
    // FRPBillID is not set when the endorse bag is built. It is read from that same dictionary
    // after SaveBillInfo has run with it.
    auto back = Bag({{"FBillID", note},
                     {"FBillNo", "YP-0001"},
                     {"FUnEndorseDate", "2026-12-24"},
                     {"FLinkBillType", 1},
                     {"FLinkBillID", endorse->Get("FRPBillID")},
                     {"linkFClassTypeID", 1000018},
                     {"FEndorseID", endorseRow},
                     {"FBenefit", 0},
                     {"FExpense", 0}});
    flow.Call("S001 returns YP-0001: the endorsement is taken back", "Quenda.RPBillUpdate", "SaveUnEndorseBill",
              {Variant(back), Variant(NewDictionary())});
    flow.Show("History of note YP-0001 (t_RP_Bill_Endorse: 1 endorsement, 2 un-endorsement)",
              "select e.FDetailID, e.FType, e.FDate, e.FCustomer, e.FAmount, e.FRPBillID, e.FEndorseID, e.FActive, "
              "b.FNumber, b.FBillType from t_RP_Bill_Endorse e left join t_RP_NewReceiveBill b on "
              "b.FBillID=e.FRPBillID where e.FBillID=" +
                      std::to_string(note) + " order by e.FDetailID");
    flow.Show("Note YP-0001 (status 9: endorsement returned)",
              "select FBillID, FBillNo, FAnaItem, FNowValue, FStatus from t_RP_Bill where FBillID=" +
                      std::to_string(note));
    Currency supplierAfter = flow.Sum(supplierOpen);
    // The note is back only when the supplier's open total is unchanged and the note's status is
    // 9, scaled 90000.
    const bool restored =
            supplierAfter == supplierBefore &&
            flow.Sum("select FStatus from t_RP_Bill where FBillID=" + std::to_string(note)).scaled == 9 * 10000LL;
    std::cout << "\nCheck: open with S001 " << FormatCurrency(supplierBefore) << " before the endorsement, "
              << FormatCurrency(supplierAfter) << " after its return"
              << (restored ? "  -- the note is back with C001\n" : "  -- MISMATCH\n");
    if (!restored)
        flow.Fail();
    // What the module's forms and the suite's cash forecast see of all this: the list of other receivable bills
    // and the forecast statement of the receivable side up to the end of March 2027, run as the forecast runs it.
    auto bills = flow.Call("The other receivable bills, as the bill list shows them", "Quenda.NewBillInfo", "GetRPBill",
                           {Variant(true)})
                         .As<db::Recordset>();
    if (bills) {
        // Columns picks a readable subset. "fremainamount" matches whatever case the source uses,
        // and where a name repeats, the later field is shown.
        PrintTable(std::cout, "Other receivable bills (NewBillInfo.GetRPBill)",
                   *Columns(*bills, {"FNumber", "FDate", "FCustomerName", "FAmount", "fremainamount", "FDetailCount",
                                     "FStatus"}));
    }
    auto periods = NewVector();
    periods->Add(Variant(Bag({{"FBeginDate", "2026-12-01"}, {"FEndDate", "2027-03-31"}})));
    auto formulas = NewVector();
    // Two formula rows, for bill types 3 and 4, each over the single period built above.
    for (int32_t line : {3, 4})
        formulas->Add(Variant(Bag({{"FBillType", line},
                                   {"FFormulaData", "'receivable' as FSide"},
                                   {"FCheckStatus", 2},
                                   {"FItemClassID", 0},
                                   {"FItemList", ""}})));
    std::cout << "\n> The cash forecast of the receivable side up to 2027-03-31\n"
              << "  Quenda.CForecastCashInfo.GetCashForecastInfo, then the statement it returns\n";
    host::Args forecastArgs{
            Variant(dsn),
            Variant(Bag({{"lCurrencyID", 0}, {"vctPeriod", Variant(periods)}, {"vctFormula", Variant(formulas)}}))};
    // The forecast call returns SQL text, which is then run like any other query. No recordset
    // from it counts as a failure.
    const std::string forecast =
            CStr(host::CreateObject("Quenda.CForecastCashInfo")->Call("GetCashForecastInfo", forecastArgs));
    if (auto rows = flow.Query(forecast)) {
        PrintTable(std::cout, "Cash forecast (CForecastCashInfo.GetCashForecastInfo)",
                   *Columns(*rows, {"FReceiveDate", "FBillName", "FBillNo", "FARPDepartment", "FForecastAmount"}));
    } else {
        flow.Fail();
    }
    // The invoice and cashier flows run last on the same database, and either one failing clears
    // the overall result.
    if (!InvoiceFlow(flow))
        flow.Fail();
    if (!CashierFlow(flow))
        flow.Fail();
    return flow.Ok() ? 0 : 1;
}

} // namespace quenda::service
