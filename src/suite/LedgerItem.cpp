// Stand-ins of the suite's base-data service: an item is a row of t_Item (code and name within an item
// class), with the detail row of its class (t_Organization for customers, t_Supplier for suppliers,
// t_department, t_Emp), so that every statement that joins or updates the detail tables finds a created item.
//
// Both join the calling thread's transaction: an item created for a bill that then fails to save goes with
// it, and a save that created an item finds it again before it commits.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "db/Connection.h"
#include "host/Registry.h"
#include "suite/StandIn.h"

namespace quenda::suite {
namespace {

class ItemInfo : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<ItemInfo> kMethods{{"ExistenceCheck", &ItemInfo::ExistenceCheck}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // ExistenceCheck(props, Number, ItemClassID): the id of the item with that code in that class; 0 when
    // there is none. Deleted items do not count.
    Variant ExistenceCheck(host::Args& args) {
        CParse props = ParseProps(host::Arg(args, 0));
        const std::string number = TextOrEmpty(host::Arg(args, 1));
        const int32_t itemClass = IsBlank(host::Arg(args, 2)) ? 0 : CLng(host::Arg(args, 2));
        db::Connection connection;
        connection.Open(props.ConStr());
        auto rs = connection.Execute("select FItemID from t_Item where FItemClassID=? and FNumber=? and "
                                     "coalesce(FDeleted,0)=0 order by FItemID",
                                     {Variant(itemClass), Variant(number)});
        return Variant(rs->IsEOF() ? 0 : CLng(rs->Value("FItemID")));
    }
};

class ItemUpdate : public StandIn {
protected:
    Variant Invoke(std::string_view method, host::Args& args) override {
        static const host::MethodTable<ItemUpdate> kMethods{{"Create", &ItemUpdate::Create}};
        if (auto m = kMethods.Find(method))
            return (this->*m)(args);
        host::NoSuchMethod(CreationName(), method);
    }

private:
    // Create(props, item class, item bag with FNumber, FName, FShortNumber, FParentID, FLevel, FDetail): the
    // new item's id. A code must be unique within its class.
    Variant Create(host::Args& args) {
        const std::string source = CreationName() + ".Create";
        CParse props = ParseProps(host::Arg(args, 0));
        const int32_t itemClass = IsBlank(host::Arg(args, 1)) ? 0 : CLng(host::Arg(args, 1));
        auto item = host::Arg(args, 2).As<Dictionary>();
        if (itemClass <= 0)
            throw ComError(err::kInvalidArgument, source, "Invalid item class");
        if (!item)
            throw ComError(err::kMissingArgument, source, "Missing value: the item");
        const std::string number = TextOrEmpty(item->Get("FNumber"));
        const std::string name = TextOrEmpty(item->Get("FName"));
        if (number.empty())
            throw ComError(err::kMissingArgument, source, "Missing value: FNumber");
        if (name.empty())
            throw ComError(err::kMissingArgument, source, "Missing value: FName");

        db::Connection connection;
        connection.Open(props.ConStr());
        auto taken = connection.Execute("select FItemID from t_Item where FItemClassID=? and FNumber=?",
                                        {Variant(itemClass), Variant(number)});
        if (!taken->IsEOF()) {
            throw ComError(err::kRowExists, source,
                           "An item of class " + std::to_string(itemClass) + " with the code " + number +
                                   " exists already");
        }
        // Items of every class share one id range, as t_Item keys them.
        auto last = connection.Execute("select max(FItemID) as FItemID from t_Item");
        const int32_t id = (last->IsEOF() || IsBlank(last->Value("FItemID")) ? 0 : CLng(last->Value("FItemID"))) + 1;
        auto valueOr = [&item](const char* key, const Variant& fallback) {
            const Variant& v = item->Get(key);
            return IsBlank(v) ? fallback : v;
        };
        connection.Execute("insert into t_Item (FItemID, FItemClassID, FNumber, FName, FShortNumber, FDetail, "
                           "FParentID, FLevel) values (?, ?, ?, ?, ?, ?, ?, ?)",
                           {Variant(id), Variant(itemClass), Variant(number), Variant(name),
                            Variant(TextOrEmpty(valueOr("FShortNumber", Variant(number)))),
                            Variant(CLng(valueOr("FDetail", 1))), Variant(CLng(valueOr("FParentID", 0))),
                            Variant(CLng(valueOr("FLevel", 1)))});
        switch (itemClass) {
        case 1:
            connection.Execute("insert into t_Organization (FItemID) values (?)", {Variant(id)});
            break;
        case 8:
            connection.Execute("insert into t_Supplier (FItemID) values (?)", {Variant(id)});
            break;
        case 2:
            connection.Execute("insert into t_department (FItemID, FNumber) values (?, ?)",
                               {Variant(id), Variant(number)});
            break;
        case 3:
            connection.Execute("insert into t_Emp (FItemID, FNumber) values (?, ?)", {Variant(id), Variant(number)});
            break;
        default:
            break;
        }
        return Variant(id);
    }
};

const host::ClassRegistration<ItemInfo> kItemInfo("LedgerItem.ItemInfo", host::TransactionMode::kJoinsAmbient);
const host::ClassRegistration<ItemUpdate> kItemUpdate("LedgerItem.ItemUpdate", host::TransactionMode::kJoinsAmbient);

} // namespace
} // namespace quenda::suite
