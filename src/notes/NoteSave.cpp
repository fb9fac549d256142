// RPBillUpdate.Save: notes receivable and payable. The module's forms (caller "ar") hand a note to the
// cashier's note register when the two registers are kept in step; the register sends it back with the
// caller tag "cn" and Chinese keys, and only such a call writes t_RP_Bill and the note's previous holders.
// Notes imported with English keys (caller "FForeign") are validated and completed, and tested for a note
// already stored, but not written.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "frame/CommandBuilder.h"
#include "frame/EnteredValues.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/Globals.h"
#include "notes/RPBillUpdate.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace quenda {
namespace {

// Error source tags passed with raised errors: kSource for most of them, kPeriodSource only when
// the period step finds no sign date, and kCaseSource and kCnSource for missing keys of English
// imports and of the cashier's register. kTermTooLong is the message CheckTerm raises.
constexpr const char* kSource = "Quenda.RPBillUpdate.Save";
constexpr const char* kPeriodSource = "Quenda.rpbillupdate.save";
constexpr const char* kCaseSource = "Quenda.RPBillUpdate.ValidateCaseData";
constexpr const char* kCnSource = "Quenda.RPBillUpdate.ValidateCnData";
constexpr const char* kTermTooLong = "付款期限超出最大值(32767),请修改到期日";
// How often a taken number is replaced before the save gives up, so that a numbering service handing out
// taken numbers cannot keep the save going for ever.
constexpr int kNumberAttempts = 100;

// A bag without FCaller counts as "ar", so the module's own forms need not set it. The tag is read
// again at each step because step 7 can refill the bag with the register's entries.
std::string Caller(const Dictionary& d) {
    return d.Exists("FCaller") ? TextOf(d, "FCaller") : std::string("ar");
}

// Keeps only the day, as text, so sign and due dates are stored and compared as whole days.
std::string Day(const Variant& date) {
    return FormatDateOnly(CDate(date));
}

// Days from one date to another, whole days of the calendar.
int64_t DaysBetween(const Variant& from, const Variant& to) {
    // Flooring each serial drops the time of day before subtracting. For example, from 45000.75 to
    // 45030.2 gives 45030 - 45000 = 30. A due date before the sign date gives a negative count.
    return static_cast<int64_t>(std::floor(CDate(to).serial)) - static_cast<int64_t>(std::floor(CDate(from).serial));
}

// One call of Save. It holds the host arguments, the property bag they share with the caller, the
// list of previous holders and the connection. Run performs the numbered steps in order.
class NoteSave {
public:
    // Keeps references only, so the arguments must outlive the object; Save builds one per call.
    NoteSave(PublicClass& self, host::Args& args) : self_(self), args_(args) {}

    // Returns 0 when the call is skipped or nothing is written. Otherwise it returns the note id
    // that Write stored.
    Variant Run() {
        // 1.
        self_.VoteAbort();
        self_.InitEnv(host::Arg(args_, 0));
        lang_ = self_.Parser().LanguageID();
        const CDataSource& ds = self_.Data();
        // When the caller passed no bag in argument 1, a new one is put into that argument. This
        // lets the caller read back the keys the steps below add.
        props_ = host::Arg(args_, 1).As<Dictionary>();
        if (!props_) {
            props_ = NewDictionary();
            host::Arg(args_, 1) = Variant(props_);
        }
        // Optional list of previous holders. ValidateCnData may replace it with one built from the
        // endorsement keys.
        vect_ = host::Arg(args_, 2).As<Vector>();
        Dictionary* p = props_.get();
        // Before any of them is used: a rate of 1e300 is a number, but no amount multiplied by it is money.
        CheckMoneyRange(*p,
                        {"FNowValueFor", "FNowValue", "FComingValueFor", "FComingValue", "FExchangeRate", "FNowRate",
                         "FComingRate", "小写金额", "到期值", "利率"},
                        kSource);

        // 2. Rights, for the module's own forms.
        const int32_t rp = std::abs(LongOf(*p, "FRP"));
        // Rights are checked only for the module's own forms; "cn" and "FForeign" calls skip this
        // check.
        if (Caller(*p) == "ar") {
            int32_t type = 0, object = objid::kNote, mask = 0;
            // For opening-balance notes, any nonzero FRP (either sign) selects the receivable
            // type, and only the view right is asked.
            if (LongOf(*p, "FIsInit") == 1) {
                type = rp != 0 ? objtype::kReceivableInit : objtype::kPayableInit;
                object = 7;
                mask = right::kView;
            } else {
                type = rp != 0 ? objtype::kReceivable : objtype::kPayable;
                // A note that already has an id needs the modify right, and a new one needs the
                // add right.
                mask = LongOf(*p, "FBillID") > 0 ? right::kModify : right::kAdd;
            }
            AccessCheck(ds, type, object, mask, kSource);
        }

        // 3. Parameters.
        const bool receivableKey = rp == 1;
        // When the profile is unset, sync defaults to on and the initial setup defaults to
        // unfinished. Only FRP 1 reads the receivable keys; any other value reads the payable
        // ones.
        const bool sync =
                ProfileIsOn(GetSystemProfile(ds, receivableKey ? "FARSyncCn" : "FAPSyncCn", profile::kArp, "1"));
        const bool initFinished = ProfileIsOn(
                GetSystemProfile(ds, receivableKey ? "FFinishInitAR" : "FFinishInitAP", profile::kArp, "0"));

        // 4.
        if (Caller(*p) == "cn" && (!sync || !initFinished)) {
            self_.VoteCommit();
            return Variant(int32_t{0});
        }

        // 5. The period.
        if (LongOf(*p, "FPeriod") <= 0 || LongOf(*p, "FYear") <= 0) {
            if (p->Exists("签发日期"))
                p->Let("FSignDate", Day(p->Get("签发日期")));
            if (!p->Exists("FSignDate"))
                RaiseError(err::kMissingArgument, kPeriodSource, "缺少参数：FSignDate", lang_);
            if (!p->Exists("FFincDate"))
                p->Let("FFincDate", p->Get("FSignDate"));
            int32_t year = 0, period = 0;
            // The side flag here is FRP as given, so -1 counts as nonzero just as 1 does.
            GetBillPeriod(ds, LongOf(*p, "FRP") != 0, p->Get("FFincDate"), year, period);
            p->Let("FYear", year);
            p->Let("FPeriod", period);
        }
        // 6.
        if ((LongOf(*p, "FPeriod") == 0 || LongOf(*p, "FYear") == 0) && LongOf(*p, "FBillID") == 0)
            RaiseError(err::kParametersNotSet, kSource, "系统参数还未设置", lang_);

        // 7. Hand-over to the cashier's register.
        if (sync && initFinished && Caller(*p) == "ar") {
            // Saved because BuildCashierNoteData writes the preparer's name into FPreparer and the
            // register's answer may replace the bag. A positive id is put back afterwards.
            const int32_t preparer = LongOf(*p, "FPreparer");
            BuildCashierNoteData();
            p->Let("ArAp", 1);
            // Argument 2 is 1 for a new note (FBillID 0) and 2 for an existing one. Argument 3 is
            // the shared bag itself.
            host::Args update{host::Arg(args_, 0), Variant(LongOf(*p, "FBillID") == 0 ? 1 : 2), Variant(props_)};
            self_.NewInstance("CashNotes.BillUpdate")->Call("Update", update);
            // When the register answers with a different dictionary, its entries are copied into
            // the original bag. The caller's argument 1 and props_ then keep pointing at the same
            // object. When it answers with the same object, nothing is copied.
            if (auto back = host::Arg(update, 2).As<Dictionary>()) {
                if (back.get() != props_.get()) {
                    // The caller sees the register's bag through its own.
                    props_->Clear();
                    for (const auto& [key, value] : back->Entries())
                        props_->Let(key, value);
                }
            }
            // Without this step an "ar" save would leave the preparer's name, not the id, in
            // FPreparer.
            if (preparer > 0)
                p->Let("FPreparer", preparer);
        }

        // 8.
        cn_ = ds.Connection();
        // A currency that does not exist would be stored and break every report in it.
        CheckCurrencyExists(*cn_, *p, "FCurrencyID", kSource);

        // 9. Validation of the notes that arrive from outside.
        const std::string caller = Caller(*p);
        // Only notes from the register and imports are validated. An "ar" call goes on to step 10
        // without a duplicate check and, in step 11, is not written.
        if (caller == "FForeign" || caller == "cn") {
            if (caller == "cn")
                ValidateCnData();
            else
                ValidateCaseData();
            // Validation has already set FRP to 1 or 0, so this is the stored side.
            const int32_t side = std::abs(LongOf(*p, "FRP"));
            // A new note whose kind, number and side match a stored one is not written. The call
            // closes the connection, commits and returns 0.
            if (LongOf(*p, "FBillID") == 0) {
                auto rs = cn_->Execute(
                        " select 1 from t_rp_bill  where FBillType=" + std::to_string(LongOf(*p, "FBillType")) +
                        " and  FBillNo=" + SqlText(TextOf(*p, "FBillNo")) + " and FRP=" + std::to_string(side));
                if (!rs->IsEOF()) {
                    cn_->Close();
                    self_.VoteCommit();
                    return Variant(int32_t{0});
                }
            } else {
                // The side belongs to the note's key: kinds and numbers repeat across the two sides.
                auto rs = cn_->Execute(" select FStatus,FBillID from t_rp_bill  where FBillType=" +
                                       std::to_string(LongOf(*p, "FOldBillType")) + " and   FBillNo=" +
                                       SqlText(TextOf(*p, "FOldBillNo")) + " and FRP=" + std::to_string(side));
                // The note is found by its old kind and number, so a note renamed by the register
                // still finds its stored row.
                if (rs->IsEOF())
                    throw ComError(err::kRecordDeleted, kSource, "Record Missing ");
                // The stored id replaces whatever id came in, and Write uses it for the update.
                p->Let("FBillID", rs->Value("FBillID"));
                // A blank status or a status of 0 or less allows the change; any positive status
                // refuses it.
                if (!IsBlank(rs->Value("FStatus")) && CLng(rs->Value("FStatus")) > 0)
                    RaiseError(err::kAlreadyAudited, kSource, "该票据已经审核，不能修改", lang_);
            }
        }

        // 10.
        p->Let("FRP", std::abs(LongOf(*p, "FRP")));

        // 11. Writing.
        int32_t result = 0;
        // Only the register's call reaches Write. Imports are validated and tested for duplicates
        // but stored nowhere.
        if (Caller(*p) == "cn")
            result = Write();

        // 12.
        cn_->Close();
        // Reached after every path that gets past step 8, including the calls that write nothing.
        self_.VoteCommit();
        return Variant(result);
    }

private:
    // Adds the register's keys to the same bag, next to the module's keys, which stay in place.
    void BuildCashierNoteData() {
        Dictionary& p = *props_;
        // The side comes from the data source, not from FRP. FDC is 1 for receivable and 2 for
        // payable.
        const bool receivableSide = IsReceivableSide(self_.Data());
        p.Let("FDC", receivableSide ? 1 : 2);
        // Kind 3 maps to its own cashier type; every other kind maps to kNote.
        p.Let("FBillTypeID", LongOf(p, "FBillType") == 3 ? cashtype::kNoteKind3 : cashtype::kNote);
        // Only an existing note has a register id to look up; a new one sends 0.
        p.Let("FID", LongOf(p, "FBillID") > 0 ? GetCashierBillID(CStr(host::Arg(args_, 0)), receivableSide, p) : 0);
        // FTrack is 1 when FSearchRight is absent or blank; otherwise it follows that flag as a
        // boolean.
        p.Let("FTrack",
              (p.Exists("FSearchRight") && !IsBlank(p.Get("FSearchRight")) ? CBool(p.Get("FSearchRight")) : true) ? 1
                                                                                                                  : 0);
        // The issuer's name goes to FPayName on the receivable side and to FRecieveName on the
        // payable side.
        p.Let(receivableSide ? "FPayName" : "FRecieveName", p.Get("FShowerName"));
        if (!IsBlank(p.Get("FDueDate")))
            p.Let("FMaturityDate", CDate(p.Get("FDueDate")));
        p.Let("FAmount", p.Get("FNowValueFor"));
        p.Let("FNumber", p.Get("FBillNo"));
        p.Let("FBbID", p.Get("FCurrencyID"));
        const Variant rate = p.Get("FNowRate");
        // A blank or empty-string rate is sent as 0. A rate above 0 also sets the rate mode to 1.
        // For example, "0.05" is kept with mode 1, while "" becomes 0 with no mode.
        p.Let("FInterestRate", IsBlank(rate) || (rate.IsString() && rate.AsString().empty()) ? Variant(0) : rate);
        if (!IsBlank(rate) && !(rate.IsString() && rate.AsString().empty()) && CDbl(rate) > 0)
            p.Let("FInterestRateMode", 1);
        // The register takes the preparer by name; Run puts the id back after the hand-over.
        if (p.Exists("FPreparerName"))
            p.Let("FPreparer", p.Get("FPreparerName"));
        // FName1 to FName3 start empty so the register always gets three names. A holder at index
        // i below 4 fills FName<i>; for example, bounds 1..5 use items 1, 2 and 3 only.
        if (vect_) {
            auto endorse = NewDictionary();
            endorse->Let("FName1", "");
            endorse->Let("FName2", "");
            endorse->Let("FName3", "");
            for (int32_t i = vect_->LowerBound(); i <= vect_->UpperBound() && i < 4; ++i) {
                if (auto item = vect_->Item(i).As<Dictionary>())
                    endorse->Let("FName" + std::to_string(i), item->Get("FForeHanderName"));
            }
            p.Let("dictEndorse", endorse);
        }
    }

    // The id of a named item of a class, or 0.
    int32_t ItemByName(const std::string& classCondition, const std::string& name) {
        auto rs = cn_->Execute("select FItemID from t_item where " + classCondition + " and FName=" + SqlText(name));
        return rs->IsEOF() ? 0 : CLng(rs->Value("FItemID"));
    }

    // Checks presence only: a key holding a blank value passes.
    void Require(const char* key, const char* text) {
        if (!props_->Exists(key))
            RaiseError(err::kMissingArgument, kCaseSource, text, lang_);
    }

    // FPayDays is described as a small integer column, so a term beyond 32767 days is refused
    // rather than stored. There is no lower limit.
    void CheckTerm(Dictionary& p) {
        const int64_t days = DaysBetween(p.Get("FSignDate"), p.Get("FDueDate"));
        if (days > 32767)
            RaiseError(err::kBusinessRule, kSource, kTermTooLong, lang_);
        p.Let("FPayDays", static_cast<int32_t>(days));
    }

    // Completes an import made with English keys into the same keys the register path produces,
    // looking up ids by name.
    void ValidateCaseData() {
        Dictionary& p = *props_;
        Require("FRP", "缺少参数：应收应付标志(FRP) ");
        Require("FBillType", "缺少参数：票据类型(FBillType) ");
        Require("FBillNo", "缺少参数：票据号(FBillNo) ");
        // With neither an id nor a name given, the importing user becomes the preparer.
        if (!p.Exists("FPreparer") && !p.Exists("FPreparerName"))
            p.Let("FPreparer", self_.Parser().UserID());
        Require("FShowerName", "缺少参数：出票人全称(FShowerName) ");
        Require("FDueDate", "缺少参数：票据到期日期(FDueDate) ");
        Require("FSignDate", "缺少参数：签发日期(FSignDate) ");
        Require("FNowValueFor", "缺少参数：票面金额(FNowValueFor）");
        // An import cannot rename a note, so the old key equals the new one for the lookup in Run.
        p.Let("FOldBillType", p.Get("FBillType"));
        p.Let("FOldBillNo", p.Get("FBillNo"));
        // Finding a stored note gives the import that note's id, so Run treats it as a change and
        // checks its status. Imports with FRP 1 or -1 look on side 1, and all others on side 0.
        auto rs =
                cn_->Execute("select FBillID from t_rp_bill where FBillType=" + std::to_string(LongOf(p, "FBillType")) +
                             " and FBillNo=" + SqlText(TextOf(p, "FBillNo")) +
                             " and FRP=" + std::to_string(std::abs(LongOf(p, "FRP")) == 1 ? 1 : 0));
        p.Let("FBillID", rs->IsEOF() ? 0 : CLng(rs->Value("FBillID")));
        if (!p.Exists("FCurrencyID"))
            p.Let("FCurrencyID", 1);
        if (!p.Exists("FExchangeRate"))
            p.Let("FExchangeRate", 1);
        // The base amount copies the face amount without applying FExchangeRate.
        p.Let("FNowValue", p.Get("FNowValueFor"));
        // A given foreign due value is copied to the base due value. Without one, both due values
        // copy the face values.
        if (p.Exists("FComingValueFor")) {
            p.Let("FComingValue", p.Get("FComingValueFor"));
        } else {
            p.Let("FComingValueFor", p.Get("FNowValueFor"));
            p.Let("FComingValue", p.Get("FNowValue"));
        }
        // Dates become whole-day text before the term is counted.
        p.Let("FSignDate", Day(p.Get("FSignDate")));
        p.Let("FDueDate", Day(p.Get("FDueDate")));
        if (!p.Exists("FFincDate"))
            p.Let("FFincDate", p.Get("FSignDate"));
        CheckTerm(p);
        // Class 1 is searched for receivable notes and 8 otherwise. An unknown issuer leaves
        // FShower as supplied.
        const int32_t partnerClass = std::abs(LongOf(p, "FRP")) == 1 ? 1 : 8;
        if (int32_t id = ItemByName("FItemClassID=" + std::to_string(partnerClass), TextOf(p, "FShowerName")))
            p.Let("FShower", id);
        // These partners may belong to either class. A name that is absent or not found leaves its
        // id key untouched.
        for (auto [nameKey, idKey] : {std::pair{"FRealizerName", "FRealizer"}, std::pair{"FPayerName", "FPayer"},
                                      std::pair{"FForeHanderName", "FForeHander"}}) {
            if (p.Exists(nameKey)) {
                if (int32_t id = ItemByName("FItemClassID in(1,8)", TextOf(p, nameKey)))
                    p.Let(idKey, id);
            }
        }
        // Reached only when a name was given without an id. A name that matches no user stops the
        // import.
        if (!p.Exists("FPreparer")) {
            auto user = cn_->Execute(" select FUserID from t_user where  FName=" + SqlText(TextOf(p, "FPreparerName")));
            if (user->IsEOF())
                throw ComError(err::kMissingArgument, kSource, " Missing value: Valid FPreparerName ");
            p.Let("FPreparer", user->Value("FUserID"));
        }
        // FRP is stored as 1 or 0, the note is marked as imported, and both flags default to 0.
        p.Let("FRP", std::abs(LongOf(p, "FRP")) == 1 ? 1 : 0);
        p.Let("FImport", 1);
        if (!p.Exists("FSearchRight"))
            p.Let("FSearchRight", 0);
        if (!p.Exists("FRevokable"))
            p.Let("FRevokable", 0);
    }

    // A note of the cashier's register. Its errors reach the caller: a note with a key missing is not stored
    // half converted.
    void ValidateCnData() {
        Dictionary& p = *props_;
        // The two English keys are required before anything else, because FBillID decides whether
        // the old-number key is needed.
        if (!p.Exists("FBillID"))
            throw ComError(err::kMissingArgument, kCnSource, "Missing parameter FBillID ");
        if (!p.Exists("FRP"))
            throw ComError(err::kMissingArgument, kCnSource, "Missing parameter FRP ");
        const bool changed = LongOf(p, "FBillID") > 0;
        for (const char* key : {"类型", "原汇票号码", "汇票号码", "带追索权", "记账", "付款人全称", "收款人全称",
                                "汇票到期日", "签发日期", "小写金额", "利率", "期间", "摘要"}) {
            // The old-number key is required only for an existing note.
            if (std::string_view(key) == "原汇票号码" && !changed)
                continue;
            if (!p.Exists(key)) {
                throw ComError(err::kMissingArgument, kCnSource,
                               "Missing parameter " + TranslateMessage(std::string(key) + " ", lang_));
            }
        }
        // Kind key 0 gives note type 4, and any other value gives 3.
        p.Let("FBillType", LongOf(p, "类型") == 0 ? 4 : 3);
        p.Let("FOldBillType", p.Get("FBillType"));
        p.Let("FBillNo", TextOf(p, "汇票号码"));
        const std::string summary = TextOf(p, "摘要");
        // An empty summary is stored as a single space.
        p.Let("FExplanation", summary.empty() ? std::string(" ") : summary);
        // A new note's old number is its own number, so the old key and the new key then agree.
        p.Let("FOldBillNo", changed ? TextOf(p, "原汇票号码") : TextOf(p, "FBillNo"));

        if (!p.Exists("FCurrencyID"))
            p.Let("FCurrencyID", 1);
        p.Let("FNowValueFor", p.Get("小写金额"));
        // When the currency has no row or blank columns, the operator defaults to "*" and the rate
        // to 1.
        host::Args query{host::Arg(args_, 0),
                         Variant("select FOperator,FExchangeRate from t_currency where FCurrencyID=" +
                                 std::to_string(LongOf(p, "FCurrencyID")))};
        auto currency = PublicClass::NewObject("Quenda.NewBillInfo")->Call("ExeSQL", query).As<db::Recordset>();
        std::string op = "*";
        double currencyRate = 1;
        if (currency && !currency->IsEOF()) {
            op = IsBlank(currency->Value("FOperator")) ? "*" : CStr(currency->Value("FOperator"));
            currencyRate = IsBlank(currency->Value("FExchangeRate")) ? 1 : CDbl(currency->Value("FExchangeRate"));
        }
        // An exchange rate already in the bag wins over the currency's.
        if (!p.Exists("FExchangeRate"))
            p.Let("FExchangeRate", currencyRate);
        const double rate = CDbl(p.Get("FExchangeRate"));
        // Operator "*" multiplies and any other operator divides, with a rate of 0 giving 0 when
        // dividing. For example, 1000 at rate 6.5 gives 6500 with "*" and about 153.85 otherwise,
        // rounded to currency by CCur.
        auto toBase = [&](const Variant& amountFor) {
            const double v = IsBlank(amountFor) ? 0 : CDbl(amountFor);
            return op == "*" ? v * rate : (rate != 0 ? v / rate : 0);
        };
        p.Let("FNowValue", CCur(Variant(toBase(p.Get("小写金额")))));
        // Without the due-value key, the due value equals the face value.
        const Variant coming = p.Exists("到期值") ? p.Get("到期值") : p.Get("FNowValueFor");
        p.Let("FComingValueFor", coming);
        p.Let("FComingValue", CCur(Variant(toBase(coming))));

        p.Let("FSignDate", Day(p.Get("签发日期")));
        p.Let("FDueDate", Day(p.Get("汇票到期日")));
        if (!p.Exists("FFincDate"))
            p.Let("FFincDate", p.Get("FSignDate"));
        CheckTerm(p);

        const bool receivableNote = std::abs(LongOf(p, "FRP")) == 1;
        const int32_t partnerClass = receivableNote ? 1 : 8;
        const std::string classCondition = " FItemClassID=" + std::to_string(partnerClass);
        // A receivable note's issuer name is cleared. The partner is looked up by the full name
        // chosen by side: the payer on receivable notes, the payee on payable ones.
        if (receivableNote)
            p.Let("FShowerName", "");
        // When the partner is found, it is stored as the analysis item and FShower becomes 0;
        // otherwise both keep what they had.
        if (int32_t id = ItemByName(classCondition, TextOf(p, receivableNote ? "付款人全称" : "收款人全称"))) {
            p.Let("FShower", 0);
            p.Let("FAnaItem", id);
        }
        p.Let("FItemClassID", partnerClass);

        // An unknown bookkeeper name leaves FPreparer as it came.
        auto user = cn_->Execute(" select FUserID from t_user where FName=" + SqlText(TextOf(p, "记账")));
        if (!user->IsEOF())
            p.Let("FPreparer", user->Value("FUserID"));

        p.Let("FRP", receivableNote ? 1 : 0);
        p.Let("FImport", 1);
        p.Let("FClassTypeID", receivableNote ? classtype::kReceivableNote : classtype::kPayableNote);
        p.Let("FSearchRight", p.Get("带追索权"));
        p.Let("FRevokable", 0);
        p.Let("FIndex", 0);
        // The one rate key feeds both the present and the due rate.
        p.Let("FYearPeriod", p.Get("期间"));
        p.Let("FComingRate", p.Get("利率"));
        p.Let("FNowRate", p.Get("利率"));

        // Blank names are skipped, but each holder keeps its position as serial and index. For
        // example, names "A", "", "B" give serials 1 and 3, and "B" is the most recent holder.
        if (auto endorse = p.Get("背书").As<Dictionary>()) {
            auto holders = NewVector();
            std::string last;
            for (int i = 1; i <= 3; ++i) {
                const std::string name = TextOf(*endorse, "FName" + std::to_string(i));
                if (name.empty())
                    continue;
                auto item = NewDictionary();
                item->Let("FForeHanderName", name);
                item->Let("FForeHander", ItemByName(classCondition, name));
                item->Let("FSerial", i);
                item->Let("FIndex", i);
                item->Let("FDate", p.Get("FSignDate"));
                holders->Add(Variant(item));
                last = name;
            }
            // The list replaces vect_ only when it has a name. Only the most recent holder must be
            // a known partner; earlier unknown names are stored with id 0.
            if (holders->Count() > 0) {
                vect_ = holders;
                if (ItemByName(classCondition, last) == 0)
                    RaiseError(err::kBusinessRule, kSource, "最近的前手必须从客户列表中选择！", lang_);
            }
        }
    }

    int32_t Write() {
        Dictionary& p = *props_;
        const int32_t billId = LongOf(p, "FBillID");
        // A new note's number must be unused across the whole table, whatever its kind and side. A
        // taken number is replaced by a new one for the side, with at most kNumberAttempts
        // replacements before the error.
        if (billId <= 0) {
            bool renumbered = false;
            for (int attempt = 0;; ++attempt) {
                auto rs = cn_->Execute(
                        " select FBillno from t_rp_bill  where FBillno=" + SqlText(TextOf(p, "FBillno")) + " ");
                if (rs->IsEOF())
                    break;
                if (attempt >= kNumberAttempts)
                    throw ComError(err::kRowExists, kSource, "Bill number in use: " + TextOf(p, "FBillno"));
                p.Let("FBillno",
                      GetNewBillNo(CStr(host::Arg(args_, 0)), LongOf(p, "FRP") == 1 ? "1000027" : "1000028"));
                renumbered = true;
            }
            // The replacement number is reported in argument 4 only when the caller passed a
            // dictionary there.
            if (renumbered) {
                if (auto ret = host::Arg(args_, 3).As<Dictionary>())
                    ret->Let("NewBillNo", p.Get("FBillno"));
            }
        }

        CommandBuilder cb;
        // The builder maps the bag's keys onto the columns that Describe lists.
        cb.InitClassDataEnv(self_.Parser().PropsString());
        cb.Create("t_RP_Bill", props_, cn_);
        Describe(cb);
        int32_t result = 0;
        if (billId == 0) {
            // The insert returns the new FBillID. FBillType, FBillNo and FRP form the note's key.
            result = CLng(cb.ExecInsertObject("FBillID", {"FBillType", "FBillNo", "FRP"}, 1, 1));
        } else {
            // The row is found by its old key, so a renamed note updates its stored row.
            cb.SetFilter(" FBillType=" + std::to_string(LongOf(p, "FOldBillType")) + " and " + " FBillNo=" +
                         SqlText(TextOf(p, "FOldBillNo")) + " and FRP=" + std::to_string(LongOf(p, "FRP")));
            cb.ExecUpdate();
            result = billId;
        }
        // Previous holders are deleted and inserted again, so the stored list matches vect_.
        // Without vect_, the note is left with no holders.
        cn_->Execute("delete from t_rp_billfore where fbillid=" + std::to_string(result));
        if (vect_) {
            // Items are read from index 1. Items that are not dictionaries are skipped, and a
            // blank date is stored as null.
            for (int32_t i = 1; i <= vect_->UpperBound(); ++i) {
                auto item = vect_->Item(i).As<Dictionary>();
                if (!item)
                    continue;
                cn_->Execute("INSERT INTO t_rp_billfore(FBillID,FSerial,Fdate,FForeHanderName,FIndex,FForeHander) "
                             "VALUES(?,?,?,?,?,?)",
                             {Variant(result), Variant(LongOf(*item, "FSerial")),
                              IsBlank(item->Get("FDate")) ? Variant::Null() : Variant(CDate(item->Get("FDate"))),
                              Variant(TextOf(*item, "FForeHanderName")), Variant(LongOf(*item, "FIndex")),
                              Variant(LongOf(*item, "FForeHander"))});
            }
        }
        return result;
    }

    // Describes each column with its type, and a size for text columns, passing false as the last
    // argument each time.
    static void Describe(CommandBuilder& cb) {
        constexpr int32_t kSmallInt = 2, kInt = 3, kFloat = 5, kMoney = 6, kDate = 7, kBool = 11, kVarChar = 200;

        struct Column {
            const char* name;
            int32_t type;
            int32_t size;
        };

        static constexpr Column kColumns[] = {
                {"FBillType", kInt, 0},
                {"FBillNo", kVarChar, 80},
                {"FRP", kSmallInt, 0},
                {"FClassTypeID", kInt, 0},
                {"FCurrencyID", kInt, 0},
                {"FExchangerate", kFloat, 0},
                {"FNowValueFor", kMoney, 0},
                {"FNowValue", kMoney, 0},
                {"FNowRate", kFloat, 0},
                {"FComingValueFor", kMoney, 0},
                {"FComingValue", kMoney, 0},
                {"FComingRate", kFloat, 0},
                {"FSignDate", kDate, 0},
                {"FDueDate", kDate, 0},
                {"FPayDays", kSmallInt, 0},
                {"FFincDate", kDate, 0},
                {"FYear", kInt, 0},
                {"FPeriod", kInt, 0},
                {"FYearPeriod", kVarChar, 255},
                {"FShower", kInt, 0},
                {"FShowerName", kVarChar, 80},
                {"FRealizer", kInt, 0},
                {"FRealizerName", kVarChar, 80},
                {"FPayer", kInt, 0},
                {"FPayerName", kVarChar, 80},
                {"FForeHander", kInt, 0},
                {"FForeHanderName", kVarChar, 80},
                {"FShowSite", kVarChar, 80},
                {"FPaySite", kVarChar, 80},
                {"FRevokable", kBool, 0},
                {"FSearchRight", kBool, 0},
                {"FAnaItem", kInt, 0},
                {"FItemClassID", kInt, 0},
                {"FPreparer", kInt, 0},
                {"FChecker", kInt, 0},
                {"FStatus", kSmallInt, 0},
                {"FVoucherID", kInt, 0},
                {"FReceiveBillID", kInt, 0},
                {"FDelete", kSmallInt, 0},
                {"FIsInit", kSmallInt, 0},
                {"FImport", kSmallInt, 0},
                {"FContractNo", kVarChar, 255},
                {"FIndex", kInt, 0},
                {"FExplanation", kVarChar, 255},
        };
        for (const auto& c : kColumns)
            cb.DescribField(c.name, c.type, c.size, false);
    }

    // self_ and args_ are references to the host's objects, valid only during the call.
    PublicClass& self_;
    host::Args& args_;
    // Language of the messages raised through RaiseError.
    std::string lang_;
    // The bag shared with the caller through argument 1; refilled in place, never replaced after
    // Run sets it.
    DictionaryPtr props_;
    // Previous holders from argument 3, or those built by ValidateCnData; may stay null.
    VectorPtr vect_;
    // Taken in step 8 and used by validation and Write; every return after that point closes it
    // first.
    db::ConnectionPtr cn_;
};

// A new NoteSave per call, so nothing carries over between saves.
Variant Save(PublicClass& self, host::Args& args) {
    return NoteSave(self, args).Run();
}

// Publishes the function as the Save method of RPBillUpdate.
const MethodRegistration kSave("RPBillUpdate", "Save", &Save);

} // namespace
} // namespace quenda
