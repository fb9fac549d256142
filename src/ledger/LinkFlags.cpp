// The link counters of source bills (FConnectFlag, or FChildren where a head table has no FConnectFlag),
// changed by one when a destination bill stops or starts pointing to them.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/SqlValues.h"
#include "core/Text.h"
#include "frame/OperationLog.h"
#include "ledger/WriteBack.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quenda {
namespace {

// One page of a bill class: the table that stores it, plus the class's head and entry primary key
// columns used to join its pages.
struct PageInfo {
    std::string table;
    std::string headKey;
    std::string entryKey;
};

using Pages = std::map<int32_t, PageInfo>; // by page number

// Gives an empty string when the field is absent or holds null or empty, so missing columns read
// as blank instead of failing.
std::string Text(const db::Recordset& rs, std::string_view field) {
    if (rs.FieldIndex(field) < 0)
        return "";
    const Variant& v = rs.Value(field);
    return v.IsNull() || v.IsEmpty() ? std::string() : CStr(v);
}

// Reads the same way as Text, but gives 0.
int32_t Whole(const db::Recordset& rs, std::string_view field) {
    if (rs.FieldIndex(field) < 0)
        return 0;
    const Variant& v = rs.Value(field);
    return v.IsNull() || v.IsEmpty() ? 0 : CLng(v);
}

// Builds the body of an IN list: {3, 17} gives "3,17". Both callers only pass non-empty lists.
std::string JoinIds(const std::vector<int32_t>& ids) {
    std::string text;
    for (int32_t id : ids)
        text += (text.empty() ? "" : ",") + SqlNumber(id);
    return text;
}

// Whether a table has a column. The suite's engines answer through their catalog inside the statement; the
// engines that translate its text are asked before the statement is composed.
bool HasColumn(db::Connection& connection, const std::string& table, const std::string& column) {
    // No value means the engine cannot answer the question, which is reported as error 10.
    const std::optional<bool> has = connection.HasColumn(table, column);
    if (!has)
        throw ComError(10, "Global.UpdateFlag",
                       "Link counters are kept only on SQL Server, SQLite and PostgreSQL databases");
    return *has;
}

// How one source class links to the destination class: the source page holding the linked rows,
// the destination page, and the destination columns that hold the source head id, entry id and
// class id.
struct Rule {
    int32_t sourceClass = 0;
    int32_t sourcePage = 0;
    int32_t destPage = 0;
    std::string srcIdKey;
    std::string srcEntryIdKey;
    std::string srcClassIdKey;
};

// The update of one counter column, and the guarded form the suite's own engines run.
std::string
CounterUpdate(const std::string& column, const std::string& op, const std::string& from, const std::string& where) {
    // For column FChildren and op "-", this gives "UPDATE T1 SET T1.FChildren = T1.FChildren - 1
    // ... AND T1.FChildren > 0", so only rows whose counter is above zero change, whatever the op.
    return " UPDATE T1 SET T1." + column + " = T1." + column + " " + op + " 1 " + from + where + " AND T1." + column +
           " > 0 ";
}

void RunCounterUpdate(db::Connection& connection,
                      bool native,
                      const std::string& headTable,
                      const std::string& op,
                      const std::string& from,
                      const std::string& where,
                      bool childrenOnly) {
    // The update is wrapped in a syscolumns test and run through EXEC only when headTable has the
    // column, so one batch checks and changes it on the server.
    auto guarded = [&](const std::string& column) {
        return " IF EXISTS ( SELECT 1 FROM syscolumns WHERE name = '" + column + "'  AND id = object_id('" + headTable +
               "') )  EXEC ( '" + CounterUpdate(column, op, from, where) + "' ) ";
    };
    // FConnectFlag is preferred and FChildren is the ELSE fallback; childrenOnly drops
    // FConnectFlag entirely.
    if (native) {
        connection.Execute(childrenOnly ? guarded("FChildren")
                                        : guarded("FConnectFlag") + " ELSE " + guarded("FChildren"));
        return;
    }
    // The columns are checked before anything runs; when neither exists nothing is executed, and
    // an engine that cannot answer throws.
    if (!childrenOnly && HasColumn(connection, headTable, "FConnectFlag"))
        connection.Execute(CounterUpdate("FConnectFlag", op, from, where));
    else if (HasColumn(connection, headTable, "FChildren"))
        connection.Execute(CounterUpdate("FChildren", op, from, where));
}

} // namespace

// Adjusts the link counters of the source bills that destination bill billId, of class
// classTypeId, points to; opText, normally "+" or "-", is spliced into each UPDATE as the
// operator.
void UpdateFlag(const db::ConnectionPtr& connection, int32_t billId, int32_t classTypeId, std::string_view opText) {
    const int32_t log = LogStart("Globals.UpdateFlag");
    try {
        db::Connection& cn = *connection;
        // Only these two DBMS names take the single-batch path, where column checks run on the
        // server; every other engine asks the connection first through HasColumn.
        const bool native =
                EqualsNoCase(cn.DbmsName(), "Microsoft SQL Server") || EqualsNoCase(cn.DbmsName(), "SQL Server");
        const std::string op(opText);
        const std::string cls = std::to_string(classTypeId);
        // A class with no ICClassType row has nothing to link, so the function returns quietly and
        // logs success.
        auto head = cn.Execute("Select FPrimaryKey From ICClassType Where FID=" + cls);
        if (head->IsEOF()) {
            LogEnd(log, 0);
            return;
        }
        // destKey is the destination head's primary key column, which the WHERE clauses later
        // match against billId.
        const std::string destKey = Text(*head, "FPrimaryKey");
        std::map<int32_t, std::string> destPages;
        // Maps each page index of the destination class to its table; rule.destPage is looked up
        // here.
        auto pages = cn.Execute(" SELECT * FROM ICClassTypeEntry WHERE FParentID = " + cls + " ORDER BY FIndex ");
        for (; !pages->IsEOF(); pages->MoveNext())
            destPages[Whole(*pages, "FIndex")] = Text(*pages, "FTableName");

        // One rule per source class: a later rule of the same class replaces an earlier one.
        std::map<int32_t, Rule> rules;
        // Only links of this destination class with FAllowCopy 0 or 2, FIsCheck 1 and an empty
        // FRemark count; the T2 key columns name the destination columns that carry the source
        // ids.
        auto rs = cn.Execute(" SELECT T1.*, T2.FSrcIDKey, T2.FSrcEntryIDKey, T2.FSrcClassIDKey "
                             " FROM ICClassLinkEntry T1 "
                             " INNER JOIN ICClassLink T2 ON "
                             " T1.FSourClassTypeID = T2.FSourClassTypeID AND "
                             " T1.FDestClassTypeID = T2.FDestClassTypeID AND "
                             " (T2.FAllowCopy = 0 or T2.FAllowCopy = 2) AND T1.FIsCheck = 1 AND T2.FRemark = '' "
                             " WHERE T2.FDestClassTypeID = " +
                             cls);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            Rule r;
            r.sourceClass = Whole(*rs, "FSourClassTypeID");
            r.sourcePage = Whole(*rs, "FSourPage");
            r.destPage = Whole(*rs, "FDestPage");
            r.srcIdKey = Text(*rs, "FSrcIDKey");
            r.srcEntryIdKey = Text(*rs, "FSrcEntryIDKey");
            r.srcClassIdKey = Text(*rs, "FSrcClassIDKey");
            rules[r.sourceClass] = r;
        }
        // With no qualifying link there is no source bill to touch.
        if (rules.empty()) {
            LogEnd(log, 0);
            return;
        }

        std::vector<int32_t> positive;
        std::vector<int32_t> negative;
        // Source class ids are split by sign and negatives are stored as magnitudes for the IN
        // list, so -5 becomes 5; the negative query's -1 * T1.FID turns them back, and sourcePages
        // stays keyed by the original signed id.
        for (const auto& [id, rule] : rules)
            (id > 0 ? positive : negative).push_back(id > 0 ? id : -id);
        std::map<int32_t, Pages> sourcePages;
        if (!positive.empty()) {
            // Positive classes take every page of the class with its table, plus the class's head
            // and entry key columns, so each page has both keys.
            auto sp = cn.Execute(" SELECT T1.FIndex AS FPage , T1.FTableName, T1.FParentID AS FClassTypeID, "
                                 " T2.FPrimaryKey, T2.FEPrimaryKey "
                                 " FROM ICClassTypeEntry T1 INNER JOIN ICClassType T2 ON"
                                 " T1.FParentID = T2.FID "
                                 " WHERE T1.FParentID IN ( " +
                                 JoinIds(positive) + " ) " + " ORDER BY FParentID, FPage  ");
            for (; !sp->IsEOF(); sp->MoveNext()) {
                PageInfo& p = sourcePages[Whole(*sp, "FClassTypeID")][Whole(*sp, "FPage")];
                p.table = Text(*sp, "FTableName");
                p.headKey = Text(*sp, "FPrimaryKey");
                p.entryKey = Text(*sp, "FEPrimaryKey");
            }
        }
        if (!negative.empty()) {
            const std::string ids = JoinIds(negative);
            const std::string from = " FROM ICTransactionType T1 INNER JOIN "
                                     " ICListTemplate T2 ON T1.FID = T2.FBillTemplateID "
                                     " INNER JOIN ICChatBillTitle T3 ON T2.FTemplateID = T3.FTypeID ";
            // Negative classes have two pages, both on FHeadTable: page 1 takes its key from the
            // FIsPrimary = 1 title and page 2 from FIsPrimary = 2.
            auto sp = cn.Execute("SELECT DISTINCT 1 AS FPage, FHeadTable AS FTableName, -1 * T1.FID AS FClassTypeID, "
                                 " T3.FColName AS FPrimaryKey " +
                                 from + " AND T3.FIsPrimary = 1 " + " WHERE T1.FID IN ( " + ids + " ) " +
                                 " UNION SELECT DISTINCT 2 AS FPage, FHeadTable AS FTableName, -1 * T1.FID AS "
                                 "FClassTypeID, " +
                                 " T3.FColName AS FEPrimaryKey " + from + " AND T3.FIsPrimary = 2 " +
                                 " WHERE T1.FID IN ( " + ids + " ) " + " ORDER BY FClassTypeID, FPage  ");
            for (; !sp->IsEOF(); sp->MoveNext()) {
                PageInfo& p = sourcePages[Whole(*sp, "FClassTypeID")][Whole(*sp, "FPage")];
                p.table = Text(*sp, "FTableName");
                // The union names its second column after the first select.
                if (Whole(*sp, "FPage") == 1)
                    p.headKey = Text(*sp, "FPrimaryKey");
                else
                    p.entryKey = Text(*sp, "FPrimaryKey");
            }
        }

        // Each rule changes the counters of one source class's head table; a class with no page 1
        // is skipped.
        for (const auto& [sourceClass, rule] : rules) {
            // operator[] adds an empty Pages for a class the page queries did not return, so the
            // find below fails and the rule is skipped.
            const Pages& sp = sourcePages[sourceClass];
            auto headPage = sp.find(1);
            if (headPage == sp.end())
                continue;
            const std::string sh = headPage->second.table;
            const std::string spk = headPage->second.headKey;
            // An unknown destination page yields an empty table name here, because operator[]
            // inserts it.
            const std::string dt = destPages[rule.destPage];
            const std::string s = std::to_string(sourceClass);
            // A positive class linked through an entry page goes head to entry page by the head
            // key, then to the destination by srcEntryIdKey against the entry key, limited to this
            // bill and this source class id.
            if (sourceClass > 0 && rule.sourcePage != 1) {
                auto entryPage = sp.find(rule.sourcePage);
                if (entryPage == sp.end())
                    continue;
                // With head key FInterID, the join reads " FROM sh T1 INNER JOIN entry T2 ON
                // T2.FInterID = T1.FInterID INNER JOIN dt T3 ..."; the counter lives on T1, the
                // head table.
                const std::string from = " FROM " + sh + " T1 " + " INNER JOIN " + entryPage->second.table + " T2 " +
                                         " ON T2." + spk + " =  " + " T1." + spk + " INNER JOIN " + dt + " T3 " +
                                         " ON T3." + rule.srcEntryIdKey + " = T2." + entryPage->second.entryKey;
                const std::string where = " WHERE T3." + destKey + " =  " + std::to_string(billId) + " AND " + " T3." +
                                          rule.srcClassIdKey + " = " + s;
                RunCounterUpdate(cn, native, sh, op, from, where, false);
            } else {
                // The destination row is joined straight to the source head by srcIdKey; negative
                // classes pass childrenOnly, so only FChildren can change for them.
                const std::string from = " FROM " + sh + " T1 " + " INNER JOIN " + dt + " T2 " + " ON T2." +
                                         rule.srcIdKey + " = T1." + spk;
                const std::string where = " WHERE T2." + destKey + " =  " + std::to_string(billId) + " AND " + " T2." +
                                          rule.srcClassIdKey + " = " + s;
                RunCounterUpdate(cn, native, sh, op, from, where, sourceClass <= 0);
            }
        }
        LogEnd(log, 0);
    } catch (const ComError& e) {
        LogEnd(log, 1);
        throw ComError(10, "Global.UpdateFlag", e.Description());
    } catch (const std::exception& e) {
        LogEnd(log, 1);
        throw ComError(10, "Global.UpdateFlag", e.what());
    }
}

} // namespace quenda
