#pragma once
// Stand-ins of the suite's sales-credit components: they journal every request in zs_SalesCreditJournal
// and answer by rules that tests (and a demo) can set; within those rules CheckCredit answers from the credit
// setup and the ledger (credit options, limits and terms, and what the customer owes).
#include <mutex>
#include <string>

namespace quenda::suite {

struct SalesCreditRules {
    bool adjustAnswer = true;                     // AdjustCredit's answer
    std::string adjustReason;                     // the pending error description when it answers false
    bool checkAnswer = true;                      // CheckCredit's answer
    std::string breach = "credit limit exceeded"; // what the result describes when CheckCredit answers false
    bool raise = false;                           // both members raise instead of answering
};

// Process-wide rules; ScopedSalesCreditRules restores the previous ones.
SalesCreditRules CurrentSalesCreditRules();

class ScopedSalesCreditRules {
public:
    explicit ScopedSalesCreditRules(SalesCreditRules rules);
    ~ScopedSalesCreditRules();
    ScopedSalesCreditRules(const ScopedSalesCreditRules&) = delete;
    ScopedSalesCreditRules& operator=(const ScopedSalesCreditRules&) = delete;

private:
    SalesCreditRules previous_;
};

// Base64 of a text (NetPacket's encoding).
std::string Base64Encode(std::string_view data);

} // namespace quenda::suite
