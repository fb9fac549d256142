#pragma once
// What the stand-ins of the suite's sibling components share:
//  - a journal of the calls they received (component, member, arguments), kept in memory because several of
//    them are called from inside a write transaction where a row of their own could not be written safely;
//  - a process-wide failure switch, so that a test can make a member raise, or answer a fixed value the way a
//    refusing component does;
//  - the caller's properties parsed as every sibling parses its first argument;
//  - the number counters of zs_BillNumber, which the numbering stand-ins advance.
#include "frame/CParse.h"
#include "host/Component.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quenda::suite {

struct JournalEntry {
    std::string component; // creation name
    std::string member;
    host::Args args; // as received, before the member changed any of them
};

class CallJournal {
public:
    static void Record(std::string_view component, std::string_view member, const host::Args& args);
    // The calls of a component (any letter case), of one member when it is given, oldest first.
    static std::vector<JournalEntry> Calls(std::string_view component, std::string_view member = {});
    static void Clear();
};

// While alive, every call of `member` ("" = every member) of the named stand-in fails: it raises a failure
// of its own, or, with an answer, returns that answer without doing anything and leaves the calling
// thread's pending error set, as a component that answers false instead of raising does.
class FailSwitch {
public:
    explicit FailSwitch(std::string component, std::string member = {});
    FailSwitch(std::string component, std::string member, Variant answer);
    ~FailSwitch();
    FailSwitch(const FailSwitch&) = delete;
    FailSwitch& operator=(const FailSwitch&) = delete;

private:
    uint64_t id_;
};

// Base of the stand-ins: journals each call, applies the failure switch, then dispatches by method table.
class StandIn : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) final;
    // The member's work; an unknown member raises 438 through host::NoSuchMethod.
    virtual Variant Invoke(std::string_view method, host::Args& args) = 0;
};

// The caller's connection properties, the first argument of every sibling member.
CParse ParseProps(const Variant& propsString);

// The next number of a counter of zs_BillNumber (its prefix, then the advanced count with at least its
// length in digits). A counter that does not exist yet starts at 1 with no prefix and six digits. The count
// is advanced on the calling thread's transaction when there is one, else in a transaction of its own.
std::string NextCounterNumber(const std::string& connectString, std::string_view counter, std::string_view key);
// The number the counter would give next, without moving it.
std::string PeekCounterNumber(const std::string& connectString, std::string_view counter, std::string_view key);

} // namespace quenda::suite
