// Stand-in of the suite's verification component. SaveCheckByNumber matches an audited receipt or payment bill
// against the documents its settlement entries name, on the caller's database and within the caller's
// transaction: for each entry the amount still open on both contact rows is taken off both, two rows of one
// verification id go into t_RP_NewCheckInfo, the instalments of the settled document are settled through
// NewBillUpdate.UpdateRPDetail, a row left with nothing open is marked verified (status bit 4), and the bill's
// FCheckStatus tells whether it is matched in full (2) or in part (1).
//
// Settlement entries are matched by the class of their source: other bills (1000021, 1000022) through the
// contact row of the bill, invoices (1000000, 1000002, 1000003, 1000004) through the row of the invoice.
// Entries of other classes (orders, contracts) are left alone.
//
// A request with "FRed" verifies the red bill of a note's un-endorsement against the bill it cancels: a red
// payment bill (FRP "0") against the payment bill its settlement entry names, a red other receivable bill
// (FRP "1") against the other bill its entry names. What is open on both rows (opposite signs) is matched as
// one verification of two rows.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

#include <algorithm>

namespace quenda::suite {
namespace {

// Compares the scaled integer values, so no rounding is involved. A verification never takes more
// than the entry settles or more than either row still has open. Example: entry 300, source open
// 200, bill open 500 gives 200.
Currency Min3(Currency a, Currency b, Currency c) {
    return Currency::FromScaled(std::min({a.scaled, b.scaled, c.scaled}));
}

// Absolute value on the scaled integer. Settlement amounts are made positive before matching, and
// RedCheck compares the sizes of open amounts that have opposite signs.
Currency Abs(Currency v) {
    return Currency::FromScaled(v.scaled < 0 ? -v.scaled : v.scaled);
}

// In-memory copy of one t_RP_Contact row. remain is the open amount in the base currency and
// remainFor the open amount in the row's own currency. SaveCheckByNumber keeps its bill copy in
// step after each match, while source copies are read fresh for each entry.
struct ContactRow {
    int32_t id = 0;
    int32_t type = 0;
    int32_t customer = 0;
    int32_t itemClass = 0;
    int32_t department = 0;
    int32_t employee = 0;
    int32_t currency = 0;
    double rate = 1;
    int32_t rp = 0;
    Currency remain, remainFor;
};

// Appends the caller's where text to a fixed select and binds params to its placeholders. Only the
// first row returned is read. With no row it returns false and leaves row as it was.
bool ReadContact(db::Connection& cn, const std::string& where, const std::vector<Variant>& params, ContactRow& row) {
    auto rs = cn.Execute("select FID,FType,FCustomer,FItemClassID,FDepartment,FEmployee,FCurrencyID,FExchangeRate,FRP,"
                         "FRemainAmount,FRemainAmountFor from t_RP_Contact where " +
                                 where,
                         params);
    if (rs->IsEOF())
        return false;
    row.id = LongOrZero(rs->Value("FID"));
    row.type = LongOrZero(rs->Value("FType"));
    row.customer = LongOrZero(rs->Value("FCustomer"));
    row.itemClass = LongOrZero(rs->Value("FItemClassID"));
    row.department = LongOrZero(rs->Value("FDepartment"));
    row.employee = LongOrZero(rs->Value("FEmployee"));
    row.currency = LongOrZero(rs->Value("FCurrencyID"));
    // A blank exchange rate is read as 1.
    row.rate = IsBlank(rs->Value("FExchangeRate")) ? 1.0 : CDbl(rs->Value("FExchangeRate"));
    row.rp = LongOrZero(rs->Value("FRP"));
    row.remain = MoneyOrZero(rs->Value("FRemainAmount"));
    row.remainFor = MoneyOrZero(rs->Value("FRemainAmountFor"));
    return true;
}

// Every method opens its own connection from the properties parsed out of sDsn, the first
// argument. Its writes join the caller's transaction through the registration.
class NewBillCheck : public StandIn {
protected:
    // Looks the name up in a static table of member pointers; any other name goes to NoSuchMethod.
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<NewBillCheck> kMethods{{"SaveCheckByNumber", &NewBillCheck::SaveCheckByNumber},
                                                              {"UnDoCheck", &NewBillCheck::UnDoCheck}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // Arguments are sDsn and a request dictionary. Entries are matched in entry order, and each
    // match consumes the bill's open amount. A later entry therefore gets only what the earlier
    // ones left.
    Variant SaveCheckByNumber(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        auto request = host::Arg(args, 1).As<Dictionary>();
        if (!request)
            throw ComError(err::kMissingArgument, CreationName() + ".SaveCheckByNumber",
                           "The check request is missing");
        // The mere presence of FRed, whatever its value, sends the whole request to RedCheck.
        if (request->Exists("FRed"))
            return RedCheck(host::Arg(args, 0), *request);
        const int32_t billId = LongOrZero(request->Get("FBillID"));
        const int32_t checker = LongOrZero(request->Get("FChecker"));
        const int32_t checkType = LongOrZero(request->Get("FCheckType"));
        const int32_t checkManer = LongOrZero(request->Get("FCheckManer"));
        // A blank check date means today.
        const Variant checkDate =
                IsBlank(request->Get("FCheckDate")) ? Variant(Today()) : Variant(CDate(request->Get("FCheckDate")));

        db::Connection cn;
        cn.Open(props.ConStr());
        ContactRow bill;
        // The paying bill must have a contact row of type 5 or 6, else kRecordDeleted is thrown
        // before anything is written.
        if (!ReadContact(cn, "FBillID=? and FType in (5,6)", {Variant(billId)}, bill))
            throw ComError(err::kRecordDeleted, CreationName() + ".SaveCheckByNumber", "The bill has no contact row");

        // Only entries that name a source document (FID_SRC>0) take part, and they are read in
        // FEntryID order.
        auto entries = cn.Execute("select FClassID_SRC,FID_SRC,FSettleAmount,FSettleAmountFor from t_rp_arbillofsh "
                                  "where FBillID=? and FID_SRC>0 order by FEntryID",
                                  {Variant(billId)});
        // Entries are copied out before any insert or update runs on the same connection. The
        // settle amounts are stored as absolute values.
        std::vector<std::tuple<int32_t, int32_t, Currency, Currency>> settled;
        for (; !entries->IsEOF(); entries->MoveNext()) {
            settled.emplace_back(LongOrZero(entries->Value("FClassID_SRC")), LongOrZero(entries->Value("FID_SRC")),
                                 Abs(MoneyOrZero(entries->Value("FSettleAmount"))),
                                 Abs(MoneyOrZero(entries->Value("FSettleAmountFor"))));
        }
        for (const auto& [classId, sourceId, amount, amountFor] : settled) {
            ContactRow source;
            bool found = false;
            // Source classes other than these leave found false, so the entry is skipped.
            if (classId == 1000021 || classId == 1000022)
                found = ReadContact(cn, "FRPBillID=? and FType in (1,2)", {Variant(sourceId)}, source);
            else if (classId == 1000000 || classId == 1000002 || classId == 1000003 || classId == 1000004)
                found = ReadContact(cn, "FInvoiceID=? and FType in (3,4) and FZ8Import=0", {Variant(sourceId)}, source);
            // An entry is skipped when the document has no contact row, lies on the other side
            // (FRP differs) or belongs to another customer.
            if (!found || source.rp != bill.rp || source.customer != bill.customer)
                continue;
            // The amount in the row's own currency decides whether anything is matched. If either
            // row has nothing open, or the entry settles nothing, the entry is skipped. The base
            // amount is then worked out on its own from the base columns.
            const Currency takeFor = Min3(amountFor, source.remainFor, bill.remainFor);
            if (takeFor.scaled <= 0)
                continue;
            const Currency take = Min3(amount, source.remain, bill.remain);
            // One verification id covers both rows of this match.
            const int32_t checkId = NextCheckId(cn);
            // The bill row is written first, then the source row. Each inserted row shows the open
            // amount left after this match: the copy's amount less the amount taken.
            for (const ContactRow* row : {&bill, &source}) {
                cn.Execute("insert into t_RP_NewCheckInfo(FID,FContactID,FCheckDate,FChecker,FCheckType,FCheckManer,"
                           "FType,FBillID,FItemClassID,FCustomer,FDepartment,FEmployee,FCheckAmount,FCheckAmountFor,"
                           "FRemainAmount,FRemainAmountFor,FCurrencyID,FExchangeRate,FRP) "
                           "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                           {Variant(checkId), Variant(row->id), checkDate, Variant(checker), Variant(checkType),
                            Variant(checkManer), Variant(row->type), Variant(billId), Variant(row->itemClass),
                            Variant(row->customer), Variant(row->department), Variant(row->employee), Variant(take),
                            Variant(takeFor), Variant(Currency::FromScaled(row->remain.scaled - take.scaled)),
                            Variant(Currency::FromScaled(row->remainFor.scaled - takeFor.scaled)),
                            Variant(row->currency), Variant(row->rate), Variant(row->rp)});
                // Takes the matched amounts off the ledger row itself.
                cn.Execute("update t_RP_Contact set FRemainAmount=FRemainAmount-?, FRemainAmountFor=FRemainAmountFor-? "
                           "where FID=?",
                           {Variant(take), Variant(takeFor), Variant(row->id)});
                // Runs after the subtraction, so bit 4 is set only when the row's own-currency
                // open amount has reached exactly zero.
                cn.Execute("update t_RP_Contact set FStatus=FStatus | 4 where FID=? and FRemainAmountFor=0",
                           {Variant(row->id)});
            }
            // Only the bill copy is updated here, because the bill row is not read again. Source
            // rows are re-read for each entry, so two entries naming the same document each see
            // what the other left.
            bill.remain = Currency::FromScaled(bill.remain.scaled - take.scaled);
            bill.remainFor = Currency::FromScaled(bill.remainFor.scaled - takeFor.scaled);
            // The instalments of the settled document, earliest due first.
            auto detail = NewDictionary();
            // The settled document's contact row and the verification id let UpdateRPDetail tie
            // its instalment changes to this match.
            detail->Let("FContactID", source.id);
            detail->Let("FID", checkId);
            detail->Let("FCheckAmount", take);
            detail->Let("FCheckAmountFor", takeFor);
            detail->Let("FCheckDate", checkDate);
            host::Args detailArgs{host::Arg(args, 0), Variant(detail)};
            // Called once for each matched entry, with the same sDsn, after both ledger rows are
            // updated.
            CreateInstance("Quenda.NewBillUpdate")->Call("UpdateRPDetail", detailArgs);
        }
        // FCheckStatus is 2 when the bill has nothing left open, otherwise 1, including when no
        // entry matched. Example: bill open 500, entries take 200, so 300 is left and the status
        // is 1.
        cn.Execute("update t_RP_NewReceiveBill set FCheckStatus=? where FBillID=?",
                   {Variant(bill.remainFor.scaled == 0 ? 2 : 1), Variant(billId)});
        // Failures come back as thrown ComErrors, never as false.
        return Variant(true);
    }

    // Only the first settlement entry of the red bill (lowest FEntryID) names the origin bill. A
    // blank or other FRP takes the payment-bill path.
    Variant RedCheck(const Variant& sDsn, const Dictionary& request) {
        CParse props = ParseProps(sDsn);
        const std::string source = CreationName() + ".SaveCheckByNumber";
        const int32_t redId = LongOrZero(request.Get("FBillID"));
        const bool otherBill = IsBlank(request.Get("FRP")) ? false : CStr(request.Get("FRP")) == "1";
        db::Connection cn;
        cn.Open(props.ConStr());
        ContactRow red, origin;
        int32_t originId = 0;
        if (otherBill) {
            auto rs = cn.Execute("select FID_SRC from t_rp_arpbillEntry where FBillID=? order by FEntryID",
                                 {Variant(redId)});
            // With no entry the origin id is 0, and the origin row is looked up with 0.
            originId = rs->IsEOF() ? 0 : LongOrZero(rs->Value("FID_SRC"));
            if (!ReadContact(cn, "FRPBillID=? and FType in (1,2)", {Variant(redId)}, red) ||
                !ReadContact(cn, "FRPBillID=? and FType in (1,2)", {Variant(originId)}, origin))
                throw ComError(err::kRecordDeleted, source, "The bill has no contact row");
        } else {
            auto rs = cn.Execute("select FID_SRC from t_rp_arbillofsh where FBillID=? order by FEntryID",
                                 {Variant(redId)});
            originId = rs->IsEOF() ? 0 : LongOrZero(rs->Value("FID_SRC"));
            // Both the red and the origin contact rows must exist, else kRecordDeleted is thrown
            // before anything is written.
            if (!ReadContact(cn, "FBillID=? and FType in (5,6)", {Variant(redId)}, red) ||
                !ReadContact(cn, "FBillID=? and FType in (5,6)", {Variant(originId)}, origin))
                throw ComError(err::kRecordDeleted, source, "The bill has no contact row");
        }
        // Only amounts of opposite signs cancel each other.
        if ((red.remainFor.scaled < 0) == (origin.remainFor.scaled < 0) || red.remainFor.scaled == 0 ||
            origin.remainFor.scaled == 0)
            return Variant(true);
        // The smaller size of the two open amounts is matched. Example: red -300 and origin 500
        // give 300. The base amount is derived the same way from the base columns.
        const Currency takeFor =
                Currency::FromScaled(std::min(Abs(red.remainFor).scaled, Abs(origin.remainFor).scaled));
        const Currency take = Currency::FromScaled(std::min(Abs(red.remain).scaled, Abs(origin.remain).scaled));
        const int32_t checkId = NextCheckId(cn);
        const Variant checkDate =
                IsBlank(request.Get("FCheckDate")) ? Variant(Today()) : Variant(CDate(request.Get("FCheckDate")));
        // The origin row is written first, then the red one. Unlike SaveCheckByNumber, each
        // inserted row carries its own bill id in FBillID.
        for (auto [row, billId] : {std::pair{&origin, originId}, std::pair{&red, redId}}) {
            // Each row takes the sign of its own open amount, so both move toward zero. Example:
            // origin 500 less 300 leaves 200, and red -300 less -300 leaves 0, which gets bit 4.
            const int64_t sign = row->remainFor.scaled < 0 ? -1 : 1;
            const Currency rowTake = Currency::FromScaled(sign * take.scaled);
            const Currency rowTakeFor = Currency::FromScaled(sign * takeFor.scaled);
            cn.Execute("insert into t_RP_NewCheckInfo(FID,FContactID,FCheckDate,FChecker,FCheckType,FCheckManer,"
                       "FType,FBillID,FItemClassID,FCustomer,FDepartment,FEmployee,FCheckAmount,FCheckAmountFor,"
                       "FRemainAmount,FRemainAmountFor,FCurrencyID,FExchangeRate,FRP) "
                       "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       {Variant(checkId), Variant(row->id), checkDate, Variant(LongOrZero(request.Get("FChecker"))),
                        Variant(LongOrZero(request.Get("FCheckType"))), Variant(LongOrZero(request.Get("FCheckManer"))),
                        Variant(row->type), Variant(billId), Variant(row->itemClass), Variant(row->customer),
                        Variant(row->department), Variant(row->employee), Variant(rowTake), Variant(rowTakeFor),
                        Variant(Currency::FromScaled(row->remain.scaled - rowTake.scaled)),
                        Variant(Currency::FromScaled(row->remainFor.scaled - rowTakeFor.scaled)),
                        Variant(row->currency), Variant(row->rate), Variant(row->rp)});
            cn.Execute("update t_RP_Contact set FRemainAmount=FRemainAmount-?, FRemainAmountFor=FRemainAmountFor-? "
                       "where FID=?",
                       {Variant(rowTake), Variant(rowTakeFor), Variant(row->id)});
            cn.Execute("update t_RP_Contact set FStatus=FStatus | 4 where FID=? and FRemainAmountFor=0",
                       {Variant(row->id)});
        }
        return Variant(true);
    }

    // UnDoCheck(sDsn, Vector of bags with "FID", side, option): each verification is taken back. The ledger
    // rows it matched get their amounts back and lose the verified mark; its rows are deleted.
    Variant UnDoCheck(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        auto checks = host::Arg(args, 1).As<Vector>();
        if (!checks)
            throw ComError(err::kMissingArgument, CreationName() + ".UnDoCheck", "The verifications are missing");
        db::Connection cn;
        cn.Open(props.ConStr());
        // Items that are not dictionaries are skipped; a missing FID reads as 0.
        for (const auto& item : checks->Items()) {
            auto check = item.As<Dictionary>();
            if (!check)
                continue;
            const Variant id(LongOrZero(check->Get("FID")));
            auto rows = cn.Execute("select FContactID,FCheckAmount,FCheckAmountFor from t_RP_NewCheckInfo where FID=?",
                                   {id});
            // Each row of the verification gives its check amounts back to its ledger row and
            // clears bit 4. RedCheck stores signed amounts, so adding them back also reverses a
            // red match.
            for (; !rows->IsEOF(); rows->MoveNext()) {
                const Variant contact(LongOrZero(rows->Value("FContactID")));
                cn.Execute("update t_RP_Contact set FRemainAmount=FRemainAmount+?, FRemainAmountFor=FRemainAmountFor+?,"
                           " FStatus=FStatus & ~4 where FID=?",
                           {Variant(MoneyOrZero(rows->Value("FCheckAmount"))),
                            Variant(MoneyOrZero(rows->Value("FCheckAmountFor"))), contact});
            }
            // The verification's rows are deleted only after every ledger row they touched has
            // been restored.
            cn.Execute("delete from t_RP_NewCheckInfo where FID=?", {id});
        }
        return Variant(true);
    }

    // Next id is the largest FID plus one, or 1 when the table is empty, since a null maximum
    // reads as 0. It is read inside the caller's transaction.
    static int32_t NextCheckId(db::Connection& cn) {
        auto rs = cn.Execute("select max(FID) as FID from t_RP_NewCheckInfo");
        return (rs->IsEOF() ? 0 : LongOrZero(rs->Value("FID"))) + 1;
    }
};

// Joining the caller's transaction makes the inserts, updates and instalment calls commit or roll
// back together with the bill.
const host::ClassRegistration<NewBillCheck> kRegistration("RecvMatch.NewBillCheck",
                                                          host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite
