#pragma once
// Progress of a balance rebuild, for whoever started it: the command line prints a line per report, a
// service could forward it. The hook is process-wide and set by the caller; without one nothing is reported.
// Reports come on the thread that runs the rebuild, in its order. A hook that throws is ignored: progress
// never disturbs the rebuild it describes.
#include <cstdint>
#include <functional>
#include <string_view>

namespace quenda {

struct BalanceProgress {
    std::string_view operation; // "Quenda.NewBalUpdate.ReCalBal" or "p_rp_ReCalBalance"
    std::string_view stage;     // "start", "delete", "carry", "opening", "post", "finish"
    int64_t done = 0;           // rows posted so far ("post"), otherwise 0
    int64_t total = 0;          // rows to post ("post" and "finish"), otherwise 0
    int32_t year = 0;           // the period being posted ("post"), otherwise the range's first period
    int32_t period = 0;
};

using BalanceProgressHook = std::function<void(const BalanceProgress&)>;

// Installs the hook (an empty function removes it) and returns the one it replaces.
BalanceProgressHook SetBalanceProgressHook(BalanceProgressHook hook);

// Calls the installed hook, if any.
void ReportBalanceProgress(const BalanceProgress& progress);

// How often the posting stage reports: about a hundred times over `total` rows, and never less often than
// every 1000 rows.
int64_t ProgressStep(int64_t total);

} // namespace quenda
