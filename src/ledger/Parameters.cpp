// System parameters and the calling subsystem.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "ledger/Globals.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace quenda {
namespace {

// Compares the parser's "SubID" property to each id without regard to letter case; an empty list
// of ids always gives false.
bool SubIdIsOneOf(const CParse& parser, std::initializer_list<std::string_view> ids) {
    const std::string subId = parser.GetProperty("SubID");
    for (std::string_view id : ids) {
        if (EqualsNoCase(subId, id))
            return true;
    }
    return false;
}

// The FValue of the first row a parameter query finds, none without a row. Inside a transaction the answer is
// kept until the transaction writes the table, so the parameters a save reads again cost no further read.
std::optional<Variant> ReadProfileValue(db::Connection& connection,
                                        std::string_view table,
                                        const std::string& sql,
                                        std::initializer_list<std::string_view> params) {
    // With no memo every call reads the database; with one, a repeated query with the same
    // parameters is answered from it.
    db::ReadMemo* memo = connection.Memo();
    std::string key;
    if (memo != nullptr) {
        key = sql;
        for (std::string_view p : params) {
            // The 0x1f separator keeps parameter boundaries in the key, so the parameters
            // ("AB","C") and ("A","BC") give different keys for the same statement.
            key += '\x1f';
            key += p;
        }
        // A kept empty vector records that the query found no row, so a known miss is answered
        // without another read.
        if (const std::vector<Variant>* kept = memo->Find(key))
            return kept->empty() ? std::nullopt : std::optional<Variant>(kept->front());
    }
    std::vector<Variant> values;
    // Parameters are bound in list order to the statement's "?" marks.
    for (std::string_view p : params)
        values.emplace_back(p);
    auto rs = connection.Execute(sql, values);
    std::optional<Variant> value;
    if (!rs->IsEOF())
        value = rs->Value("FValue");
    if (memo != nullptr) {
        std::vector<Variant> kept;
        if (value)
            kept.push_back(*value);
        // The table name given here ties the kept answer to that table, and a miss is kept as an
        // empty vector.
        memo->Keep(std::move(key), table, std::move(kept));
    }
    return value;
}

} // namespace

Variant
GetSystemProfile(const CDataSource& ds, std::string_view key, std::string_view category, const Variant& defaultValue) {
    auto connection = ds.Connection();
    // The module's own parameters may be stored under any letter case of "ARP"; the suite's are not.
    const bool own = category == profile::kArp;
    // Only this query upper-cases the stored category, so the "ARP" passed in also matches stored
    // variants such as "arp".
    static const std::string kOwn = "Select FValue From t_RP_SystemProfile Where UPPER(FCategory) = ? And FKey = ?";
    static const std::string kSuite = "Select FValue From t_SystemProfile Where FCategory = ? And FKey = ?";
    if (auto value = ReadProfileValue(*connection, own ? "t_RP_SystemProfile" : "t_SystemProfile", own ? kOwn : kSuite,
                                      {category, key}))
        return *value;
    // An absent row falls back to the caller's default; with an empty default the answer is "0",
    // never an empty value.
    if (!defaultValue.IsEmpty())
        return defaultValue;
    return Variant("0");
}

Variant GetARPProfileValue(const db::ConnectionPtr& connection, std::string_view key, std::string_view defaultValue) {
    // A null connection gives an empty Variant, not the "0" that the other fallbacks give.
    if (!connection)
        return Variant();
    // The key is quoted into the statement text and nothing is bound, so the memo key is the
    // statement text alone.
    if (auto value = ReadProfileValue(
                *connection, "t_RP_SystemProfile",
                " Select FValue From t_RP_SystemProfile Where UPPER(FCategory) = 'ARP' And FKey =" + SqlText(key), {}))
        return *value;
    if (!defaultValue.empty())
        return Variant(defaultValue);
    return Variant("0");
}

// Matches either side's name without regard to case; the first entry in table order wins.
const SystemParameter* FindSystemParameter(std::string_view key) {
    for (const SystemParameter& p : kSystemParameters) {
        if (EqualsNoCase(p.arKey, key) || EqualsNoCase(p.apKey, key))
            return &p;
    }
    return nullptr;
}

// Translates a parameter name to the chosen side: SideKey("FARCurYear", false) gives "FAPCurYear".
// Keys outside the table come back unchanged.
std::string_view SideKey(std::string_view key, bool receivable) {
    const SystemParameter* p = FindSystemParameter(key);
    if (p == nullptr)
        return key;
    return receivable ? p->arKey : p->apKey;
}

Variant GetSystemParameter(const CDataSource& ds, std::string_view key, bool receivable) {
    const SystemParameter* p = FindSystemParameter(key);
    if (p == nullptr) {
        // Only names listed in kSystemParameters may be read this way; any other key raises
        // instead of returning a default.
        throw ComError(err::kInvalidCall, "Quenda.Globals.GetSystemParameter",
                       "\"" + std::string(key) + "\" is not a system parameter of the module");
    }
    std::string_view name = receivable ? p->arKey : p->apKey;
    if (p->category == profile::kAny) {
        // Stored under whichever category the suite chose: read by key alone.
        auto connection = ds.Connection();
        static const std::string kSql = "select FValue from t_SystemProfile where FKey = ?";
        if (auto value = ReadProfileValue(*connection, "t_SystemProfile", kSql, {name}))
            return *value;
        // With no default in the table, a missing row reads as "0".
        return Variant(p->defaultValue != nullptr ? p->defaultValue : "0");
    }
    // A null table default becomes an empty Variant, so GetSystemProfile answers "0" for a missing
    // row.
    Variant defaultValue = p->defaultValue != nullptr ? Variant(p->defaultValue) : Variant();
    return GetSystemProfile(ds, name, p->category, defaultValue);
}

double ProfileNumber(const Variant& value) {
    // Null and empty values read as 0. Strings go through Val and other values through CDbl.
    if (value.IsNull() || value.IsEmpty())
        return 0;
    if (value.IsString())
        return Val(value.AsString());
    return CDbl(value);
}

bool ProfileIsOn(const Variant& value) {
    if (value.IsNull() || value.IsEmpty())
        return false;
    // Only spaces are trimmed. "True" counts as on in any letter case; other text counts only when
    // Val reads it as nonzero, so " 1 " is on and "0" is off.
    if (value.IsString()) {
        std::string text = value.AsString();
        int blanks = 0;
        while (blanks < static_cast<int>(text.size()) && text[static_cast<size_t>(blanks)] == ' ')
            ++blanks;
        text.erase(0, static_cast<size_t>(blanks));
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (EqualsNoCase(text, "True"))
            return true;
        return Val(text) != 0;
    }
    return CDbl(value) != 0;
}

bool IsInitFinished(const CDataSource& ds, bool receivable) {
    // The "0" default makes a missing row read as not finished.
    return ProfileIsOn(GetSystemProfile(ds, receivable ? "FFinishInitAR" : "FFinishInitAP", profile::kArp, "0"));
}

bool IsReceivableSide(const CParse& parser) {
    // "AR", "EAR" and "XS" are the receivable side; any other SubID counts as payable.
    return SubIdIsOneOf(parser, {"AR", "EAR", "XS"});
}

bool IsReceivableSide(const CDataSource& ds) {
    return IsReceivableSide(*ds.ParseObject());
}

bool IsRPSubSystem(const CParse& parser) {
    // Both sides and their extended forms, together with "IT" and "SUPER", belong to the
    // subsystem.
    return SubIdIsOneOf(parser, {"AR", "AP", "EAR", "EAP", "IT", "SUPER"});
}

bool IsRPSubSystem(const CDataSource& ds) {
    return IsRPSubSystem(*ds.ParseObject());
}

bool IsExtendedSubSystem(const CParse& parser) {
    return SubIdIsOneOf(parser, {"EAR", "EAP"});
}

bool IsExtendedSubSystem(const CDataSource& ds) {
    return IsExtendedSubSystem(*ds.ParseObject());
}

} // namespace quenda
