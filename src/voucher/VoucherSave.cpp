// BillUpdate.SaveByVoucher and DeleteVoucher: the ledger tells the module which documents a voucher was made
// from, and the module links them and marks each as having a voucher (its voucher id, group and status bit 2)
// so that it can no longer be changed nor be taken into a second voucher; deleting the voucher releases them.

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "frame/Messages.h"
#include "frame/OperationLog.h"
#include "host/Registry.h"
#include "ledger/Globals.h"
#include "voucher/BillUpdate.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

// Error sources of the two methods in this file.
constexpr const char* kSaveSource = "Quenda.BillUpdate.SaveByVoucher";
constexpr const char* kDeleteSource = "Quenda.BillUpdate.DeleteVoucher";
// Error number raised when a document already carries a voucher.
constexpr int32_t kInOtherVoucher = 5;

// Linear membership test; an empty list gives false.
bool OneOf(int32_t type, std::initializer_list<int32_t> types) {
    for (int32_t t : types)
        if (t == type)
            return true;
    return false;
}

// Builds an update that binds rows to the voucher and sets status bit 2. The where text is
// appended verbatim. For example, Mark("t_rp_arpbill","42","7","FBillID=9") gives " update
// t_rp_arpbill set FVoucherID=42,FGroupID=7,FStatus=FStatus|2 where FBillID=9".
std::string Mark(const char* table, const std::string& voucher, const std::string& group, const std::string& where) {
    return std::string(" update ") + table + " set FVoucherID=" + voucher + ",FGroupID=" + group +
           ",FStatus=FStatus|2 where " + where;
}

// Reverse of Mark: it zeroes the voucher and group and clears bit 2 with the AND 253.
std::string Unmark(const char* table, const std::string& where) {
    return std::string(" update ") + table + " set FVoucherID=0,FGroupID=0,FStatus=FStatus&253 where " + where;
}

// The voucher document type of a template item, from its list id; 0 when the list id names none.
int32_t TemplateType(db::Connection& cn, int32_t listID, int32_t billID) {
    // List ids of 100 and above fold onto the same keys as those below 100. Only keys 3 and 30
    // tell the two ranges apart. For example, listID 3 maps to 1, 103 to 5, 30 to 2 and 130 to 6.
    const int32_t key = listID >= 100 ? listID - 100 : listID;
    switch (key) {
    case 1:
        return 10;
    case 2:
        return 16;
    case 3:
        return listID < 100 ? 1 : 5;
    case 4:
        return 4;
    case 5:
        return 11;
    case 6:
        return 13;
    case 7:
        return 18;
    case 8:
        return 7;
    case 9:
        return 9;
    case 10:
        return 8;
    case 11: {
        auto rs = cn.Execute("Select FPre From t_rp_newreceivebill where fbillid=" + SqlNumber(billID));
        // The type depends on the receipt bill itself: FPre 0 gives 3, while any other FPre, or no
        // such bill, gives 10.
        return !rs->IsEOF() && LongOrZero(rs->Value("FPre")) == 0 ? 3 : 10;
    }
    case 13:
        return 15;
    case 14:
        return 19;
    case 15:
        return 21;
    case 16:
        return 22;
    case 17:
        return 20;
    case 18:
        return 30;
    case 19:
        return 31;
    case 20:
        return 3;
    case 30:
        return listID < 100 ? 2 : 6;
    // Keys 12 and 21 to 29, keys above 30 and all negative list ids give 0, which Run skips.
    default:
        return 0;
    }
}

// State for a single SaveByVoucher call. It holds the parsed arguments and the connection that
// Run, AddItem, Guard and AddReturnRows share. It is built and run once per call.
class VoucherSave {
public:
    VoucherSave(PublicClass& self, host::Args& args) : self_(self), args_(args) {}

    // Argument layout: 0 is the environment, 1 the voucher id, 2 the group id, 4 a vector of
    // dictionaries, 5 the side (true for receivable), 6 the optional template flag and 7 the
    // optional user. Argument 3 is not read.
    void Run() {
        // 1.
        self_.VoteAbort();
        self_.InitEnv(host::Arg(args_, 0));
        lang_ = self_.Parser().LanguageID();
        cn_ = self_.Data().Connection();
        // The voucher and group are turned into SQL text once and reused in every statement built
        // below.
        voucher_ = SqlNumber(LongOrZero(host::Arg(args_, 1)));
        group_ = SqlNumber(LongOrZero(host::Arg(args_, 2)));
        arp_ = CBool(host::Arg(args_, 5));
        // The size checks let a call with only six arguments run as a non-template save with user
        // 0.
        const bool templ = args_.size() > 6 && BoolOrFalse(host::Arg(args_, 6));
        user_ = args_.size() > 7 ? LongOrZero(host::Arg(args_, 7)) : 0;
        auto given = host::Arg(args_, 4).As<Vector>();
        if (!given)
            throw ComError(err::kMissingArgument, kSaveSource, " Missing Parameter:BillObj ");

        // 2. The items, as (type, id).
        std::vector<std::pair<int32_t, int32_t>> items;
        // Every element must be a dictionary. One bad element aborts the save before any link row
        // is deleted.
        for (const Variant& v : given->Items()) {
            auto item = v.As<Dictionary>();
            if (!item)
                throw ComError(err::kMissingArgument, kSaveSource, " Missing Parameter:BillObj ");
            // Template items give a list id and BillID, which TemplateType maps to a document
            // type. Other items carry FBillType directly.
            if (templ) {
                const int32_t id = LongOrZero(item->Get("BillID"));
                const int32_t type = TemplateType(*cn_, LongOrZero(item->Get("listID")), id);
                // A list the ledger's templates do not know: nothing of this module to link.
                if (type == 0)
                    continue;
                items.emplace_back(type, id);
            } else {
                items.emplace_back(LongOrZero(item->Get("FBillType")), LongOrZero(item->Get("FBillID")));
            }
        }

        // 3.
        cn_->Execute(" delete from t_RPVoucherAndBill where FVoucherID= " + voucher_);
        // 4.
        int32_t previousCheck = -1;
        // Set when any item is of type 3, 10 or 16, so that the cash-side bills can be told about
        // the voucher after the loop.
        bool cashBills = false;
        // Each item runs its own batch before the next item's guards query. A document listed
        // twice therefore fails on its second appearance. For example, type 4 id 9 twice: the
        // first batch sets FVoucherID, and the second Guard finds FVoucherID>0 and raises.
        for (auto [type, id] : items) {
            std::vector<std::string> batch{" Insert into  t_RPVoucherAndBill(FVoucherID,FBillType,FBillID) values(" +
                                           voucher_ + "," + SqlNumber(type) + "," + SqlNumber(id) + ")"};
            AddItem(type, id, templ, previousCheck, batch);
            cn_->Execute(JoinStatements(batch));
            cashBills = cashBills || OneOf(type, {3, 10, 16});
        }
        // 5.
        const char* side = arp_ ? "'ar'" : "'ap'";
        // The voucher and all its entries are tagged 'ar' or 'ap' according to the side.
        cn_->Execute(JoinStatements(
                {std::string(" update t_voucher set FInternalInd=") + side + "  where fvoucherid=" + voucher_,
                 std::string(" update t_voucherentry set finternalind=") + side + "  where fvoucherid=" + voucher_}));
        // 6.
        if (cashBills) {
            // The receipt bills of subsystem 1 now bound to this voucher are read completely
            // before any PayUpdate call is made.
            auto rs = cn_->Execute("Select FBillID From t_rp_newreceivebill Where FSubSystemID=1 and FVoucherID=" +
                                   voucher_);
            std::vector<int32_t> bills;
            for (; !rs->IsEOF(); rs->MoveNext())
                bills.push_back(LongOrZero(rs->Value("FBillID")));
            for (int32_t bill : bills) {
                auto bag = NewDictionary();
                bag->Let("FSourceID", bill);
                // The numeric voucher id from args[1] is passed here, not the SQL text held in
                // voucher_.
                bag->Let("FVoucherID", LongOrZero(host::Arg(args_, 1)));
                host::Args call{host::Arg(args_, 0), Variant(bag)};
                self_.NewInstance("CashBills.PayUpdate")->Call("SetVoucherInfoFromRP", call);
            }
        }
        // 7.
        cn_.reset();
        // Only the last kept item is checked. When it is of type 12, its bill is posted through
        // NewBalUpdate.Post with 7, the bill id, false and the side.
        if (!items.empty() && items.back().first == 12) {
            host::Args post{host::Arg(args_, 0), Variant(7), Variant(items.back().second), Variant(false),
                            Variant(arp_)};
            self_.NewInstance("Quenda.NewBalUpdate")->Call("Post", post);
        }
        // 8.
        self_.VoteCommit();
    }

private:
    // Raises kInOtherVoucher when the query returns any row. Each caller writes its query as a
    // select on the same row with FVoucherID>0.
    void Guard(const std::string& sql) {
        if (!cn_->Execute(sql)->IsEOF())
            RaiseError(kInOtherVoucher, kSaveSource, "单据已经被其他用户生成凭证!", lang_);
    }

    // Appends the statements for one item to batch; the caller executes the batch afterwards.
    // Guards and lookups, however, query the database at once. previousCheck carries the last
    // verification id across items so that adjacent items of one verification are handled once.
    void AddItem(int32_t type, int32_t id, bool templ, int32_t& previousCheck, std::vector<std::string>& batch) {
        const std::string n = SqlNumber(id);
        if (OneOf(type, {1, 2, 5, 6})) {
            // The side picks the table. The poster is set to user_, which is 0 when argument 7 was
            // not given.
            const char* table = arp_ ? "ICSale" : "ICPurchase";
            Guard(std::string(" select 1 from ") + table + " where FInterID=" + n + " and FVchInterID>0 ");
            batch.push_back(std::string(" update ") + table + " set FVchInterID=" + voucher_ +
                            ",FArApStatus=FArApStatus|2,FPosterId=" + SqlNumber(user_) + " where FInterID=" + n);
            batch.push_back(Mark("t_RP_Contact", voucher_, group_,
                                 "FInvoiceID=" + n + " and FType=" + (arp_ ? "3" : "4") + " and FZ8Import=0"));
        } else if (OneOf(type, {3, 10, 16, 12})) {
            // Type 12 skips the guard. Its receipt bill is marked and also given the translated
            // explanation text.
            if (type != 12)
                Guard(" select 1 from t_rp_newreceivebill where FBillID=" + n + " and FVoucherID>0 ");
            batch.push_back(Mark("t_rp_newreceivebill", voucher_, group_, "FBillID=" + n));
            if (type == 12)
                batch.push_back(" update t_rp_newreceivebill set FExplanation=" +
                                SqlText(TranslateMessage("坏帐收回", lang_)) + " where FBillID=" + n);
            batch.push_back(Mark("t_RP_Contact", voucher_, group_, "FBillID=" + n + " and FType in (5,6)"));
        } else if (type == 4) {
            Guard(" select 1 from t_rp_arpbill where FBillID=" + n + " and FVoucherID>0 ");
            batch.push_back(Mark("t_rp_arpbill", voucher_, group_, "FBillID=" + n));
            batch.push_back(Mark("t_rp_contact", voucher_, group_, "FRPBillID=" + n + " and FType in (1,2)"));
        } else if (OneOf(type, {7, 31})) {
            // Types 7 and 31 are rows of the endorsement detail. A missing row gives
            // kRecordDeleted, and one that already has a voucher raises kInOtherVoucher. FBillType
            // 1 marks a receipt bill, 2 marks an arp bill, and any other value marks only the
            // endorse row.
            auto rs = cn_->Execute("select FBillType,FRPBillID,FVoucherID from t_rp_bill_endorse where FDetailID=" + n);
            if (rs->IsEOF())
                throw ComError(err::kRecordDeleted, kSaveSource, "Original Record has been deleted ");
            if (LongOrZero(rs->Value("FVoucherID")) > 0)
                RaiseError(kInOtherVoucher, kSaveSource, "单据已经被其他用户生成凭证!", lang_);
            const std::string bill = SqlNumber(LongOrZero(rs->Value("FRPBillID")));
            const int32_t billType = LongOrZero(rs->Value("FBillType"));
            batch.push_back(" update t_rp_bill_endorse set FVoucherID=" + voucher_ + " where FDetailID=" + n);
            if (billType == 1) {
                batch.push_back(Mark("t_rp_newreceivebill", voucher_, group_, "FBillID=" + bill));
                batch.push_back(Mark("t_rp_contact", voucher_, group_,
                                     "FBillID=" + bill + " and FBillID>0 and FType in (5,6)"));
            } else if (billType == 2) {
                batch.push_back(Mark("t_rp_arpbill", voucher_, group_, "FBillID=" + bill));
                batch.push_back(Mark("t_rp_contact", voucher_, group_, "FRPBillID=" + bill + " and FType in (1,2)"));
            }
        } else if (OneOf(type, {8, 9})) {
            const char* table = type == 8 ? "t_rp_bill_Transfer" : "t_rp_bill_Discount";
            // Template items identify the transfer or discount by FBillID, and other items by
            // FDetailID.
            const std::string key = std::string(templ ? "FBillID" : "FDetailID") + "=" + n;
            Guard(std::string(" select 1 from ") + table + " where " + key + " and FVoucherID>0 ");
            batch.push_back(std::string(" update ") + table + " set FVoucherID=" + voucher_ + " where " + key);
            if (type == 8) {
                // The bill is found by a subquery, so it is resolved when the batch runs, after
                // the transfer row has taken the voucher.
                const std::string bill = "(select FRPBillID from t_rp_bill_Transfer where " + key + ")";
                batch.push_back(Mark("t_rp_arpbill", voucher_, group_, "FBillID in " + bill));
                batch.push_back(Mark("t_rp_contact", voucher_, group_,
                                     "FRPBillID in " + bill + " and FRPBillID>0 and FType in (1,2)"));
            }
        } else if (type == 15) {
            Guard(" select 1 from t_rp_bill_Settle where FBillID=" + n + " and FVoucherID>0 ");
            batch.push_back(" update t_rp_bill_Settle set FVoucherID=" + voucher_ + " where FBillID=" + n);
        } else if (OneOf(type, {11, 13})) {
            // Outside templates the id is an FInterID of the verification table and is turned into
            // its FID here. With no row, the check is 0.
            int32_t check = id;
            if (!templ) {
                auto rs = cn_->Execute("select FID from t_rp_newcheckinfo  where FInterID=" + n);
                check = rs->IsEOF() ? 0 : LongOrZero(rs->Value("FID"));
            }
            // Two items of one verification: it is guarded and marked once.
            if (check == previousCheck)
                return;
            // Only the immediately preceding verification is remembered. Checks 5,5,6 guard 5
            // once, but 5,6,5 guards 5 again on the third item, find it already bound by the first
            // batch, and raise.
            previousCheck = check;
            const std::string c = SqlNumber(check);
            Guard(" select 1 from t_rp_newcheckinfo where FID=" + c + " and FVoucherID>0 ");
            // Type 11 takes the contact rows of the verification whose bill type is 984 or 983.
            // Type 13 takes the FTransferID rows with their own FBillID.
            const std::string rowsSql =
                    type == 11
                            ? "select t1.FContactID as FRowID,t2.FBillID from t_rp_newcheckinfo t1 join t_rp_contact "
                              "t2 on t2.FID=t1.FContactID where t1.FID=" +
                                      c + " and t2.FBillType in (984,983)"
                            : "select t1.FTransferID as FRowID,t1.FBillID from t_rp_newcheckinfo t1 where t1.FID=" + c;
            // Both lists are built in step with each other. For example, rows (7,20) and (8,21)
            // give "7,8" and "20,21".
            std::string rowIds, billIds;
            for (auto rs = cn_->Execute(rowsSql); !rs->IsEOF(); rs->MoveNext()) {
                rowIds += (rowIds.empty() ? "" : ",") + SqlNumber(LongOrZero(rs->Value("FRowID")));
                billIds += (billIds.empty() ? "" : ",") + SqlNumber(LongOrZero(rs->Value("FBillID")));
            }
            // With no rows, only the verification itself is bound. This avoids an empty "in ()",
            // which SQL rejects.
            if (!rowIds.empty()) {
                batch.push_back(" update t_rp_contact set FVoucherID=" + voucher_ +
                                ",FStatus=FStatus|2 where FID in (" + rowIds + ")");
                batch.push_back(" update t_RP_NewReceiveBill set FVoucherID=" + voucher_ +
                                ",FStatus=FStatus|2 where FbillID in (" + billIds + ")");
            }
            batch.push_back(" update t_rp_newcheckinfo set FVoucherID=" + voucher_ + " where FID=" + c);
        } else if (type == 18 || type == 19) {
            // A verification that made bills: the bills it made (FZXID) and the receipt bills of its contact rows.
            Guard(" select 1 from t_rp_newcheckinfo where FID=" + n + " and FVoucherID>0 ");
            batch.push_back(" update t_rp_newcheckinfo set FVoucherID=" + voucher_ + " where FID=" + n);
            // FZXID>0 leaves out verifications that made no bill, so the subquery then matches
            // nothing.
            const std::string made = "(select FZXID from t_rp_newcheckinfo where FID=" + n + " and FZXID>0)";
            if (type == 18) {
                batch.push_back(Mark("t_rp_arpbill", voucher_, group_, "FBillID in " + made));
                batch.push_back(Mark("t_rp_contact", voucher_, group_,
                                     "FRPBillID in " + made + " and FRPBillID>0 and FType in (1,2)"));
            } else {
                batch.push_back(Mark("t_rp_NewReceiveBill", voucher_, group_, "FBillID in " + made));
                batch.push_back(Mark("t_rp_contact", voucher_, group_,
                                     "FBillID in " + made + " and FBillID>0 and FType in (5,6)"));
            }
            // The contact rows the verification touched. The receipt bills marked are those
            // sourced from these rows whose contact row is of type 5 or 6; for type 19 the row
            // must also have FPre=-1.
            const std::string rows = "(select FContactID from t_rp_newcheckinfo where FID=" + n + ")";
            const std::string matched = "select d.FBillID from t_rp_contact d where d.FType in (5,6) and d.FID in " +
                                        rows + (type == 19 ? " and d.FPre=-1" : "");
            batch.push_back(Mark("t_rp_newreceivebill", voucher_, group_,
                                 "FSourceID in " + rows + " and FBillID in (" + matched + ")"));
            batch.push_back(
                    Mark("t_rp_contact", voucher_, group_,
                         "FType in (5,6) and FID in " + rows + (type == 19 ? " and FPre=-1" : "") +
                                 " and FBillID in (select FBillID from t_rp_newreceivebill where FSourceID in " + rows +
                                 ")"));
        } else if (type == 20) {
            // Type 20 binds the returned rows of the verification named by id, then the
            // verification itself.
            Guard(" select 1 from t_rp_newcheckinfo where FID=" + n + " and FVoucherID>0 ");
            AddReturnRows(id, batch);
            batch.push_back(" update t_rp_newcheckinfo set FVoucherID=" + voucher_ + " where FID=" + n);
        } else if (type == 30) {
            // A note's return: the other bill it made and the verification of the note's receipt bill.
            Guard(" select 1 from t_rp_ArpBill where FSource=-1 And FSourceID=" + n + " and FVoucherID>0 ");
            // Only the first verification found, the one with the lowest FID, is bound along with
            // its returned rows.
            auto rs = cn_->Execute(
                    "select t3.FID from t_RP_Bill t1 join t_RP_NewReceiveBill t4 On t4.Fsource=1 And "
                    "t4.FsourceID=t1.FBillID join t_rp_contact t2 On t2.FBillID=t4.FBillID join t_rp_newcheckinfo t3 "
                    "on t3.FContactid=t2.Fid where t1.FBillID=" +
                    n + " order by t3.FID");
            if (!rs->IsEOF()) {
                const int32_t check = LongOrZero(rs->Value("FID"));
                AddReturnRows(check, batch);
                batch.push_back(" update t_rp_newcheckinfo set FVoucherID=" + voucher_ +
                                " where FID=" + SqlNumber(check));
            }
            batch.push_back(" update t_rp_ArpBill set FVoucherID=" + voucher_ +
                            ",FStatus=FStatus|2 where FSource=-1 and FSourceID=" + n);
            batch.push_back(" update t_rp_contact set FVoucherID=" + voucher_ +
                            ",FStatus=FStatus|2 where FType in (1,2) and frpbillid in (select FBillID from "
                            "t_rp_arpbill where FSource=-1 and FSourceID=" +
                            n + ")");
        } else if (type == 21 || type == 22) {
            // A transfer verification: the contact rows it moved and their receipt bills.
            if (id == previousCheck)
                return;
            // This shares previousCheck with types 11 and 13, so an id equal to the last
            // verification of those types is skipped as well.
            previousCheck = id;
            Guard(" select 1 from t_rp_newcheckinfo where FID=" + n + " and FVoucherID>0 ");
            // Only contact rows with FTransferID=0 and FTransfer 2 or 3 count as moved.
            const std::string moved = "(select FContactID from t_rp_newcheckinfo where FID=" + n +
                                      " and FTransferID=0 and FTransfer in(2,3))";
            batch.push_back(" update t_rp_contact set FVoucherID=" + voucher_ + ",FStatus=FStatus|2 where FID in " +
                            moved);
            batch.push_back(" update t_RP_NewReceiveBill set FVoucherID=" + voucher_ +
                            ",FStatus=FStatus|2 where FbillID in (select distinct FBillID from t_rp_contact where "
                            "FID in " +
                            moved + ")");
            batch.push_back(" update t_rp_newcheckinfo set FVoucherID=" + voucher_ + " where FID=" + n);
        }
        // 14, 17 and other types: the link row only.
    }

    // The rows of a verification that returned a receipt bill: its contact row and the returned bill.
    void AddReturnRows(int32_t check, std::vector<std::string>& batch) {
        // Each returned row gives two updates that set FVoucherID only and leave FStatus
        // unchanged. A verification with no FUnTreadID>0 rows adds nothing.
        auto rs = cn_->Execute(" select FContactID,FUnTreadID from t_rp_newcheckinfo   where FUnTreadID>0  and fid=" +
                               SqlNumber(check));
        for (; !rs->IsEOF(); rs->MoveNext()) {
            batch.push_back(" update t_rp_contact set FVoucherID=" + voucher_ +
                            " where FID=" + SqlNumber(LongOrZero(rs->Value("FContactID"))));
            batch.push_back(" update t_RP_NewReceiveBill set FVoucherID=" + voucher_ +
                            " where FbillID=" + SqlNumber(LongOrZero(rs->Value("FUnTreadID"))));
        }
    }

    // References to the caller's object and arguments; VoucherSave must not outlive the
    // SaveByVoucher call that builds it.
    PublicClass& self_;
    host::Args& args_;
    std::string lang_;
    db::ConnectionPtr cn_;
    std::string voucher_, group_;
    // Both defaults are overwritten by Run before AddItem reads them.
    bool arp_ = true;
    int32_t user_ = 0;
};

// Returns an empty Variant; every failure is reported by a throw.
Variant SaveByVoucher(PublicClass& self, host::Args& args) {
    VoucherSave(self, args).Run();
    return Variant();
}

// Releases every document linked to voucher args[1]. It reads the link rows, clears the bindings
// for each type, deletes the links, has the ledger delete the voucher in the RP subsystem, and
// writes a log entry. An id of 0 is refused.
Variant DeleteVoucher(PublicClass& self, host::Args& args) {
    // 1.
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const int32_t id = LongOrZero(host::Arg(args, 1));
    if (id == 0)
        throw ComError(err::kMissingArgument, kDeleteSource, " Missing Required Parameter :FVoucherID");
    const std::string lang = self.Parser().LanguageID();
    const std::string v = SqlNumber(id);
    auto cn = self.Data().Connection();

    // 2.
    std::vector<Variant> logValues{Variant(""), Variant(""), Variant(""), Variant("")};
    {
        // Group name, number, year and period for the log message. When the voucher row is absent
        // they stay as four empty strings.
        auto rs = cn->Execute("select g.FName,v.FNumber,v.FYear,v.FPeriod from t_voucher v left join t_vouchergroup g "
                              "on g.FGroupID=v.FGroupID where v.FVoucherID=" +
                              v);
        if (!rs->IsEOF())
            logValues = {Variant(TextOrEmpty(rs->Value("FName"))), Variant(TextOrEmpty(rs->Value("FNumber"))),
                         Variant(TextOrEmpty(rs->Value("FYear"))), Variant(TextOrEmpty(rs->Value("FPeriod")))};
    }
    // All links are read into memory before any updates or component calls run.
    std::vector<std::pair<int32_t, int32_t>> links;
    for (auto rs = cn->Execute(" select * from t_rpvoucherandbill where FVoucherID=" + v); !rs->IsEOF(); rs->MoveNext())
        links.emplace_back(LongOrZero(rs->Value("FBillType")), LongOrZero(rs->Value("FBillID")));

    // 3.
    const std::string where = "FVoucherID=" + v;
    std::vector<std::string> batch;
    // Calls a component member with the environment and the voucher id. A non-empty extra replaces
    // the id; for example, PayUpdate receives the bag in its place.
    auto call = [&](const char* component, const char* member, Variant extra = Variant()) {
        host::Args a{host::Arg(args, 0), Variant(id)};
        if (!extra.IsEmpty())
            a[1] = extra;
        self.NewInstance(component)->Call(member, a);
    };
    for (auto [type, bill] : links) {
        // These updates match by voucher, not by bill, and clear both ICSale and ICPurchase
        // whatever the side. Each further link of the same family repeats them.
        if (OneOf(type, {1, 2, 5, 6})) {
            batch.push_back(
                    " update ICSale set FVchInterID=0,FPosterID=0,FArApStatus=FArApStatus&253 where FVchInterID=" + v);
            batch.push_back(Unmark("t_rp_contact", where));
            batch.push_back(" update ICPurchase set FVchInterID=0,FArApStatus=FArApStatus&253 where FVchInterID=" + v);
        } else if (OneOf(type, {3, 10, 16})) {
            std::vector<int32_t> bills;
            for (auto rs = cn->Execute("select FBillID From t_rp_NewReceiveBill where FSubSystemID = 1 and " + where);
                 !rs->IsEOF(); rs->MoveNext())
                bills.push_back(LongOrZero(rs->Value("FBillID")));
            for (int32_t b : bills) {
                auto bag = NewDictionary();
                bag->Let("FSourceID", b);
                bag->Let("FVoucherID", id);
                bag->Let("DeleteVoucher", 1);
                call("CashBills.PayUpdate", "SetVoucherInfoFromRP", Variant(bag));
            }
            batch.push_back(Unmark("t_rp_newReceiveBill", where));
            batch.push_back(Unmark("t_rp_contact", where));
        } else if (type == 4) {
            // Only type 4 narrows the release to the linked bill as well as the voucher.
            batch.push_back(Unmark("t_rp_ARPBill", "FBillID=" + SqlNumber(bill) + " and " + where));
            batch.push_back(Unmark("t_rp_contact", where));
        } else if (OneOf(type, {7, 31})) {
            batch.push_back(" update t_rp_bill_endorse set FVoucherID=0 where " + where);
            batch.push_back(Unmark("t_rp_newreceivebill", where));
            batch.push_back(Unmark("t_rp_contact", where));
            batch.push_back(Unmark("t_rp_arpbill", where));
        } else if (type == 8) {
            batch.push_back(" update t_rp_bill_Transfer set FVoucherID=0 where " + where);
            batch.push_back(Unmark("t_rp_ARPBill", where));
            batch.push_back(Unmark("t_rp_contact", where));
        } else if (type == 9) {
            batch.push_back(" update t_rp_bill_Discount set FVoucherID=0 where " + where);
        } else if (type == 15) {
            batch.push_back(" update t_rp_bill_Settle set FVoucherID=0 where " + where);
        } else if (OneOf(type, {11, 13, 21, 22, 20})) {
            batch.push_back(" update t_rp_contact set FVoucherID=0,FStatus=FStatus&253 where " + where);
            batch.push_back(" update t_RP_NewReceiveBill set FVoucherID=0,FStatus=FStatus&253 where " + where);
            batch.push_back(" update t_rp_newcheckinfo set FVoucherID=0 where " + where);
        } else if (type == 18 || type == 19) {
            batch.push_back(" update t_rp_newcheckinfo set FVoucherID=0 where " + where);
            if (type == 18)
                batch.push_back(Unmark("t_rp_ARPBill", where));
            batch.push_back(Unmark("t_rp_newReceiveBill", where));
            batch.push_back(Unmark("t_rp_contact", where));
        } else if (type == 30) {
            batch.push_back(" update t_rp_ArpBill set FVoucherID=0,FStatus=FStatus&253 where " + where);
            batch.push_back(" update t_rp_contact set FVoucherID=0,FStatus=FStatus&253 where " + where);
            batch.push_back(" update t_rp_newreceivebill set FVoucherID=0,FStatus=FStatus&253 where " + where);
            batch.push_back(" update t_rp_newcheckinfo set FVoucherID=0 where " + where);
        } else if (type == 12) {
            // A bad-debt row with fCheckID above 0 is undone by UnDoBadBack, and any other by
            // UnDoBadBack_old. With no row, nothing is called.
            auto rs = cn->Execute("select * from t_rp_newbaddebt where " + where);
            if (!rs->IsEOF())
                call("DoubtfulDebt.BadUpdate",
                     LongOrZero(rs->Value("fCheckID")) > 0 ? "UnDoBadBack" : "UnDoBadBack_old");
        } else if (type == 14) {
            call("DoubtfulDebt.BadUpdate", "UnDoBadLoss");
        } else if (type == 17) {
            // Type 17 resets the FFinishBadPrepare profile value and deletes the rows this voucher
            // created.
            batch.push_back(" update t_rp_systemprofile set FValue='0' where  FKey='FFinishBadPrepare'");
            batch.push_back(" delete from t_rp_BadPrepare where Fvoucherid=" + v);
            batch.push_back(" delete from t_rp_BadCustInfo where Fvoucherid=" + v);
        }
    }
    // 4.
    const std::string text = JoinStatements(batch);
    // The batch runs only when it contains "update" in any case. An empty batch, such as links
    // only of types 12 and 14, is skipped.
    if (FoldAscii(text).find("update") != std::string::npos)
        cn->Execute(text);
    // The links go with the voucher: a link to a voucher that no longer exists would bind nothing.
    cn->Execute(" delete from t_RPVoucherAndBill where FVoucherID=" + v);
    // The connection is released before the ledger component and the log are called.
    cn.reset();
    // 5.-6.
    const bool rp = IsRPSubSystem(self.Parser());
    if (rp)
        call("LedgerVoucher.VoucherUpdate", "Delete");
    // The log code depends on the subsystem, and the message fills %1 to %4 from logValues in the
    // order name, number, year, period.
    WriteLogServer(CStr(host::Arg(args, 0)), rp ? "D00106" : "E00106",
                   FormatMessage("删除凭证：%1-%2 会计年度:%3 会计期间:%4 ", lang, logValues));
    // 7.
    self.VoteCommit();
    return Variant();
}

const MethodRegistration kSaveByVoucher("BillUpdate", "SaveByVoucher", &SaveByVoucher);
const MethodRegistration kDeleteVoucher("BillUpdate", "DeleteVoucher", &DeleteVoucher);

} // namespace
} // namespace quenda
