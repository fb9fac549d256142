#include "suite/StandIn.h"

#include "core/ComError.h"
#include "core/Convert.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/Connection.h"
#include "host/Transaction.h"

#include <atomic>
#include <cstdio>
#include <deque>

namespace quenda::suite {
namespace {

// A long-running service would otherwise grow the journal without end; tests look at the last calls only.
constexpr size_t kJournalLimit = 10000;

// Entries are kept in arrival order with the oldest at the front, which lets Calls answer oldest
// first.
struct JournalStore {
    std::mutex mutex;
    std::deque<JournalEntry> entries;
};

JournalStore& Journal() {
    static JournalStore store;
    return store;
}

struct Failure {
    uint64_t id;
    std::string component;
    std::string member; // empty for every member
    bool answers;
    Variant answer;
};

struct FailureStore {
    std::mutex mutex;
    std::vector<Failure> failures;
    // Ids start at 1 and grow by one per switch, so two switches on the same component and member
    // are still told apart when one of them is destroyed.
    std::atomic<uint64_t> nextId{1};
};

FailureStore& Failures() {
    static FailureStore store;
    return store;
}

bool FindFailure(std::string_view component, std::string_view member, Failure* found) {
    auto& store = Failures();
    std::lock_guard lock(store.mutex);
    // The search runs from the back, so the switch added last wins among those that match. A
    // switch with an empty member matches every member, and names are compared without regard to
    // letter case.
    for (auto it = store.failures.rbegin(); it != store.failures.rend(); ++it) {
        if (EqualsNoCase(it->component, component) && (it->member.empty() || EqualsNoCase(it->member, member))) {
            *found = *it;
            return true;
        }
    }
    return false;
}

uint64_t AddFailure(std::string component, std::string member, bool answers, Variant answer) {
    auto& store = Failures();
    std::lock_guard lock(store.mutex);
    uint64_t id = store.nextId++;
    store.failures.push_back(Failure{id, std::move(component), std::move(member), answers, std::move(answer)});
    return id;
}

// Zero-pads the count to FLength digits; the width is clamped to 0..20 and is 4 when FLength is
// null. For example, FPrefix AR, FLength 4 and FCurNo 7 give AR0007, and a count wider than the
// width is printed whole.
std::string FormatCounter(const db::Recordset& rs) {
    std::string prefix = rs.Value("FPrefix").IsNull() ? std::string() : CStr(rs.Value("FPrefix"));
    int length = rs.Value("FLength").IsNull() ? 4 : CLng(rs.Value("FLength"));
    long long number = static_cast<long long>(CDbl(rs.Value("FCurNo")));
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", length < 0 ? 0 : (length > 20 ? 20 : length), number);
    return prefix + digits;
}

std::string AdvanceCounter(const std::string& connectString, std::string_view counter, std::string_view key) {
    db::Connection connection;
    connection.Open(connectString);
    const std::vector<Variant> where{Variant(counter), Variant(key)};
    int64_t rows = 0;
    // A missing row shows as zero rows updated. It is then created already at 1 with no prefix and
    // six digits, so the first number issued is 000001.
    connection.Execute("update zs_BillNumber set FCurNo=isnull(FCurNo,0)+1 where FCounter=? and FKey=?", where, &rows);
    if (rows == 0) {
        connection.Execute("insert into zs_BillNumber(FCounter,FKey,FPrefix,FLength,FCurNo) values(?,?,'',6,1)", where);
    }
    auto rs = connection.Execute("select FPrefix,FLength,FCurNo from zs_BillNumber where FCounter=? and FKey=?", where);
    return FormatCounter(*rs);
}

} // namespace

void CallJournal::Record(std::string_view component, std::string_view member, const host::Args& args) {
    auto& store = Journal();
    std::lock_guard lock(store.mutex);
    store.entries.push_back(JournalEntry{std::string(component), std::string(member), args});
    // Past kJournalLimit the oldest entry is dropped, so the journal never holds more than that
    // many entries.
    if (store.entries.size() > kJournalLimit)
        store.entries.pop_front();
}

std::vector<JournalEntry> CallJournal::Calls(std::string_view component, std::string_view member) {
    auto& store = Journal();
    std::lock_guard lock(store.mutex);
    std::vector<JournalEntry> calls;
    for (const auto& entry : store.entries) {
        if (EqualsNoCase(entry.component, component) && (member.empty() || EqualsNoCase(entry.member, member)))
            calls.push_back(entry);
    }
    return calls;
}

void CallJournal::Clear() {
    auto& store = Journal();
    std::lock_guard lock(store.mutex);
    store.entries.clear();
}

FailSwitch::FailSwitch(std::string component, std::string member)
    : id_(AddFailure(std::move(component), std::move(member), false, Variant())) {}

FailSwitch::FailSwitch(std::string component, std::string member, Variant answer)
    : id_(AddFailure(std::move(component), std::move(member), true, std::move(answer))) {}

FailSwitch::~FailSwitch() {
    auto& store = Failures();
    std::lock_guard lock(store.mutex);
    std::erase_if(store.failures, [this](const Failure& f) { return f.id == id_; });
}

Variant StandIn::Dispatch(std::string_view method, host::Args& args) {
    // The call is recorded before the switches are checked, so failed calls appear in the journal
    // too.
    CallJournal::Record(CreationName(), method, args);
    Failure failure;
    if (FindFailure(CreationName(), method, &failure)) {
        ComError error(err::kFail, CreationName() + "." + std::string(method),
                       "The component was told to fail for a test");
        // Without an answer the error is raised. With one, the error is left as the thread's
        // pending error, the fixed answer is returned and Invoke never runs.
        if (!failure.answers)
            throw error;
        SetPendingError(error);
        return failure.answer;
    }
    return Invoke(method, args);
}

CParse ParseProps(const Variant& propsString) {
    // A caller hands the same properties to every member it calls; the last string parsed on this thread is
    // kept so that a save calling several siblings splits it once.
    thread_local std::string lastText;
    thread_local CParse lastParsed;
    thread_local bool kept = false;
    std::string text = CStr(propsString);
    if (kept && text == lastText)
        return lastParsed;
    CParse parser;
    parser.ParseString(text);
    // kept is cleared before the cached pair is replaced, so if copying the parser throws, a later
    // call cannot return the old parse for the new text.
    kept = false;
    lastParsed = parser;
    lastText = std::move(text);
    kept = true;
    return parser;
}

std::string NextCounterNumber(const std::string& connectString, std::string_view counter, std::string_view key) {
    // Inside a caller's transaction the advance becomes part of it.
    if (host::CurrentTransaction())
        return AdvanceCounter(connectString, counter, key);
    // Alone, the advance and the read back must still be one step, or two callers could read one number.
    host::TransactionScope scope;
    std::string number = AdvanceCounter(connectString, counter, key);
    // A transaction that cannot complete raises instead of returning a number that was never kept.
    if (!scope.Complete())
        throw ComError(err::kFail, "Suite.NumberCounter", "The number counter could not be advanced");
    return number;
}

std::string PeekCounterNumber(const std::string& connectString, std::string_view counter, std::string_view key) {
    db::Connection connection;
    connection.Open(connectString);
    // Adds one to the stored count without writing it, which matches what NextCounterNumber would
    // issue next.
    auto rs = connection.Execute("select FPrefix,FLength,isnull(FCurNo,0)+1 as FCurNo from zs_BillNumber "
                                 "where FCounter=? and FKey=?",
                                 {Variant(counter), Variant(key)});
    if (rs->IsEOF())
        return FormatCounter(*connection.Execute("select '' as FPrefix,6 as FLength,1 as FCurNo"));
    return FormatCounter(*rs);
}

} // namespace quenda::suite
