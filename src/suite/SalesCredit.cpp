/*
 * Registers the credit components SalesCredit.SetData and SalesCredit.GetData, each also under an
 * NPX_ name, and the packet component NetPacket.Packet. Both credit calls copy the process-wide
 * rules held in gRules under gRulesMutex, check the request dictionary, write a journal row to
 * zs_SalesCreditJournal on the caller's database, and then answer as the rules say. When the rules
 * let CheckCredit through, it evaluates the customer's credit option, limit and term from the
 * database. ScopedSalesCreditRules installs rules for its lifetime and restores the earlier ones
 * when destroyed. Packet flattens a dictionary into key=value; text and returns it Base64-encoded.
 */
#include "suite/SalesCredit.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "db/Connection.h"
#include "frame/CParse.h"
#include "host/Registry.h"

#include <cmath>

namespace quenda::suite {
namespace {

// Guards gRules; every read copies the rules while holding it.
std::mutex gRulesMutex;
SalesCreditRules gRules;

// A missing, null or empty value becomes a database null; anything else is converted with CLng.
Variant IntOrNull(const Dictionary& request, std::string_view key) {
    Variant v;
    if (!request.Lookup(key, &v) || v.IsNull() || v.IsEmpty())
        return Variant::Null();
    return Variant(CLng(v));
}

// Writes one journal row on the caller's database (and within its transaction, so a rolled-back bill
// leaves no credit trace either).
void Journal(const std::string& member, const Dictionary& request) {
    // Without sDsn the journal cannot find the database, so the request is rejected.
    Variant dsn;
    if (!request.Lookup("sDsn", &dsn) || dsn.IsNull()) {
        throw ComError(err::kMissingArgument, "SalesCredit", "The credit request carries no sDsn");
    }
    CParse parser;
    parser.ParseString(CStr(dsn));
    Variant user = Variant::Null();
    // A user id that cannot be read is not an error; the row then stores null.
    try {
        user = Variant(parser.UserID());
    } catch (const ComError&) {
    }
    db::Connection cn;
    cn.Open(parser.ConStr());
    cn.Execute("insert into zs_SalesCreditJournal(FMember, FBillSource, FTranType, FActType, FDetailActType, FInterID, "
               "FDoSwitch, FReceiveBillID, FClientCheck, FUserID, FTime) values(?,?,?,?,?,?,?,?,?,?,?)",
               {Variant(member), IntOrNull(request, "BillSource"), IntOrNull(request, "TranType"),
                IntOrNull(request, "ActType"), IntOrNull(request, "DetailActType"), IntOrNull(request, "FInterID"),
                IntOrNull(request, "DoSwitch"), IntOrNull(request, "FReceiveBillID"), IntOrNull(request, "ClientCheck"),
                user, Variant(Now())});
}

// The first argument must be the request dictionary, else kMissingArgument names the member that
// was called.
DictionaryPtr Request(host::Args& args, const char* member) {
    auto request = host::Arg(args, 0).As<Dictionary>();
    if (!request) {
        throw ComError(err::kMissingArgument, std::string("SalesCredit.") + member, "The credit request is missing");
    }
    return request;
}

class SetData : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) override {
        static const host::MethodTable<SetData> kMethods{{"AdjustCredit", &SetData::AdjustCredit}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // The rules are copied first. A raising rule throws before the journal, so no row is written.
    // Otherwise the journal row is written, and a negative answer sets the pending error with the
    // rules' reason and returns false.
    Variant AdjustCredit(host::Args& args) {
        SalesCreditRules rules = CurrentSalesCreditRules();
        auto request = Request(args, "AdjustCredit");
        if (rules.raise)
            throw ComError(err::kFail, CreationName(), "The credit service is not available");
        Journal("AdjustCredit", *request);
        if (!rules.adjustAnswer) {
            SetPendingError(ComError(err::kFail, CreationName(), rules.adjustReason));
            return Variant(false);
        }
        return Variant(true);
    }
};

class GetData : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) override {
        static const host::MethodTable<GetData> kMethods{{"CheckCredit", &GetData::CheckCredit}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // The result dictionary is the second argument; one is created and written back into it when
    // absent. A negative answer from the rules fills only FInterID, TranType and Breach and skips
    // the database check.
    Variant CheckCredit(host::Args& args) {
        SalesCreditRules rules = CurrentSalesCreditRules();
        auto request = Request(args, "CheckCredit");
        if (rules.raise)
            throw ComError(err::kFail, CreationName(), "The credit service is not available");
        Journal("CheckCredit", *request);
        auto result = host::Arg(args, 1).As<Dictionary>();
        if (!result) {
            result = NewDictionary();
            host::Arg(args, 1) = result;
        }
        if (!rules.checkAnswer) {
            result->Let("FInterID", request->Get("FInterID"));
            result->Let("TranType", request->Get("TranType"));
            result->Let("Breach", rules.breach);
            return Variant(false);
        }
        return Variant(CheckByData(*request, *result));
    }

    // The credit rules as the suite's credit setup holds them: the document type's option (t_CreditOption)
    // says whether the customer is checked (object bit 2) for his amount limit (range bit 4) and his credit
    // term (range bit 2); a customer under credit management (t_Organization.FIsCreditMgr) may then owe no
    // more than his limit (t_Credit type 0, in its currency) and have no audited bill open longer than his
    // term (t_Credit type 1, in days). What he owes is read from vw_AR_Credit_CUST in the base currency:
    // receivables audited or not, less receipts audited or not. The bill is already in the ledger when the
    // check is asked for, so it counts among them.
    static bool CheckByData(const Dictionary& request, Dictionary& result) {
        CParse parser;
        parser.ParseString(CStr(request.Get("sDsn")));
        db::Connection cn;
        cn.Open(parser.ConStr());
        // A missing type or bill id reads as 0.
        const int32_t tranType = CLng(NullToDefault(request.Get("TranType"), Variant(int32_t{0})));
        const int32_t billId = CLng(NullToDefault(request.Get("FInterID"), Variant(int32_t{0})));
        auto option =
                cn.Execute("select FCreditObject,FCreditRange,FCreditControl from t_CreditOption where FBillType=?",
                           {Variant(tranType)});
        // A document type with no credit option passes and leaves result untouched, not even
        // ReturnCreditType.
        if (option->IsEOF())
            return true;
        const int32_t object = CLng(NullToDefault(option->Value("FCreditObject"), Variant(int32_t{0})));
        const int32_t range = CLng(NullToDefault(option->Value("FCreditRange"), Variant(int32_t{0})));
        // A null FCreditControl is reported as 1.
        result.Let("CreditCtlType", NullToDefault(option->Value("FCreditControl"), Variant(int32_t{1})));
        if ((object & 2) == 0)
            return true;
        std::string where;
        // Selects which contact row holds the customer: other bills, invoices, or else a receipt
        // or payment bill.
        if (tranType == 1000021 || tranType == 1000022)
            where = "FType=1 and FRPBillID=?";
        else if (tranType >= 1000000 && tranType <= 1000004)
            where = "FType=3 and FInvoiceID=? and FZ8Import=0";
        else
            where = "FType=5 and FBillID=?";
        auto bill = cn.Execute("select FCustomer from t_RP_Contact where " + where, {Variant(billId)});
        if (bill->IsEOF())
            return true;
        const int32_t customer = CLng(NullToDefault(bill->Value("FCustomer"), Variant(int32_t{0})));
        // A customer not under credit management passes.
        if (cn.Execute("select 1 from t_Organization where FIsCreditMgr=1 and FItemID=?", {Variant(customer)})->IsEOF())
            return true;
        bool passed = true;
        // Starts at 128. Reaching the limit adds 64 and an overdue bill adds 16. Example: both
        // failing gives 208.
        int32_t flags = 128;
        if (range & 4) {
            // The limit is converted with its currency's rate, using 1 when none is found.
            auto limit =
                    cn.Execute("select c.FAmount * coalesce(y.FExchangeRate,1) as FLimit from t_Credit c left join "
                               "t_Currency y on y.FCurrencyID=c.FCurrencyID where c.FItemClassID=1 and c.FType=0 "
                               "and c.FItemID=?",
                               {Variant(customer)});
            if (!limit->IsEOF() && !limit->Value("FLimit").IsNull()) {
                auto owed = cn.Execute("select coalesce(sum(FARCheckAmount - FRECheckAmount + FARUNCheckAmount - "
                                       "FREUNCheckAmount),0) as FOwed from vw_AR_Credit_CUST where FCustomer=?",
                                       {Variant(customer)});
                const double owedAmount = CDbl(owed->Value("FOwed"));
                const double limitAmount = CDbl(limit->Value("FLimit"));
                // The small margin keeps a rounding difference from failing. Example: limit 1000
                // and owed 1000.00004 passes.
                if (owedAmount > limitAmount + 0.00005) {
                    passed = false;
                    flags |= 64;
                    auto detail = NewDictionary();
                    detail->Let("FCreditAmount", limitAmount);
                    detail->Let("unReceiptAmount", owedAmount);
                    detail->Let("OverCreditAmount", owedAmount - limitAmount);
                    result.Let("dicCustRetrunAmount", detail);
                }
            }
        }
        if (range & 2) {
            auto term = cn.Execute("select FCreditTime from t_Credit where FItemClassID=1 and FType=1 and FItemID=?",
                                   {Variant(customer)});
            if (!term->IsEOF() && !term->Value("FCreditTime").IsNull()) {
                const int32_t days = CLng(term->Value("FCreditTime"));
                // Whole days are counted back from today, and bills dated before that day count as
                // overdue. Example: with a 30-day term, a bill dated 31 days ago qualifies if
                // (FStatus & 17) equals 1 and something is still open.
                const DateValue latest{std::floor(Today().serial) - days};
                auto overdue = cn.Execute("select FID from t_RP_Contact where FRP=1 and FCustomer=? and FType in (1,3) "
                                          "and (FStatus & 17)=1 and FRemainAmount>0 and FDate<?",
                                          {Variant(customer), Variant(latest)});
                if (!overdue->IsEOF()) {
                    passed = false;
                    flags |= 16;
                    auto bills = NewVector();
                    for (; !overdue->IsEOF(); overdue->MoveNext())
                        bills->Add(overdue->Value("FID"));
                    result.Let("vecCustOverTimeBill", bills);
                }
            }
        }
        // Reached only after all checks, so these three keys are set whether the customer passed
        // or not.
        result.Let("ReturnCreditType", flags);
        result.Let("FInterID", billId);
        result.Let("TranType", tranType);
        return passed;
    }
};

// Packs a result dictionary into one text for the client.
class Packet : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) override {
        static const host::MethodTable<Packet> kMethods{{"Dictionary", &Packet::SetDictionary},
                                                        {"Base64Data", &Packet::Base64Data}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // Writes each entry as key=value;. Nested dictionaries go in braces, other objects as their
    // type name, nulls as nothing. Example: A=1 with B={C=x} gives A=1;B={C=x;};.
    static void Write(const Dictionary& dict, std::string& out) {
        for (const auto& [key, value] : dict.Entries()) {
            out += key + "=";
            if (auto inner = value.As<Dictionary>()) {
                out += "{";
                Write(*inner, out);
                out += "}";
            } else if (value.IsObject()) {
                out += std::string(value.AsObject()->TypeName());
            } else if (!value.IsNull()) {
                out += CStr(value);
            }
            out += ";";
        }
    }

    // With no argument it returns the held dictionary or null. With one it replaces it, becoming
    // null when the argument is not a dictionary.
    Variant SetDictionary(host::Args& args) {
        if (args.empty())
            return dict_ ? Variant(dict_) : Variant::Null();
        dict_ = host::Arg(args, 0).As<Dictionary>();
        return {};
    }

    // With no dictionary the text is empty, so the result is an empty string.
    Variant Base64Data(host::Args&) {
        std::string text;
        if (dict_)
            Write(*dict_, text);
        return Variant(Base64Encode(text));
    }

    DictionaryPtr dict_;
};

const host::ClassRegistration<SetData> kSet("SalesCredit.SetData", host::TransactionMode::kJoinsAmbient);
// The same class serves both names.
const host::ClassRegistration<SetData> kSetNpx("NPX_SalesCredit.SetData", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<GetData> kGet("SalesCredit.GetData", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<GetData> kGetNpx("NPX_SalesCredit.GetData", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<Packet> kPacket("NetPacket.Packet", host::TransactionMode::kNone);

} // namespace

// Returns a copy, so a caller keeps consistent rules even if they are replaced meanwhile.
SalesCreditRules CurrentSalesCreditRules() {
    std::lock_guard lock(gRulesMutex);
    return gRules;
}

// Remembers the rules in force and installs the new ones. Scopes nest, and each destructor
// restores what its own constructor found.
ScopedSalesCreditRules::ScopedSalesCreditRules(SalesCreditRules rules) {
    std::lock_guard lock(gRulesMutex);
    previous_ = gRules;
    gRules = std::move(rules);
}

ScopedSalesCreditRules::~ScopedSalesCreditRules() {
    std::lock_guard lock(gRulesMutex);
    gRules = previous_;
}

// Standard Base64 with = padding.
std::string Base64Encode(std::string_view data) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every three bytes, rounded up.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // Whole three-byte groups, six bits per character from the top down.
    for (; i + 2 < data.size(); i += 3) {
        uint32_t n = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8) |
                     static_cast<uint8_t>(data[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One leftover byte gives two characters and ==, two give three characters and =. Example: M
    // becomes TQ== and Ma becomes TWE=.
    if (i + 1 == data.size()) {
        uint32_t n = static_cast<uint8_t>(data[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        uint32_t n = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace quenda::suite
