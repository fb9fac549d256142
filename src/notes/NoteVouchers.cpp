// RPBillInfo.GetVchTemplate and GetPreVchTemplate: the lines of the voucher that books a returned note back,
// for the suite's voucher generation to complete and post. The note account is cleared and the partner's
// receivable (payable) account charged again, every line in red (negative amounts).
//
// A return verification pairs the bill the note paid with its red bill, of the same amount: the paid bill's
// line and the red bill's line take opposite sides, so the two lines of each pair balance.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "db/Recordset.h"
#include "frame/Messages.h"
#include "frame/PublicClass.h"
#include "ledger/Globals.h"
#include "ledger/SysEnums.h"

#include <cstdlib>
#include <string>

namespace quenda {
namespace {

constexpr int32_t kReceiptContact = 5;
constexpr int32_t kPaymentContact = 6;

struct Accounts {
    int32_t receivableNote = 0;
    int32_t payableNote = 0;
    int32_t receivable = 0;
    int32_t payable = 0;
    int32_t receivableAdvance = 0;
    int32_t payableAdvance = 0;
};

Accounts ReadAccounts(const CDataSource& ds) {
    auto account = [&](const char* key) {
        return static_cast<int32_t>(ProfileNumber(GetSystemProfile(ds, key, "ARP", Variant("0"))));
    };
    Accounts a;
    a.receivableNote = account("FARNoteAcctID");
    a.payableNote = account("FAPNoteAcctID");
    a.receivable = account("FARAccountID");
    a.payable = account("FAPAccountID");
    a.receivableAdvance = account("FARPreAcctID");
    a.payableAdvance = account("FAPPreAcctID");
    return a;
}

// A red amount: the negative of the stored amount's magnitude.
Variant Red(const Variant& stored) {
    const Currency value = MoneyOrZero(stored);
    return Variant(Currency{-std::llabs(value.scaled)});
}

std::string TextOf(const Variant& value) {
    return IsBlank(value) ? std::string() : CStr(value);
}

class Template {
public:
    Template(PublicClass& self, bool arp)
        : self_(self), arp_(arp), accounts_(ReadAccounts(self.Data())), cn_(self.Data().UnCommittedConnection()),
          lines_(NewVector()) {}

    VectorPtr Lines() const { return lines_; }

    // The lines of one verification: the verification id itself, or a sub-select that yields it. With
    // noteNumber the first line names the note its paid bill came from.
    void AddVerification(const std::string& verification, bool noteNumber) {
        // A verification without a department, an employee or a partner item keeps its rows; only a note's
        // own receipt bill is looked up through a note (a bill of another kind has no receipt id).
        auto rs = cn_->Execute("select t1.FExplanation,t1.FCurrencyID,t1.FExchangeRate,t1.FCheckAmount,"
                               "t1.FCheckAmountFor,t1.FCustomer,t3.FName FCustomerName,"
                               "t3.Fnumber FCustomerNumber,t1.FItemClassID,t1.FDepartment,t1.FUnTreadID,"
                               "t4.Fnumber FDepartmentNumber,t1.FEmployee,t5.Fnumber FEmployeeNumber,t2.Ftype,"
                               "t2.FBillID,t2.FPre,  t6.FBillNo  from t_rp_newcheckinfo t1  "
                               " join t_rp_contact t2 on t1.Fcontactid=t2.Fid "
                               " left join t_item t3 on t1.FCustomer=t3.FitemID"
                               " left join t_item t4 on t1.FDepartment=t4.FitemID "
                               " left join t_item t5 on t1.FEmployee=t5.fitemid "
                               " left join t_rp_bill t6 on t2.FBillID=t6.FReceiveBillID and t6.FReceiveBillID>0 "
                               " where t1.FID=" +
                               verification + " order by t2.FID ");
        if (rs->IsEOF())
            return;

        // Whether the paid bill of each kind is an advance: the verification's own paid rows decide.
        int32_t advancePayment = 0, advanceReceipt = 0;
        bool paymentSeen = false, receiptSeen = false;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            if (LongOrZero(rs->Value("FUnTreadID")) != 0)
                continue;
            const int32_t type = LongOrZero(rs->Value("Ftype"));
            if (type == kPaymentContact && !paymentSeen) {
                advancePayment = LongOrZero(rs->Value("FPre"));
                paymentSeen = true;
            } else if (type == kReceiptContact && !receiptSeen) {
                advanceReceipt = LongOrZero(rs->Value("FPre"));
                receiptSeen = true;
            }
        }

        bool first = true;
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            const bool red = LongOrZero(rs->Value("FUnTreadID")) > 0;
            const bool payment = LongOrZero(rs->Value("Ftype")) == kPaymentContact;
            int32_t account = 0;
            if (red) {
                account = payment ? (advancePayment == 1 ? accounts_.payableAdvance : accounts_.payable)
                                  : (advanceReceipt == 1 ? accounts_.receivableAdvance : accounts_.receivable);
            } else {
                account = arp_ ? accounts_.receivableNote : accounts_.payableNote;
            }
            std::string text = TextOf(rs->Value("FExplanation"));
            if (noteNumber && first && !rs->Value("FBillNo").IsNull()) {
                if (!TrimText(text).empty())
                    text += ",";
                text += TranslateMessage("票据号为：", self_.Parser().LanguageID()) + TextOf(rs->Value("FBillNo"));
            }
            first = false;

            auto line = NewDictionary();
            line->Let("FExplanation", text);
            line->Let("FAccountID", account);
            line->Let("FCurrencyID", rs->Value("FCurrencyID"));
            line->Let("FExchangeRate", rs->Value("FExchangeRate"));
            line->Let("FDC", red ? (payment ? 1 : 0) : (payment ? 0 : 1));
            line->Let("FAmount", Red(rs->Value("FCheckAmount")));
            line->Let("FAmountFor", Red(rs->Value("FCheckAmountFor")));
            if (LongOrZero(rs->Value("FItemClassID")) != itemtype::kCustomer && account == accounts_.receivableNote) {
                // The note account of a bill an endorsement made names the note's drawer (or previous holder),
                // not the partner the note went to.
                EndorsedNoteHolder(*line, *rs);
            } else {
                RowPartner(*line, *rs);
            }
            line->Let("DepartmentID", rs->Value("FDepartment"));
            line->Let("DepartmentNumber", rs->Value("FDepartmentNumber"));
            line->Let("EmployeeID", rs->Value("FEmployee"));
            line->Let("EmployeeNumber", rs->Value("FEmployeeNumber"));
            lines_->Add(Variant(line));
        }
    }

    // The two lines of a returned opening note, from the other bill its return made, then the lines of a
    // verification of the payment bill an endorsement of the note made.
    void AddOpeningNote(int32_t noteId) {
        const std::string id = SqlNumber(noteId);
        auto rs = cn_->Execute("select t1.FExplanation,t1.FCurrencyID,t1.FExchangeRate,t1.FAmount,"
                               "t1.FAmountFor,t1.FCustomer,t3.FName FCustomerName,"
                               "t3.Fnumber FCustomerNumber,t1.FItemClassID,t1.FDepartment,"
                               "t4.Fnumber FDepartmentNumber,t1.FEmployee,t5.Fnumber FEmployeeNumber"
                               " from t_rp_ArpBill t1  "
                               " left join t_item t3 on t1.FCustomer=t3.FItemID"
                               " left join t_item t4 on t1.FDepartment=t4.FitemID "
                               " left join t_item t5 on t1.FEmployee=t5.fitemid "
                               " where t1.FSource=-1 And t1.FSourceID=" +
                               id);
        if (rs->IsEOF()) {
            RaiseError(err::kNoRecord, self_.SourceOf("GetPreVchTemplate"), "没有记录", self_.Parser().LanguageID());
        }
        const db::Recordset& bill = *rs;
        auto common = [&](int32_t account, bool debit) {
            auto line = NewDictionary();
            line->Let("FExplanation", TextOf(bill.Value("FExplanation")));
            line->Let("FAccountID", account);
            line->Let("FCurrencyID", bill.Value("FCurrencyID"));
            line->Let("FExchangeRate", bill.Value("FExchangeRate"));
            line->Let("FDC", debit ? 1 : 0);
            line->Let("FAmount", Red(bill.Value("FAmount")));
            line->Let("FAmountFor", Red(bill.Value("FAmountFor")));
            line->Let("FItemClassID", bill.Value("FItemClassID"));
            line->Let("CustomerID", bill.Value("FCustomer"));
            line->Let("CustomerNumber", bill.Value("FCustomerNumber"));
            line->Let("CustomerName", bill.Value("FCustomerName"));
            return line;
        };
        auto billPeople = [&](Dictionary& line) {
            line.Let("DepartmentID", bill.Value("FDepartment"));
            line.Let("DepartmentNumber", bill.Value("FDepartmentNumber"));
            line.Let("EmployeeID", bill.Value("FEmployee"));
            line.Let("EmployeeNumber", bill.Value("FEmployeeNumber"));
        };

        auto note = common(arp_ ? accounts_.receivableNote : accounts_.payableNote, arp_);
        const int32_t itemClass = LongOrZero(bill.Value("FItemClassID"));
        if (itemClass == itemtype::kCustomer || itemClass == itemtype::kSupplier) {
            // A customer or supplier still on file carries the bill's department and employee.
            auto partner = cn_->Execute(std::string("select t1.Fdepartment,t2.FNumber FDepartmentNumber,t1.Femployee,"
                                                    "t3.Fnumber EmployeeNumber  from ") +
                                        (itemClass == itemtype::kCustomer ? "t_Organization" : "t_Supplier") +
                                        " t1 Left Join t_department t2 On t1.Fdepartment=t2.FItemID "
                                        " Left Join t_Emp t3 On t1.Femployee=t3.FItemID where t1.FItemID=" +
                                        SqlNumber(LongOrZero(bill.Value("FCustomer"))));
            if (!partner->IsEOF())
                billPeople(*note);
        } else {
            note->Let("DepartmentID", int32_t{0});
            note->Let("DepartmentNumber", "*");
            note->Let("EmployeeID", int32_t{0});
            note->Let("EmployeeNumber", "*");
        }
        lines_->Add(Variant(note));
        auto account = common(arp_ ? accounts_.receivable : accounts_.payable, !arp_);
        billPeople(*account);
        lines_->Add(Variant(account));

        AddVerification("(select top 1 t3.FID from t_RP_Bill t1  "
                        " join t_RP_NewReceiveBill t4 On t4.Fsource=1 And t4.FsourceID=t1.FBillID"
                        " join t_rp_contact t2 On t2.FBillID=t4.FBillID"
                        " join t_rp_newcheckinfo t3 on t3.FContactid=t2.Fid"
                        " where t1.FBillID=" +
                                id + " order by t3.FID)",
                        true);
    }

private:
    void RowPartner(Dictionary& line, const db::Recordset& rs) {
        line.Let("FItemClassID", rs.Value("FItemClassID"));
        line.Let("CustomerID", rs.Value("FCustomer"));
        line.Let("CustomerNumber", rs.Value("FCustomerNumber"));
        line.Let("CustomerName", rs.Value("FCustomerName"));
    }

    void EndorsedNoteHolder(Dictionary& line, const db::Recordset& rs) {
        auto holder = cn_->Execute(
                " select (case when b.fshower>0 then b.fshower else b.fforehander end) FCustomer "
                "  from  t_rp_bill b, t_rp_bill_endorse c where b.fbillid=c.fbillid and c.fbilltype=1 and c.frpbillid=" +
                SqlNumber(LongOrZero(rs.Value("FBillID"))));
        // A bill no endorsement made has no note holder to name: the row's own partner stands.
        if (holder->IsEOF()) {
            RowPartner(line, rs);
            return;
        }
        auto item = cn_->Execute("select FItemClassID,FNumber,FName,FItemID from t_item where FitemID=" +
                                 SqlNumber(LongOrZero(holder->Value("FCustomer"))));
        if (item->IsEOF())
            return;
        line.Let("FItemClassID", item->Value("FItemClassID"));
        line.Let("CustomerID", item->Value("FItemID"));
        line.Let("CustomerNumber", item->Value("FNumber"));
        line.Let("CustomerName", item->Value("FName"));
    }

    PublicClass& self_;
    bool arp_;
    Accounts accounts_;
    db::ConnectionPtr cn_;
    VectorPtr lines_;
};

// The ids of the call, from the lower to the upper bound; a single id stands for itself.
template <typename Each>
void ForEachId(const Variant& ids, Each each) {
    if (auto list = ids.As<Vector>()) {
        for (int i = list->LowerBound(); i <= list->UpperBound(); ++i)
            each(LongOrZero(list->Item(i)));
    } else if (!IsBlank(ids)) {
        each(LongOrZero(ids));
    }
}

// GetVchTemplate (sDsn, arp, varCHeckID, vchTemplate) -> Vector of voucher lines, per return verification.
Variant GetVchTemplate(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    Template lines(self, arp);
    ForEachId(host::Arg(args, 2), [&](int32_t id) { lines.AddVerification(SqlNumber(id), false); });
    return Variant(lines.Lines());
}

// GetPreVchTemplate (sDsn, arp, varCHeckID, vchTemplate) -> Vector of voucher lines, per returned opening note.
Variant GetPreVchTemplate(PublicClass& self, host::Args& args) {
    self.VoteCommit();
    self.InitEnv(host::Arg(args, 0));
    const bool arp = BoolOrFalse(host::Arg(args, 1));
    Template lines(self, arp);
    ForEachId(host::Arg(args, 2), [&](int32_t id) { lines.AddOpeningNote(id); });
    return Variant(lines.Lines());
}

const MethodRegistration kGetVchTemplate("RPBillInfo", "GetVchTemplate", &GetVchTemplate);
const MethodRegistration kGetPreVchTemplate("RPBillInfo", "GetPreVchTemplate", &GetPreVchTemplate);

} // namespace
} // namespace quenda
