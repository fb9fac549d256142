#include "db/Session.h"

#include "core/ComError.h"
#include "core/ErrorNumbers.h"
#include "core/Text.h"
#include "db/StatementLog.h"

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

namespace quenda::db {
namespace {

std::atomic<uint64_t> gNextSessionId{1};

thread_local SessionBroker* tBroker = nullptr;

} // namespace

Session::Session() : id_(gNextSessionId.fetch_add(1)) {
    StatementLog::Instance().CountSessionOpened();
}

void Session::BeforeWrite() {
    if (!enlisted_ || writing_)
        return;
    BeginWrite();
    writing_ = true;
}

const std::vector<Variant>* ReadMemo::Find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.values;
}

namespace {

// The bit of ReadMemo's length mask that stands for a name of this length (bit 0: any longer than 63).
uint64_t LengthBit(std::size_t length) {
    return length < 64 ? uint64_t{1} << length : 1;
}

// The bit of Written's mask for the t-th table; past the 63rd, the last bit stands for all the rest.
uint64_t TableBit(std::size_t t) {
    return uint64_t{1} << (t < 63 ? t : 63);
}

} // namespace

ReadMemo::Entry& ReadMemo::Put(std::string key, std::string_view table) {
    std::string folded = FoldAscii(table);
    if (std::find(tables_.begin(), tables_.end(), folded) == tables_.end()) {
        lengths_ |= LengthBit(folded.size());
        tables_.push_back(folded);
    }
    Entry& entry = entries_[std::move(key)];
    entry = Entry{std::move(folded), {}, nullptr};
    return entry;
}

void ReadMemo::Keep(std::string key, std::string_view table, std::vector<Variant> values) {
    Put(std::move(key), table).values = std::move(values);
}

const ReadMemo::Result* ReadMemo::FindResult(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.result.get();
}

void ReadMemo::KeepResult(std::string key, std::string_view table, Result result) {
    Put(std::move(key), table).result = std::make_shared<const Result>(std::move(result));
}

namespace {

// The characters a name is made of, as a table indexed by byte.
constexpr std::array<bool, 256> kNameChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                             (c >= '0' && c <= '9') || c == '_' || c == '@' || c == '#' || c == '$' ||
                                             c >= 0x80;
    }
    return table;
}();

bool IsNameChar(unsigned char c) {
    return kNameChars[c];
}

bool EqualsFolded(std::string_view word, const std::string& folded) {
    if (word.size() != folded.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        if (c != folded[i])
            return false;
    }
    return true;
}

} // namespace

void ReadMemo::Written(std::string_view statement) {
    if (entries_.empty())
        return;
    // Every write statement passes here: the text is read once, word by word, and a table counts when a
    // whole name (bare, bracketed, quoted or after its schema) is its name. A name inside a string literal
    // counts too: forgetting too much costs only a read.
    uint64_t named = 0; // bit per index of tables_
    const std::size_t n = statement.size();
    for (std::size_t i = 0; i < n;) {
        if (!IsNameChar(static_cast<unsigned char>(statement[i]))) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < n && IsNameChar(static_cast<unsigned char>(statement[i])))
            ++i;
        const std::size_t length = i - begin;
        if ((lengths_ & LengthBit(length)) == 0)
            continue;
        const std::string_view word = statement.substr(begin, length);
        for (std::size_t t = 0; t < tables_.size(); ++t) {
            if (EqualsFolded(word, tables_[t]))
                named |= TableBit(t);
        }
    }
    if (named == 0)
        return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const auto t =
                static_cast<std::size_t>(std::find(tables_.begin(), tables_.end(), it->second.table) - tables_.begin());
        if ((named & TableBit(t)) != 0) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    // Every entry of a named table is gone: so is the table.
    std::vector<std::string> remaining;
    lengths_ = 0;
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        if ((named & TableBit(t)) == 0) {
            lengths_ |= LengthBit(tables_[t].size());
            remaining.push_back(std::move(tables_[t]));
        }
    }
    tables_ = std::move(remaining);
}

void ReadMemo::Clear() {
    entries_.clear();
    tables_.clear();
    lengths_ = 0;
}

ReadMemo* Session::Memo() {
    if (!enlisted_)
        return nullptr;
    if (!memoChecked_) {
        memoChecked_ = true;
        // Read before anything is kept in this transaction: a commit by another connection after this point
        // shows in the next transaction's check.
        std::optional<int64_t> version = OthersCommits();
        if (!version || version != memoVersion_ || memo_.Size() > kMaxKeptReads)
            memo_.Clear();
        memoVersion_ = version;
    }
    return &memo_;
}

void Session::Commit() {
    if (!memoVersion_)
        memo_.Clear();
    if (writing_) {
        writing_ = false;
        try {
            CommitWrite();
        } catch (...) {
            memo_.Clear();
            MarkUnhealthy();
            throw;
        }
    }
    enlisted_ = false;
}

void Session::Rollback() {
    memo_.Clear();
    if (writing_) {
        writing_ = false;
        try {
            RollbackWrite();
        } catch (...) {
            MarkUnhealthy();
        }
    }
    enlisted_ = false;
}

std::string ConnectStringItem(std::string_view connectString, std::string_view key) {
    std::string_view rest = connectString;
    while (!rest.empty()) {
        auto semi = rest.find(';');
        std::string_view item = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        auto eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (EqualsNoCase(TrimText(item.substr(0, eq)), key)) {
            std::string_view value = TrimText(item.substr(eq + 1));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
    }
    return {};
}

namespace {

struct Engine {
    std::string provider;
    SessionFactory factory;
};

// Filled by static registrations before main and only read afterwards, so reads take no lock.
std::vector<Engine>& Engines() {
    static std::vector<Engine> engines;
    return engines;
}

} // namespace

void RegisterEngine(std::string_view provider, SessionFactory factory) {
    for (Engine& engine : Engines()) {
        if (EqualsNoCase(engine.provider, provider)) {
            engine.factory = factory;
            return;
        }
    }
    Engines().push_back({std::string(provider), factory});
}

SessionPtr OpenSession(const std::string& connectString) {
    std::string provider = ConnectStringItem(connectString, "Provider");
    for (const Engine& engine : Engines()) {
        if (EqualsNoCase(engine.provider, provider))
            return engine.factory(connectString);
    }
    if (connectString.empty()) {
        throw ComError(err::kDbConnection, "Quenda.Connection", "The connection string is empty");
    }
    std::string engine = provider.empty() ? std::string("ODBC") : provider;
    throw ComError(err::kDbConnection, "Quenda.Connection",
                   "No database engine \"" + engine + "\" is available in this build (connection string provider)");
}

SessionBroker* CurrentBroker() {
    return tBroker;
}

BrokerScope::BrokerScope(SessionBroker* broker) : previous_(tBroker) {
    tBroker = broker;
}

BrokerScope::~BrokerScope() {
    tBroker = previous_;
}

struct SessionPool::Impl {
    std::mutex mutex;
    std::deque<SessionPtr> idle; // most recently used at the back
};

SessionPool::SessionPool() : impl_(std::make_shared<Impl>()) {}

SessionPool& SessionPool::Instance() {
    static SessionPool pool;
    return pool;
}

SessionPtr SessionPool::Take(const std::string& connectString) {
    {
        std::lock_guard lock(impl_->mutex);
        for (auto it = impl_->idle.rbegin(); it != impl_->idle.rend(); ++it) {
            if ((*it)->ConnectString() == connectString) {
                SessionPtr session = std::move(*it);
                impl_->idle.erase(std::next(it).base());
                return session;
            }
        }
    }
    return OpenSession(connectString);
}

void SessionPool::Give(SessionPtr session) {
    if (!session || !session->Healthy() || session->Enlisted())
        return;
    // Bounded, so that many databases used one after another (tests, a long-running service) do not
    // keep a session open on each of them.
    constexpr size_t kMaxIdle = 16;
    std::lock_guard lock(impl_->mutex);
    impl_->idle.push_back(std::move(session));
    if (impl_->idle.size() > kMaxIdle)
        impl_->idle.pop_front();
}

void SessionPool::Clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->idle.clear();
}

} // namespace quenda::db
