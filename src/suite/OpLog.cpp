// Stand-in of the suite's operation-log writer: one row of zs_OpLog per entry, holding the operation's name,
// when it started and ended (to the millisecond, so the duration is their difference) and how it ended.
//
// The writer is created plainly and writes on sessions of its own, outside any transaction: an entry must
// survive the rollback of the call it times, or failed calls would leave no trace. Where it writes and whether
// it writes at all are process-wide settings, read from the environment at first use and changeable at run
// time through the members SetEnabled and SetLogDatabase:
//
//   QUENDA_OPLOG     "0", "off", "false" or "no" switch logging off; anything else, or unset, leaves it on.
//   QUENDA_OPLOG_DB  the connect string of the database holding zs_OpLog. Without one there is nowhere to
//                    write, and the writer reports itself switched off.
//
// On SQLite give the log a database file of its own: a writer sharing the file with a running write
// transaction cannot write until that transaction ends, and drops the entry after a short wait.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Text.h"
#include "db/Connection.h"
#include "host/Registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace quenda::suite {
namespace {

class Settings {
public:
    static constexpr int kBusyTimeoutMs = 250;

    static Settings& Instance() {
        static Settings settings;
        return settings;
    }

    bool Enabled() const {
        std::lock_guard lock(mutex_);
        return enabled_ && !database_.empty();
    }

    // The connect string the writer opens. A log must not hold up the call it times: on an SQLite database
    // that another session keeps locked, the write gives up after a moment (and the entry is lost) instead of
    // waiting the engine's usual minute, unless the connect string sets its own busy timeout.
    std::string Database() const {
        std::lock_guard lock(mutex_);
        if (EqualsNoCase(db::ConnectStringItem(database_, "Provider"), "sqlite") &&
            db::ConnectStringItem(database_, "Busy Timeout").empty())
            return database_ + ";Busy Timeout=" + std::to_string(kBusyTimeoutMs);
        return database_;
    }

    void SetEnabled(bool on) {
        std::lock_guard lock(mutex_);
        enabled_ = on;
    }

    void SetDatabase(std::string connectString) {
        std::lock_guard lock(mutex_);
        database_ = std::move(connectString);
    }

private:
    Settings() {
        if (const char* flag = std::getenv("QUENDA_OPLOG")) {
            std::string value = FoldAscii(flag);
            enabled_ = !(value == "0" || value == "off" || value == "false" || value == "no");
        }
        if (const char* database = std::getenv("QUENDA_OPLOG_DB"))
            database_ = database;
    }

    mutable std::mutex mutex_;
    bool enabled_ = true;
    std::string database_;
};

// Local wall-clock time as "yyyy-mm-dd hh:mm:ss.fff": the date form of the suite's tables, with the
// milliseconds that timing a server call needs.
std::string NowWithMilliseconds() {
    auto now = std::chrono::system_clock::now();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    return buffer;
}

class Log : public host::Component {
protected:
    Variant Dispatch(std::string_view method, host::Args& args) override {
        static const host::MethodTable<Log> kMethods{{"IsEnabled", &Log::IsEnabled},
                                                     {"LogStart", &Log::LogStart},
                                                     {"LogEnd", &Log::LogEnd},
                                                     {"SetEnabled", &Log::SetEnabled},
                                                     {"SetLogDatabase", &Log::SetLogDatabase}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    Variant IsEnabled(host::Args&) { return Variant(Settings::Instance().Enabled()); }

    // Opens an entry; its row id is the handle.
    Variant LogStart(host::Args& args) {
        std::string operation = CStr(host::Arg(args, 0));
        db::Connection cn;
        cn.Open(Settings::Instance().Database());
        cn.Execute("INSERT INTO zs_OpLog (FOperation, FStartTime) VALUES (?, ?)",
                   {Variant(operation), Variant(NowWithMilliseconds())});
        auto rs = cn.Execute("SELECT SCOPE_IDENTITY()");
        return Variant(CLng(rs->Value(0)));
    }

    // Closes an entry; an unknown handle (0 among them) changes nothing.
    Variant LogEnd(host::Args& args) {
        int32_t handle = CLng(host::Arg(args, 0));
        int32_t status = CLng(host::Arg(args, 1));
        db::Connection cn;
        cn.Open(Settings::Instance().Database());
        cn.Execute("UPDATE zs_OpLog SET FEndTime=?, FStatus=? WHERE FID=? AND FEndTime IS NULL",
                   {Variant(NowWithMilliseconds()), Variant(status), Variant(handle)});
        return {};
    }

    // Administration, for the service and for tests: process-wide, they reach every thread's writer.
    Variant SetEnabled(host::Args& args) {
        Settings::Instance().SetEnabled(CBool(host::Arg(args, 0)));
        return {};
    }

    Variant SetLogDatabase(host::Args& args) {
        const Variant& value = host::Arg(args, 0);
        Settings::Instance().SetDatabase(value.IsNull() || value.IsEmpty() ? std::string() : CStr(value));
        return {};
    }
};

const host::ClassRegistration<Log> kRegistration("OpLog.Log", host::TransactionMode::kNone);

} // namespace
} // namespace quenda::suite
