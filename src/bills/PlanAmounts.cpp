// The plan (instalment) rows of a contact row: their replacement by a bill save, their deletion by the
// keys the deletions know, and the verification walk that settles them in due-date order and gives the
// amounts back, recording each step in t_rp_checkdetail and keeping the contact's FRPDate on the next
// open instalment.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "frame/CommandBuilder.h"
#include "frame/PublicClass.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

constexpr const char* kCrLf = "\r\n";

// Sizes are compared without sign, so plan rows and checks with negative amounts are walked the
// same way as positive ones.
int64_t Magnitude(Currency value) {
    return value.scaled < 0 ? -value.scaled : value.scaled;
}

// Subtracts the scaled integers, so no rounding happens between the steps of a walk.
Currency Minus(Currency a, Currency b) {
    return Currency{a.scaled - b.scaled};
}

Currency MoneyOf(const Variant& value) {
    return CCur(NullToDefault(value, 0));
}

const char* PlanTable(bool receivable) {
    return receivable ? "t_rp_plan_ar" : "t_rp_plan_ap";
}

// The plan table's builder, with the columns a plan row writes.
void DescribePlanColumns(CommandBuilder& cb) {
    cb.DescribField("FBillID", 3, 0, false);
    cb.DescribField("FEntryID", 3, 0, false);
    cb.DescribField("FOrgID", 3, 0, false);
    cb.DescribField("FDate", 7, 0, false);
    cb.DescribField("FAmount", 6, 0, false);
    cb.DescribField("FAmountFor", 6, 0, false);
    cb.DescribField("FRemainAmount", 6, 0, false);
    cb.DescribField("FRemainAmountFor", 6, 0, false);
    cb.DescribField("FType", 2, 0, false);
    cb.DescribField("FExplanation", 200, 255, false);
    cb.DescribField("FRP", 3, 0, false);
    cb.DescribField("FinterID", 3, 0, false);
    cb.DescribField("FIsInit", 2, 0, false);
}

// Statements of one verification step, run as one batch; on Oracle inside an anonymous block.
std::string Batch(const std::vector<std::string>& statements, bool oracle) {
    // Statements are joined by semicolons, with none after the last. On Oracle the last one gets
    // its terminator inside the block. Example: {"a","b"} gives "a;b" for SQL Server, and " Begin
    // ", a line break, "a;b;", a line break and " End;" on Oracle. Callers test for an empty list
    // before calling.
    std::string text;
    for (const auto& s : statements) {
        if (!text.empty())
            text += ";";
        text += s;
    }
    if (oracle)
        text = std::string(" Begin ") + kCrLf + text + ";" + kCrLf + " End;";
    return text;
}

// Writes dates as each database reads them: the suite's date formatter for SQL Server, to_date on Oracle.
class DateWriter {
public:
    // The formatter component is created only for SQL Server; on Oracle Literal never reaches it.
    explicit DateWriter(bool oracle) : oracle_(oracle) {
        if (!oracle_)
            formatter_ = PublicClass::NewObject("Locale.DateTimeFormatInfo");
    }

    // Null or empty dates become the SQL keyword null. Otherwise Oracle gets to_date over the
    // yyyy-mm-dd text, and SQL Server gets the formatter's Z8DateFormat result quoted by SqlText.
    std::string Literal(const Variant& date) const {
        if (date.IsNull() || date.IsEmpty())
            return "null";
        if (oracle_)
            return "to_date('" + FormatDateOnly(CDate(date)) + "','yyyy-mm-dd')";
        return SqlText(CStr(formatter_->Call("Z8DateFormat", host::Args{Variant(CDate(date))})));
    }

private:
    bool oracle_;
    host::ComponentPtr formatter_;
};

// The verification being applied or undone, read from the property dictionary in argument 1.
struct VerificationProps {
    int32_t contactId = 0;
    int32_t checkId = 0;
    Currency checkAmount;
    Currency checkAmountFor;
    Variant checkDate;
};

// A missing dictionary is replaced by an empty one, so every field reads as 0 or empty and the
// walk then looks for plan rows of contact 0.
VerificationProps ReadVerificationProps(host::Args& args) {
    auto props = host::Arg(args, 1).As<Dictionary>();
    if (!props)
        props = NewDictionary();
    VerificationProps p;
    p.contactId = CLng(NullToDefault(props->Get("FContactID"), 0));
    p.checkId = CLng(NullToDefault(props->Get("FID"), 0));
    p.checkAmount = MoneyOf(props->Get("FCheckAmount"));
    p.checkAmountFor = MoneyOf(props->Get("FCheckAmountFor"));
    p.checkDate = props->Get("FCheckDate");
    return p;
}

// The contact's side; a contact that is not found counts as payable.
bool ContactIsReceivable(db::Connection& connection, int32_t contactId) {
    // A contact whose FRP is null also counts as payable.
    auto rs = connection.Execute("select FRP from t_rp_contact where FID=" + SqlNumber(contactId));
    return !rs->IsEOF() && CLng(NullToDefault(rs->Value("FRP"), 0)) != 0;
}

// date must already be a SQL literal from DateWriter, which may be the keyword null.
std::string SetRPDate(const std::string& date, int32_t contactId) {
    return " update t_rp_contact set FRPDate=" + date + " where FID=" + SqlNumber(contactId);
}

// Replaces all plan rows of one contact on one side. Argument 1 is a vector of row dictionaries,
// argument 2 the contact id stored as FOrgID, and argument 3 the side, with an absent value
// meaning receivable. The abort vote comes first, so any throw below also rolls back the delete.
Variant SaveRPDetail(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    auto vect = host::Arg(args, 1).As<Vector>();
    if (!vect)
        throw ComError(err::kMissingArgument, self.SourceOf("SaveRPDetail"), " Missing value: Vect ");
    const int32_t orgId = CLng(NullToDefault(host::Arg(args, 2), 0));
    const Variant& arpArg = host::Arg(args, 3);
    const bool arp = arpArg.IsEmpty() || CBool(arpArg);
    // Every item is checked before the delete, so a bad item fails the call before the contact's
    // plan rows are touched.
    for (int i = vect->LowerBound(); i <= vect->UpperBound(); ++i) {
        if (!vect->Item(i).As<Dictionary>())
            throw ComError(err::kInvalidArgument, self.SourceOf("SaveRPDetail"), " Invalid value: Vect ");
    }

    auto connection = self.Data().Connection();
    // Only the chosen side's table is cleared; the contact's rows in the other table stay.
    connection->Execute(std::string(" delete from ") + PlanTable(arp) + " where FOrgID=" + SqlNumber(orgId));
    for (int i = vect->LowerBound(); i <= vect->UpperBound(); ++i) {
        auto entry = vect->Item(i).As<Dictionary>();
        // Caller values of FOrgID and FEntryID are overwritten. Each row takes the contact id and
        // its vector index, so a vector with lower bound 0 gives entry ids 0, 1, 2.
        entry->Let("FOrgID", orgId);
        entry->Let("FEntryID", i);
        // The side is stored as the plan's 1 or 0, never as a Boolean's -1.
        if (!entry->Exists("FRP"))
            entry->Let("FRP", int32_t{arp ? 1 : 0});
        CommandBuilder cb;
        cb.InitClassDataEnv(self.Parser().PropsString());
        cb.Create(arp ? "t_RP_Plan_Ar" : "t_RP_Plan_Ap", entry, connection);
        DescribePlanColumns(cb);
        cb.ExecInsert();
    }
    connection->Close();
    self.VoteCommit();
    return {};
}

// Deletes plan rows by whichever key the caller has, chosen by iType. 0 is the contact id itself,
// 1 the contact found by FBegID, and 2 the contact of an invoice with FZ8Import 0 and FType 3
// (receivable) or 4 (payable), on that side only. 3 covers every contact of an RP bill with FType
// up to 2. Cases 0, 1 and 3 clear both tables.
Variant DeleteRPDetail(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    const int32_t iType = CLng(NullToDefault(host::Arg(args, 1), 0));
    const std::string id = SqlNumber(CLng(NullToDefault(host::Arg(args, 2), 0)));
    const Variant& arpArg = host::Arg(args, 3);
    const bool arp = arpArg.IsEmpty() || CBool(arpArg);

    std::string sql;
    switch (iType) {
    case 0:
        sql = " delete from t_rp_plan_ar  where FOrgID=" + id + ";" + " delete from t_rp_plan_ap  where FOrgID=" + id;
        break;
    case 1:
        sql = " delete from t_rp_plan_ar  where FOrgID=(select FID  from t_RP_Contact where FBegID=" + id + ")" + ";" +
              " delete from t_rp_plan_ap  where FOrgID=(select FID  from t_RP_Contact where FBegID=" + id + ")";
        break;
    case 2:
        sql = std::string(" delete from ") + PlanTable(arp) + "  where FOrgID=(select FID " +
              " from t_RP_Contact where FInvoiceID=" + id + " and FZ8Import=0 " + " and  FType= " + (arp ? "3" : "4") +
              ")";
        break;
    case 3:
        sql = " delete from t_rp_plan_ar  where FOrgID in (select FID from t_RP_Contact where FRPBillID=" + id +
              " and FType<=2);" + " delete from t_rp_plan_ap  where FOrgID in (select FID from t_RP_Contact where " +
              "FRPBillID=" + id + " and FType<=2)";
        break;
    default:
        // Thrown before a connection is opened, so an unknown iType writes nothing.
        throw ComError(err::kInvalidArgument, self.SourceOf("DeleteRPDetail"), " Invalid value: iType ");
    }
    auto connection = self.Data().Connection();
    connection->Execute(sql);
    connection->Close();
    self.VoteCommit();
    return {};
}

// Applies a verification to the contact's open plan rows, earliest due date first. It consumes the
// base amount r and the foreign amount rf row by row, queuing an update and a t_rp_checkdetail row
// for each step. Example: rows of 100 and 200 and a check of 150. The first row is cleared and r,
// rf become 50; the second drops to 150 and becomes FRPDate.
Variant UpdateRPDetail(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    VerificationProps p = ReadVerificationProps(args);
    const Variant checkDate = p.checkDate.IsEmpty() || p.checkDate.IsNull() ? Variant(Today()) : p.checkDate;
    const bool oracle = self.Data().IsOracle();
    DateWriter dates(oracle);

    auto connection = self.Data().Connection();
    const char* plan = PlanTable(ContactIsReceivable(*connection, p.contactId));
    auto rows = connection->Execute(std::string(" select * from  ") + plan + " where FOrgID=" + SqlNumber(p.contactId) +
                                    " and FRemainAmountFor<>0 " + " order by FDate ");

    const std::string checkDateText = dates.Literal(checkDate);
    Currency r = p.checkAmount;
    Currency rf = p.checkAmountFor;
    std::vector<std::string> statements;
    auto detail = [&](const std::string& dueDate, Currency beg, Currency begFor, Currency rem, Currency remFor) {
        statements.push_back(" insert t_rp_checkdetail(FCheckID,FContactID,FARDate,FCheckDate,FBegAmount,"
                             " FBegAmountFor,FRemainAmount,FRemainAmountFor) "
                             " values(" +
                             SqlNumber(p.checkId) + "," + SqlNumber(p.contactId) + "," + dueDate + "," + checkDateText +
                             "," + SqlMoney(beg) + "," + SqlMoney(begFor) + "," + SqlMoney(rem) + "," +
                             SqlMoney(remFor) + ")");
    };
    // If the rows run out first, FRPDate keeps its old value and any rest of rf is applied to no
    // row.
    for (; !rows->IsEOF(); rows->MoveNext()) {
        const std::string dueDate = dates.Literal(rows->Value("FDate"));
        const std::string detailId = SqlNumber(CLng(rows->Value("FDetailID")));
        const Currency remain = MoneyOf(rows->Value("FRemainAmount"));
        const Currency remainFor = MoneyOf(rows->Value("FRemainAmountFor"));
        // rf is 0 only after earlier rows took the whole check. This row is then the next one due,
        // and the size test below sends it to the partly settled branch with zero changes.
        // Example: rows 100 and 200 with a check of 100. The first row is cleared; the second gets
        // a zero update, a detail row from 200 to 200, and becomes FRPDate.
        if (rf.scaled == 0)
            statements.push_back(SetRPDate(dueDate, p.contactId));
        if (Magnitude(rf) < Magnitude(remainFor)) {
            // Partly settled: the walk ends on this row, which becomes the next one due.
            statements.push_back(std::string(" update ") + plan + " set FRemainAmount=FRemainAmount-(" + SqlMoney(r) +
                                 ") ," + " FRemainAmountFor=FRemainAmountFor-(" + SqlMoney(rf) + ") " +
                                 " where FDetailID=" + detailId);
            detail(dueDate, remain, remainFor, Minus(remain, r), Minus(remainFor, rf));
            statements.push_back(SetRPDate(dueDate, p.contactId));
            break;
        }
        // When rf exceeds the row's foreign remainder, the row's whole base remainder is taken.
        // When they are equal, all of the remaining base r is taken, so FRemainAmount ends at
        // remain minus r, which is 0 only when the base amounts agree.
        const Currency taken = Magnitude(rf) > Magnitude(remainFor) ? remain : r;
        statements.push_back(std::string(" update ") + plan + " set FRemainAmount=FRemainAmount-(" + SqlMoney(taken) +
                             "),FRemainAmountFor=0 " + " where FDetailID=" + detailId);
        detail(dueDate, remain, remainFor, Minus(remain, taken), Currency{});
        r = Minus(r, taken);
        rf = Minus(rf, remainFor);
    }
    if (!statements.empty())
        connection->Execute(Batch(statements, oracle));
    connection->Close();
    self.VoteCommit();
    return {};
}

// Undoes a verification by walking the settled rows from the latest due date back, giving r and rf
// back to them. Example after the check of 150 above: the 200 row has 50 settled, less than 150,
// so it is restored whole and r, rf become 100. The 100 row then has exactly 100 settled, so it is
// restored and becomes FRPDate.
Variant UnUpdateRPDetail(PublicClass& self, host::Args& args) {
    self.VoteAbort();
    self.InitEnv(host::Arg(args, 0));
    VerificationProps p = ReadVerificationProps(args);

    auto connection = self.Data().Connection();
    // Oracle is recognised here by the connection's DBMS name, not by the data source's IsOracle.
    const bool oracle = connection->DbmsName() == "Oracle";
    DateWriter dates(oracle);
    const char* plan = PlanTable(ContactIsReceivable(*connection, p.contactId));
    auto rows = connection->Execute(std::string(" select * from ") + plan + " where FOrgID=" + SqlNumber(p.contactId) +
                                    " and abs(FRemainAmountFor) < abs(FAmountFor)  " + " order by FDate DESC ");

    Currency r = p.checkAmount;
    Currency rf = p.checkAmountFor;
    std::vector<std::string> statements;
    for (; !rows->IsEOF(); rows->MoveNext()) {
        const std::string dueDate = dates.Literal(rows->Value("FDate"));
        const std::string where = " where FDetailID=" + SqlNumber(CLng(rows->Value("FDetailID")));
        const Currency settledFor = Minus(MoneyOf(rows->Value("FAmountFor")), MoneyOf(rows->Value("FRemainAmountFor")));
        const Currency settled = Minus(MoneyOf(rows->Value("FAmount")), MoneyOf(rows->Value("FRemainAmount")));
        const std::string restore =
                std::string(" update ") + plan + " set FRemainAmount=FAmount,FRemainAmountFor=FAmountFor " + where;
        if (settledFor == rf) {
            statements.push_back(restore);
            statements.push_back(SetRPDate(dueDate, p.contactId));
            break;
        }
        // More remains to give back than this row took, so the row is restored whole and the rest
        // is carried to earlier rows, without touching FRPDate.
        if (Magnitude(rf) > Magnitude(settledFor)) {
            statements.push_back(restore);
            r = Minus(r, settled);
            rf = Minus(rf, settledFor);
            continue;
        }
        // Less remains to give back than the row took, so only r and rf are added back and the row
        // becomes the next one due.
        statements.push_back(std::string(" update ") + plan + " set FRemainAmount=FRemainAmount+(" + SqlMoney(r) +
                             ") ," + " FRemainAmountFor=FRemainAmountFor+(" + SqlMoney(rf) + ") " + where);
        statements.push_back(SetRPDate(dueDate, p.contactId));
        break;
    }
    if (!statements.empty()) {
        // The verification's own steps go, and the later verifications of the contact started from amounts
        // that were this much lower.
        statements.push_back(" delete from t_rp_checkdetail where FCheckID=" + SqlNumber(p.checkId));
        // Later verifications are those of the same contact with a larger FCheckID.
        statements.push_back(" update t_rp_CheckDetail set FBegAmount=FBegAmount+(" + SqlMoney(p.checkAmount) + ")," +
                             " FBegAmountFor=FBegAmountFor+(" + SqlMoney(p.checkAmountFor) + ")," +
                             " FRemainAmount=FRemainAmount+(" + SqlMoney(p.checkAmount) + ")," +
                             " FRemainAmountFor=FRemainAmountFor+(" + SqlMoney(p.checkAmountFor) + ") " +
                             " where FCheckID>" + SqlNumber(p.checkId) + " and FContactID=" + SqlNumber(p.contactId));
    }
    if (!statements.empty())
        connection->Execute(Batch(statements, oracle));
    connection->Close();
    self.VoteCommit();
    return {};
}

// Bind the four functions to method names listed in the NewBillUpdate constructor.
const MethodRegistration kSaveRPDetail("NewBillUpdate", "SaveRPDetail", &SaveRPDetail);
const MethodRegistration kDeleteRPDetail("NewBillUpdate", "DeleteRPDetail", &DeleteRPDetail);
const MethodRegistration kUpdateRPDetail("NewBillUpdate", "UpdateRPDetail", &UpdateRPDetail);
const MethodRegistration kUnUpdateRPDetail("NewBillUpdate", "UnUpdateRPDetail", &UnUpdateRPDetail);

} // namespace
} // namespace quenda
