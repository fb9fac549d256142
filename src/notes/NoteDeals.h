#pragma once
// What the note's deals share: the credit update every deal ends with, the writers of the deal and
// verification tables, the reading of a property bag, and the state guard of the note.
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "db/Connection.h"
#include "frame/CommandBuilder.h"
#include "frame/PublicClass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quenda::notes {

// Note states (t_RP_Bill.FStatus).
constexpr int32_t kNoteAudited = 1;
constexpr int32_t kNoteEndorsed = 2;
constexpr int32_t kNoteUnEndorsed = 9;
constexpr int32_t kNoteReturned = 10; // and above: the state before the return plus 10

// A whole number of a stored or given value; Empty and Null read as 0.
inline int32_t WholeOrZero(const Variant& v) {
    return IsBlank(v) ? 0 : CLng(v);
}

// A whole number of a bag; a missing key, Empty and Null read as the default.
inline int32_t LongIn(const Dictionary& d, std::string_view key, int32_t defaultValue = 0) {
    const Variant& v = d.Get(key);
    return IsBlank(v) ? defaultValue : CLng(v);
}

inline Currency MoneyIn(const Dictionary& d, std::string_view key) {
    const Variant& v = d.Get(key);
    return IsBlank(v) ? Currency{} : CCur(v);
}

inline Currency Negated(Currency v) {
    return Currency::FromScaled(-v.scaled);
}

// "yyyy-mm-dd" of a date value; "" when it is missing.
inline std::string DayOf(const Variant& v) {
    return IsBlank(v) ? std::string() : FormatDateOnly(CDate(v));
}

// The base amount of a bill-currency amount: times the rate when the currency's operator is "*", else divided
// by it (a rate of 0 divides to 0 rather than failing the deal on a missing rate).
Currency BaseAmount(Currency amountFor, double rate, const std::string& op);

// Tells the sales credit service that a note's deal changed the partner's exposure. A refusal or a failure of
// the service raises 109 with the credit message and the service's own reason, so that the deal is not
// committed with stale credit data.
void UpdateCredit(PublicClass& self, const Variant& sDsn, int32_t detailActType, int32_t noteId, int32_t doSwitch);

// Table writers seeded with a bag, their columns declared in the order the tables keep them.
std::unique_ptr<CommandBuilder>
GetEndorseCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn);
std::unique_ptr<CommandBuilder>
GetTransferCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn);
std::unique_ptr<CommandBuilder>
GetDiscountCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn);
std::unique_ptr<CommandBuilder>
GetSettleCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn);
std::unique_ptr<CommandBuilder>
GetCheckInfoCommand(PublicClass& self, const DictionaryPtr& props, const db::ConnectionPtr& cn);

} // namespace quenda::notes
