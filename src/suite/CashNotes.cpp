// Stand-in of the cashier's note register, the writing side. Update stores a note handed over by the module
// (mode 1 new, 2 changed) in cn_Bill and then sends it back to the module as the register does, with the
// caller tag "cn" and the register's Chinese keys, through RPBillUpdate.Save within the caller's
// transaction: that is how a note saved on the module's form reaches t_RP_Bill. The bag the caller handed
// over comes back with the register's id in "FID". The deals of a note reach the register as well: a discount
// (Update in mode 2 with a discount date), an endorsement (UpdateEndorse) and a settlement at maturity
// (SetArrive) move the register's note to its state (cn_Bill.FStatus 2, 1 and 3).
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "ledger/SysEnums.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

class BillUpdate : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<BillUpdate> kMethods{
                {"Update", &BillUpdate::Update},       {"UpdateEndorse", &BillUpdate::UpdateEndorse},
                {"SetArrive", &BillUpdate::SetArrive}, {"DeleteBill", &BillUpdate::DeleteBill},
                {"DeleteEndorse", &BillUpdate::Held},  {"DeleteDiscount", &BillUpdate::Held},
                {"UnArrive", &BillUpdate::Held}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    static std::string NameOf(db::Connection& cn, const char* sql, int32_t id) {
        auto rs = cn.Execute(sql, {Variant(id)});
        return rs->IsEOF() || rs->Value(0).IsNull() ? std::string() : CStr(rs->Value(0));
    }

    static constexpr int32_t kEndorsed = 1, kDiscounted = 2, kArrived = 3;

    // Moves a note of the register to a state; a note the register does not hold is refused.
    void SetState(db::Connection& cn, int32_t id, int32_t state, std::string_view member) {
        cn.Execute("update cn_Bill set FStatus=? where FID=?", {Variant(state), Variant(id)});
        if (CLng(cn.Execute("select count(*) from cn_Bill where FID=?", {Variant(id)})->Value(0)) == 0)
            throw ComError(err::kRecordDeleted, CreationName() + "." + std::string(member),
                           "The note is not registered");
    }

    // UpdateEndorse(sDsn, note by reference, user name).
    Variant UpdateEndorse(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        auto note = host::Arg(args, 1).As<Dictionary>();
        if (!note)
            throw ComError(err::kMissingArgument, CreationName() + ".UpdateEndorse", "The note is missing");
        db::Connection cn;
        cn.Open(props.ConStr());
        SetState(cn, LongOf(*note, "FBillID"), kEndorsed, "UpdateEndorse");
        return Variant(true);
    }

    // DeleteEndorse, DeleteDiscount and UnArrive(sDsn, register id, user name): the deal is cancelled and the
    // register holds the note again.
    Variant Held(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection cn;
        cn.Open(props.ConStr());
        SetState(cn, CLng(host::Arg(args, 1)), 0, "Held");
        return Variant(true);
    }

    // DeleteBill(sDsn, register id): the register deletes its note and then the module's, through a "cn" call
    // with the register's keys, as the register does.
    Variant DeleteBill(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection cn;
        cn.Open(props.ConStr());
        const int32_t id = CLng(host::Arg(args, 1));
        auto rs = cn.Execute("select FArAp,FBillTypeID,FNumber from cn_Bill where FID=?", {Variant(id)});
        if (rs->IsEOF())
            throw ComError(err::kRecordDeleted, CreationName() + ".DeleteBill", "The note is not registered");
        const bool receivable = CLng(rs->Value("FArAp")) != 2;
        auto cnNote = NewDictionary();
        cnNote->Let("FCaller", "cn");
        cnNote->Let("类型", CLng(rs->Value("FBillTypeID")) == cashtype::kNoteKind3 ? 1 : 0);
        cnNote->Let("汇票号码", CStr(rs->Value("FNumber")));
        cn.Execute("delete from cn_Bill where FID=?", {Variant(id)});
        host::Args del{host::Arg(args, 0), Variant(receivable), Variant(cnNote)};
        CreateInstance("Quenda.RPBillUpdate")->Call("Delete", del);
        return Variant(true);
    }

    // SetArrive(sDsn, register id, user name).
    Variant SetArrive(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        db::Connection cn;
        cn.Open(props.ConStr());
        SetState(cn, CLng(host::Arg(args, 1)), kArrived, "SetArrive");
        return Variant(true);
    }

    // Update(sDsn, mode, Props by reference).
    Variant Update(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        auto note = host::Arg(args, 2).As<Dictionary>();
        if (!note)
            throw ComError(err::kMissingArgument, CreationName() + ".Update", "The note is missing");
        const int32_t mode = CLng(host::Arg(args, 1));
        db::Connection cn;
        cn.Open(props.ConStr());
        if (mode == 2 && note->Exists("FDiscountDate")) {
            // A discount changes the register's note, not the note itself: nothing goes back to the module.
            SetState(cn, LongOf(*note, "FID"), kDiscounted, "Update");
            return Variant(LongOf(*note, "FID"));
        }
        const int32_t arAp = LongOf(*note, "FDC") == 2 ? 2 : 1;
        const Variant maturity =
                IsBlank(note->Get("FMaturityDate")) ? Variant::Null() : Variant(CDate(note->Get("FMaturityDate")));
        int32_t id = LongOf(*note, "FID");
        if (mode == 2 && id > 0) {
            cn.Execute("update cn_Bill set FBillTypeID=?, FNumber=?, FAmount=?, FMaturityDate=? where FID=?",
                       {Variant(LongOf(*note, "FBillTypeID")), Variant(TextOf(*note, "FNumber")),
                        Variant(CCur(NullToDefault(note->Get("FAmount"), Variant(0)))), maturity, Variant(id)});
        } else {
            cn.Execute("insert into cn_Bill(FArAp,FBillTypeID,FNumber,FAmount,FMaturityDate) values(?,?,?,?,?)",
                       {Variant(arAp), Variant(LongOf(*note, "FBillTypeID")), Variant(TextOf(*note, "FNumber")),
                        Variant(CCur(NullToDefault(note->Get("FAmount"), Variant(0)))), maturity});
            id = CLng(cn.Execute("select max(FID) from cn_Bill")->Value(0));
        }
        note->Let("FID", id);

        // The register's note as it sends it to the module.
        const bool receivable = std::abs(LongOf(*note, "FRP")) == 1;
        const std::string partner = NameOf(cn, "select FName from t_Item where FItemID=?", LongOf(*note, "FAnaItem"));
        auto cnNote = NewDictionary();
        cnNote->Let("FCaller", "cn");
        cnNote->Let("FBillID", LongOf(*note, "FBillID"));
        cnNote->Let("FRP", receivable ? 1 : 0);
        cnNote->Let("类型", LongOf(*note, "FBillType") == 4 ? 0 : 1);
        if (LongOf(*note, "FBillID") > 0)
            cnNote->Let("原汇票号码", note->Exists("FOldBillNo") ? note->Get("FOldBillNo") : note->Get("FBillNo"));
        cnNote->Let("汇票号码", TextOf(*note, "FBillNo"));
        cnNote->Let("带追索权", LongOf(*note, "FTrack") != 0);
        // The module hands the preparer by id, or by name when its form gave the name (FPreparerName).
        const Variant& preparer = note->Get("FPreparer");
        const bool byName =
                preparer.IsString() && preparer.AsString().find_first_not_of("0123456789") != std::string::npos;
        cnNote->Let("记账",
                    byName ? TextOf(*note, "FPreparer")
                           : NameOf(cn, "select FName from t_User where FUserID=?", LongOf(*note, "FPreparer")));
        cnNote->Let("付款人全称", receivable ? partner : TextOf(*note, "FShowerName"));
        cnNote->Let("收款人全称", receivable ? std::string() : partner);
        cnNote->Let("汇票到期日", note->Get("FDueDate"));
        cnNote->Let("签发日期", note->Get("FSignDate"));
        cnNote->Let("小写金额", note->Get("FNowValueFor"));
        cnNote->Let("利率", note->Get("FInterestRate"));
        cnNote->Let("期间", std::to_string(LongOf(*note, "FYear")) + "." + std::to_string(LongOf(*note, "FPeriod")));
        cnNote->Let("摘要", TextOf(*note, "FExplanation"));
        for (const char* key : {"FCurrencyID", "FExchangeRate", "FFincDate", "FYear", "FPeriod", "FDeptID", "FEmpID",
                                "FContractNo", "FBank", "FAccount", "FShowerName", "FComingValueFor"}) {
            if (note->Exists(key) && !IsBlank(note->Get(key)))
                cnNote->Let(std::string_view(key) == "FComingValueFor" ? "到期值" : key, note->Get(key));
        }
        if (auto endorse = note->Get("dictEndorse").As<Dictionary>())
            cnNote->Let("背书", endorse);
        host::Args save{host::Arg(args, 0), Variant(cnNote), Variant(), Variant(NewDictionary())};
        CreateInstance("Quenda.RPBillUpdate")->Call("Save", save);
        if (auto ret = host::Arg(save, 3).As<Dictionary>(); ret && ret->Exists("NewBillNo"))
            note->Let("FBillNo", ret->Get("NewBillNo"));
        return Variant(id);
    }
};

const host::ClassRegistration<BillUpdate> kRegistration("CashNotes.BillUpdate", host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite
