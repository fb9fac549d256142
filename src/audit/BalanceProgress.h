#pragma once
// Progress of a balance rebuild, for whoever started it: the command line prints a line per report, a
// service could forward it. The hook is process-wide and set by the caller; without one nothing is reported.
// Reports come on the thread that runs the rebuild, in its order. A hook that throws is ignored: progress
// never disturbs the rebuild it describes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quenda {

struct BalanceProgress {
    std::string_view operation; // "Quenda.NewBalUpdate.ReCalBal" or "p_rp_ReCalBalance"
    // "start", "delete", "carry", "opening" (from the side's first period only), then "post" (ReCalBal: the
    // ledger rows posted again) or "write" (p_rp_ReCalBalance: the balance keys written), then "finish".
    std::string_view stage;
    int64_t done = 0;  // rows posted or keys written so far ("post", "write", "finish"), otherwise 0
    int64_t total = 0; // rows to post or keys to write ("post", "write", "finish"), otherwise 0
    int32_t year = 0;  // "post": the period of the row just posted; otherwise the first period of the range
    int32_t period = 0;
};

using BalanceProgressHook = std::function<void(const BalanceProgress&)>;

// Installs the hook (an empty function removes it) and returns the one it replaces.
BalanceProgressHook SetBalanceProgressHook(BalanceProgressHook hook);

// Calls the installed hook, if any.
void ReportBalanceProgress(const BalanceProgress& progress);

// One line for a display, without a line break:
//   "Quenda.NewBalUpdate.ReCalBal: post 1200/10000 rows (2024/3)"
//   "p_rp_ReCalBalance: write 40/100 keys (from 2024/1)"
//   "Quenda.NewBalUpdate.ReCalBal: carry (from 2024/1)"
std::string FormatBalanceProgress(const BalanceProgress& progress);

// How often the posting stage reports: about a hundred times over `total` rows, and never less often than
// every 1000 rows.
int64_t ProgressStep(int64_t total);

} // namespace quenda
