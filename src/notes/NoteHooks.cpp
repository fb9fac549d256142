// RPBillUpdate.CopyBill, Check, GetYearPeriod, BeforeSave and AfterSave: the small operations around the
// note save. A copy is a new note made from a stored one; Check audits a note or withdraws its audit through
// RPAudit; the two hooks let the suite's multi-bill framework save a note form the same way Save does.
#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "frame/Messages.h"
#include "host/Registry.h"
#include "ledger/Globals.h"
#include "ledger/WriteBack.h"
#include "notes/NoteDeals.h"

#include <string>

namespace quenda::notes {
namespace {

// Arguments 3, 2 and 4 go to GetBillFieldData with the row. Row -1 means a header field, and entry
// rows count from 1. A null result means the field is absent.
DictionaryPtr Cell(std::string_view key, host::Args& args, int32_t row = -1) {
    return GetBillFieldData(key, host::Arg(args, 3), host::Arg(args, 2), host::Arg(args, 4), row);
}

// A cell the note cannot be saved without.
DictionaryPtr RequiredCell(std::string_view key, host::Args& args) {
    // Every missing required field is reported under AfterSave's source, because AfterSave is the
    // only caller.
    auto cell = Cell(key, args);
    if (!cell)
        throw ComError(err::kMissingArgument, "Quenda.RPBillUpdate.AfterSave", "Missing field " + std::string(key));
    return cell;
}

// A missing cell and a blank value both read as 0.
Variant FieldOrZero(std::string_view key, host::Args& args) {
    auto cell = Cell(key, args);
    return cell && !IsBlank(cell->Get("FFLD")) ? cell->Get("FFLD") : Variant(0);
}

// The arguments read are the DSN, the note id at index 2 and the side flag at index 3.
Variant CopyBill(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const Variant sDsn = host::Arg(args, 0);
    const int32_t noteId = CLng(host::Arg(args, 2));
    const bool arp = CBool(host::Arg(args, 3));
    auto cn = self.Data().Connection();
    auto rs = cn->Execute("select * from t_rp_bill where fbillid=" + SqlNumber(noteId));
    if (rs->IsEOF())
        throw ComError(err::kRecordDeleted, "Quenda.RPBillUpdate.CopyBill", "Record missing");
    auto bag = NewDictionary();
    const int32_t rp = WholeOrZero(rs->Value("FRP"));
    const DateValue today = Today();
    const std::string day = FormatDateOnly(today);
    bag->Let("FRP", rs->Value("FRP"));
    // Year and period are cut from today's "yyyy-mm-dd" text: characters 0 to 3 give the year and
    // characters 5 to 6 give the month.
    bag->Let("FYear", std::stoi(day.substr(0, 4)));
    bag->Let("FPeriod", std::stoi(day.substr(5, 2)));
    bag->Let("FBillType", rs->Value("FBillType"));
    // The code rule id depends only on FRP. The same id both creates the number here and later
    // stores the rule's value.
    const int32_t rule = rp != 0 ? 29 : 49;
    host::Args view{sDsn, Variant(rule), Variant(""), Variant(1)};
    const std::string number = CStr(self.NewInstance("NumberRules.RuleView")->Call("CreateCodeRuleID", view));
    bag->Let("FBillNo", number);
    bag->Let("FFincDate", day);
    for (const char* key :
         {"FSignDate",       "FDueDate",        "FCurrencyID", "FExchangeRate", "FNowRate",      "FComingRate",
          "FNowValueFor",    "FComingValueFor", "FNowValue",   "FComingValue",  "FPayDays",      "FShower",
          "FShowerName",     "FPayer",          "FPayerName",  "FRealizer",     "FRealizerName", "FForeHander",
          "FForeHanderName", "FShowSite",       "FPaySite",    "FRevokable",    "FSearchRight"})
        bag->Let(key, rs->Value(key));
    // A copy starts with no id and belongs to the current user, as AfterSave does for a form note
    // without an id.
    bag->Let("FBillID", 0);
    bag->Let("FPreparer", self.Parser().UserID());

    VectorPtr holders;
    // Holder rows are copied only on the receivable side. The vector stays null when there are
    // none, so Save is then given two arguments.
    if (arp) {
        auto fore = cn->Execute("select * from t_rp_billfore where Fbillid=" + SqlNumber(noteId));
        for (; !fore->IsEOF(); fore->MoveNext()) {
            if (!holders)
                holders = NewVector();
            auto h = NewDictionary();
            h->Let("FSerial", fore->Value("FSerial"));
            h->Let("fDate", fore->Value("FDate"));
            h->Let("FForeHanderName", fore->Value("FForeHanderName"));
            holders->Add(Variant(h));
        }
    }
    host::Args save = holders ? host::Args{sDsn, Variant(bag), Variant(holders)} : host::Args{sDsn, Variant(bag)};
    // Save's result is converted but not kept. Whether the copy exists is decided by the lookup
    // below instead.
    CLng(self.NewInstance("Quenda.RPBillUpdate")->Call("Save", save));

    // A form's save stores the note only through the cashier register's round trip, and tells nothing of it:
    // the copy is looked for where it was meant to go, and a copy that did not arrive is an error, not a
    // success. The rule's number is taken exactly when the copy was stored.
    const bool stored =
            !cn->Execute(" select 1 from t_rp_bill where FBillType=" + SqlNumber(WholeOrZero(rs->Value("FBillType"))) +
                         " and FBillNo=" + SqlText(number) + " and FRP=" + SqlNumber(rp != 0 ? 1 : 0))
                     ->IsEOF();
    if (!stored)
        throw ComError(err::kBusinessRule, "Quenda.RPBillUpdate.CopyBill", "The copy of the note was not stored");
    // The rule's value is stored only after the copy was found, so a failed copy does not use up a
    // number.
    host::Args edit{sDsn, Variant(rule)};
    self.NewInstance("NumberRules.RuleEdit")->Call("SaveCodeRuleValue", edit);
    self.VoteCommit();
    return Variant();
}

// The arguments are the DSN and the prop bag. Register calls map their keys exactly as
// MapCashierKeys does in the delete code.
Variant Check(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const Variant sDsn = host::Arg(args, 0);
    auto prop = host::Arg(args, 1).As<Dictionary>();
    if (!prop)
        throw ComError(err::kMissingArgument, "Quenda.RPBillUpdate.Check", "Missing parameter prop ");
    Dictionary& p = *prop;
    const std::string caller = FoldAscii(TextOrEmpty(NullToDefault(p.Get("FCaller"), Variant("ar"))));
    if (caller == "cn") {
        p.Let("FBillType", LongIn(p, "类型") == 0 ? 4 : 3);
        p.Let("FBillNo", p.Get("汇票号码"));
    }
    int32_t noteId = LongIn(p, "FBillID");
    // Without an id, the note is found by kind and number alone. A missing note raises the
    // record-missing error.
    if (noteId <= 0) {
        auto rs = self.Data().Connection()->Execute(
                " select FBillID from t_rp_bill where  FBillType=" + SqlNumber(LongIn(p, "FBillType")) +
                " and  FBillNo=" + SqlText(TextOrEmpty(p.Get("FBillNo"))));
        if (rs->IsEOF())
            throw ComError(err::kRecordDeleted, "Quenda.RPBillUpdate.Delete", "Record Missing ");
        noteId = WholeOrZero(rs->Value("FBillID"));
    }
    // CheckBill is passed 5, the note id, the bag's UserID and the side flag (false when FRP is
    // Null). A true bCancel appends a sixth argument, true, to withdraw the audit.
    host::Args check{sDsn, Variant(5), Variant(noteId), p.Get("UserID"),
                     Variant(CBool(NullToDefault(p.Get("FRP"), Variant(false))))};
    if (CBool(NullToDefault(p.Get("bCancel"), Variant(false))))
        check.push_back(Variant(true));
    const Variant result = self.NewInstance("Quenda.RPAudit")->Call("CheckBill", check);
    self.VoteCommit();
    return Variant(CLng(result));
}

// The arguments are the DSN and a props bag. This method reads only and casts no vote.
Variant GetYearPeriod(PublicClass& self, host::Args& args) {
    self.InitEnv(host::Arg(args, 0));
    auto props = host::Arg(args, 1).As<Dictionary>();
    if (!props)
        throw ComError(err::kMissingArgument, "Quenda.RPBillUpdate.GetYearPeriod", "Missing parameter Props ");
    // Only an existing FIsInit equal to 1 asks for the opening period. A missing FFincDate passes
    // "" as the date.
    const bool before = props->Exists("FIsInit") && LongIn(*props, "FIsInit") == 1;
    int32_t year = 0, period = 0;
    GetBillPeriod(self.Data(), CBool(NullToDefault(props->Get("FRP"), Variant(false))),
                  Variant(DayOf(props->Get("FFincDate"))), year, period, 0, 0, before);
    // The year and period are whatever GetBillPeriod wrote into them. They stay 0 if it wrote
    // nothing.
    auto result = NewDictionary();
    result->Let("FYear", year);
    result->Let("FPeriod", period);
    return Variant(result);
}

// Argument 5 sets the contract commit limit for the side the data source reports, before the
// preparer rule is checked.
Variant BeforeSave(PublicClass& self, host::Args& args) {
    try {
        self.InitEnv(host::Arg(args, 0));
        const std::string lang = self.Parser().LanguageID();
        const CDataSource& ds = self.Data();
        SetContractCommitLimit(IsReceivableSide(ds), host::Arg(args, 5), ds);
        auto cell = Cell("FPreparer", args);
        // A missing preparer cell reads as 0. With FDelMyDoc on, the save is then refused for
        // every user whose id is not 0.
        const int32_t preparer = cell ? WholeOrZero(cell->Get("FFLD")) : 0;
        if (ProfileIsOn(GetSystemProfile(ds, "FDelMyDoc", profile::kArp, "1")) && preparer != self.Parser().UserID())
            RaiseError(err::kBusinessRule, "Quenda.RPBillUpdate.BeforeSave", "只允许修改、删除本人录入的单据", lang);
        return Variant(0);
    } catch (const ComError& e) {
        self.VoteAbort();
        throw ComError(e.Number(), "Quenda.RPBillUpdate.BeforeSave", e.Description());
    }
}

// Argument 1 is the class type bag. Its FID of 1000027 or 1000530 marks the receivable side.
Variant AfterSave(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const Variant sDsn = host::Arg(args, 0);
    auto classType = host::Arg(args, 1).As<Dictionary>();
    const int32_t classId = classType ? LongIn(*classType, "FID") : 0;
    auto bag = NewDictionary();
    const int32_t rp = classId == 1000027 || classId == 1000530 ? 1 : 0;
    bag->Let("FRP", rp);
    bag->Let("FBillType", RequiredCell("FBillType", args)->Get("FFLD"));
    // FSearchRight is true only when the field's value is exactly 1.
    bag->Let("FSearchRight", WholeOrZero(RequiredCell("FSearchRight", args)->Get("FFLD")) == 1);
    for (const char* key : {"FNowValueFor", "FSignDate", "FDueDate", "FBillNo"})
        bag->Let(key, RequiredCell(key, args)->Get("FFLD"));
    // The shower's name is taken from the display text of the FAnaItem field.
    bag->Let("FShowerName", RequiredCell("FAnaItem", args)->Get("FDSp"));
    for (const char* key : {"FNowRate", "FCurrencyID", "FIsInit"})
        bag->Let(key, FieldOrZero(key, args));

    // The filled rows of the holder page, whichever rows they are: an empty row between two filled ones is
    // not a holder, and the row after it is.
    VectorPtr holders;
    if (rp == 1) {
        // The framework hands an entry page as a Vector of rows, or as a bag that states its Size.
        auto data = host::Arg(args, 4).As<Dictionary>();
        const Variant page = data ? data->Get("Page2") : Variant();
        int32_t size = 0;
        // A vector's upper bound or the bag's Size becomes the last row number read. A page of
        // neither shape reads no rows.
        if (auto rows = page.As<Vector>())
            size = rows->UpperBound();
        else if (auto bag = page.As<Dictionary>())
            size = LongIn(*bag, "Size");
        for (int32_t row = 1; row <= size; ++row) {
            auto date = Cell("FDate", args, row);
            auto name = Cell("FForeHanderName", args, row);
            const std::string d = date ? TextOrEmpty(date->Get("FFLD")) : std::string();
            const std::string n = name ? TextOrEmpty(name->Get("FFLD")) : std::string();
            if (d.empty() && n.empty())
                continue;
            if (!holders)
                holders = NewVector();
            // Only the holder's name is passed to Save. A row with a date but no name still adds a
            // holder with an empty name.
            auto h = NewDictionary();
            h->Let("FForeHanderName", n);
            holders->Add(Variant(h));
        }
    }
    // An FBillID of 0 or Null marks a new note, which takes its preparer from the form.
    if (CDbl(NullToDefault(RequiredCell("FBillID", args)->Get("FFLD"), Variant(0))) == 0) {
        bag->Let("FBillID", 0);
        auto preparer = RequiredCell("FPreparer", args);
        bag->Let("FPreparer", preparer->Get("FFLD"));
        bag->Let("FPreparerName", preparer->Get("FDSP"));
    } else {
        // An existing note passes its number and kind as they were before the edit (FOLD), along
        // with the id from argument 4's FID.
        bag->Let("FOldBillNo", RequiredCell("FBillNo", args)->Get("FOLD"));
        bag->Let("FOldBillType", RequiredCell("FBillType", args)->Get("FOLD"));
        auto data = host::Arg(args, 4).As<Dictionary>();
        bag->Let("FBillID", data ? data->Get("FID") : Variant());
    }
    // Save receives the DSN, the bag, the holders (Empty when there are none) and an Empty fourth
    // argument.
    host::Args save{sDsn, Variant(bag), holders ? Variant(holders) : Variant(), Variant()};
    const Variant result = self.NewInstance("Quenda.RPBillUpdate")->Call("Save", save);
    self.VoteCommit();
    return Variant(CLng(result));
}

const MethodRegistration kCopyBill("RPBillUpdate", "CopyBill", &CopyBill);
const MethodRegistration kCheck("RPBillUpdate", "Check", &Check);
const MethodRegistration kGetYearPeriod("RPBillUpdate", "GetYearPeriod", &GetYearPeriod);
const MethodRegistration kBeforeSave("RPBillUpdate", "BeforeSave", &BeforeSave);
const MethodRegistration kAfterSave("RPBillUpdate", "AfterSave", &AfterSave);

} // namespace
} // namespace quenda::notes
