#include "suite/SalesCredit.h"

#include "db/Connection.h"
#include "frame/CParse.h"
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "host/Registry.h"

namespace quenda::suite {
namespace {

std::mutex gRulesMutex;
SalesCreditRules gRules;

Variant IntOrNull(const Dictionary& request, std::string_view key) {
    Variant v;
    if (!request.Lookup(key, &v) || v.IsNull() || v.IsEmpty())
        return Variant::Null();
    return Variant(CLng(v));
}

// Writes one journal row on the caller's database (and within its transaction, so a rolled-back bill
// leaves no credit trace either).
void Journal(const std::string& member, const Dictionary& request) {
    Variant dsn;
    if (!request.Lookup("sDsn", &dsn) || dsn.IsNull()) {
        throw ComError(err::kMissingArgument, "SalesCredit", "The credit request carries no sDsn");
    }
    CParse parser;
    parser.ParseString(CStr(dsn));
    Variant user = Variant::Null();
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
        return Variant(true);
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

    Variant SetDictionary(host::Args& args) {
        if (args.empty())
            return dict_ ? Variant(dict_) : Variant::Null();
        dict_ = host::Arg(args, 0).As<Dictionary>();
        return {};
    }

    Variant Base64Data(host::Args&) {
        std::string text;
        if (dict_)
            Write(*dict_, text);
        return Variant(Base64Encode(text));
    }

    DictionaryPtr dict_;
};

const host::ClassRegistration<SetData> kSet("SalesCredit.SetData", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<SetData> kSetNpx("NPX_SalesCredit.SetData", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<GetData> kGet("SalesCredit.GetData", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<GetData> kGetNpx("NPX_SalesCredit.GetData", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<Packet> kPacket("NetPacket.Packet", host::TransactionMode::kNone);

} // namespace

SalesCreditRules CurrentSalesCreditRules() {
    std::lock_guard lock(gRulesMutex);
    return gRules;
}

ScopedSalesCreditRules::ScopedSalesCreditRules(SalesCreditRules rules) {
    std::lock_guard lock(gRulesMutex);
    previous_ = gRules;
    gRules = std::move(rules);
}

ScopedSalesCreditRules::~ScopedSalesCreditRules() {
    std::lock_guard lock(gRulesMutex);
    gRules = previous_;
}

std::string Base64Encode(std::string_view data) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        uint32_t n = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8) |
                     static_cast<uint8_t>(data[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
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
