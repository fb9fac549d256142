// The linked (commit) fields of source entries, written back by the suite's link rules when a destination
// bill is saved, changed or deleted.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Text.h"
#include "frame/Messages.h"
#include "ledger/Globals.h"
#include "ledger/WriteBack.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

// Separates the clauses and statements of the generated SQL text.
constexpr const char* kCrLf = "\r\n";

// These four class type ids are treated as contracts in this file. Lines further down take 1000019
// and 1000550 as the receivable ones, and 1000020 and 1000551 as the payable ones.
bool IsContractClass(int32_t classTypeId) {
    return classTypeId == 1000019 || classTypeId == 1000020 || classTypeId == 1000550 || classTypeId == 1000551;
}

// Null and Empty read as 0. A value CLng refuses is read again through Val of its text, and the
// result is truncated toward zero.
int32_t WholeOf(const Variant& v) {
    if (v.IsNull() || v.IsEmpty())
        return 0;
    try {
        return CLng(v);
    } catch (const ComError&) {
        return static_cast<int32_t>(Val(CStr(v)));
    }
}

// Texts go through Val instead of CDbl, so a non-numeric text does not raise an error. Any other
// value CDbl refuses reads as 0.
double NumberOf(const Variant& v) {
    if (v.IsNull() || v.IsEmpty())
        return 0;
    if (v.IsString())
        return Val(v.AsString());
    try {
        return CDbl(v);
    } catch (const ComError&) {
        return 0;
    }
}

// The cell of a field of a row; the field may be mapped by its name or by its name and page.
DictionaryPtr RowCell(const std::string& key,
                      const std::string& page,
                      const Variant& tableInfo,
                      const Variant& classTypeEntry,
                      const Variant& data,
                      int32_t row) {
    // A field is looked up first by its bare key, then by the key with the page number appended:
    // "FQty" on page "1" is tried as "FQty1".
    auto cell = GetBillFieldData(key, tableInfo, classTypeEntry, data, row);
    if (!cell)
        cell = GetBillFieldData(key + page, tableInfo, classTypeEntry, data, row);
    return cell;
}

Variant CellValue(const DictionaryPtr& cell, std::string_view name) {
    // A missing cell gives Empty, which WholeOf and NumberOf both read as 0.
    return cell ? cell->Get(name) : Variant();
}

} // namespace

// Gives the column type of a difference-table column. The leading space is needed because the text
// is appended directly after the field name. For example, 106 with scale 2 and precision 18 gives
// " Decimal(18,2)".
std::string GetSqlTypeText(int32_t valueType, int32_t scale, int32_t precision) {
    switch (valueType) {
    case 106: // decimal
    case 108: // numeric
        return " Decimal(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
    case 56:
        return " int";
    // Other numeric field types need a column type too, or the difference table cannot be created and
    // every edit of a bill linked through such a field fails.
    case 52:
        return " smallint";
    case 48:
        return " tinyint";
    case 127:
        return " bigint";
    case 59:
    case 62:
        return " float";
    case 60:
    case 122:
        return " money";
    default:
        // Any type code not listed here gets a wide decimal column, so the CREATE TABLE statement
        // can still be built.
        return " Decimal(28,10)";
    }
}

// Builds the query that yields one row per commit rule between the two class types. Each row
// carries the source and destination table and field names, the key column names, the check flag,
// the limit field, and the caption and class name in the requested language.
std::string GetLinkCommitSQL(std::string_view language, int32_t sourceClassTypeId, int32_t destClassTypeId) {
    const std::string src = std::to_string(sourceClassTypeId);
    const std::string dst = std::to_string(destClassTypeId);
    // For contract sources, the entry key name is the literal 'FContractEntryID' rather than the
    // column stored in the link table.
    const std::string entryKey =
            IsContractClass(sourceClassTypeId) ? std::string("'FContractEntryID'") : std::string("t6.FSRCEntryIDKey");
    std::string sql =
            "Select " + src + " as FSourClassTypeid," + dst + " as FDestclassTypeid," + kCrLf +
            " t3.FTableName as FDestTableName,t3.FFieldName as FDestFieldName,t8.FScale as FSourScale," + kCrLf +
            " t4.FTableName as FSourTableName,t4.FFieldName as FSourFieldName," + kCrLf + " t3." +
            GetLanguageColumn("FCaption", language, true, true) + "," + kCrLf +
            " t5.FPrimaryKey as FDstIDKey,t5.FEPrimaryKey as FDstEntryIDKey,t7.FIndexKey as FDstIndexKey," + kCrLf +
            " t6.FSRCIDKey," + entryKey + " as FSRCEntryIDKey," + kCrLf +
            " t7.FPrimarykey as FBillHeadIDKey,t7.FEPrimaryKey as FBillEntryIDKey,t2.FISCheck," + kCrLf +
            " t8.FFieldName as FLimitFieldName,t5." + GetLanguageColumn("FName", language, true, true) +
            ",t6.FSRCClassIDKey," + kCrLf +
            " t3.FPage as FDstPage,t3.FEditLen as FDstKeyEditlen,t3.FPrec as FDstKeyPrec,"
            "t3.FValueType as FDstKeyValueType,t3.FScale as FDstScale" +
            kCrLf + " From ICClassLinkCommit t1" + kCrLf +
            " inner join ICClassLinkEntry t2 on t1.fsrcclstypid=t2.fSourclasstypeid and "
            "t1.FDstClstypid=t2.fDestClasstypeid and t1.fcheckKey=t2.FSourFKey and t2.FISCheck<>-1" +
            kCrLf + " inner join ICClassTableInfo t3 on t3.FClassTypeID=t1.FDstClsTypID and t3.FKey=t2.FDestFKey" +
            kCrLf + " inner join ICClassTableInfo t4 on t4.FClassTypeID=t1.FSRCClsTypID and t4.FKey=t1.FCommitKey" +
            kCrLf + " inner join ICClassTableInfo t8 on t8.FClassTypeID=t1.FSRCClsTypID and t8.FKey=t2.FSourFKey" +
            kCrLf + " inner join ICClassType t5 on t5.FID=t1.FSRCClsTypID" + kCrLf +
            " inner join ICClassLink t6 on t6.FSourClassTypeID=t1.FSRCClsTypID and "
            "t6.FDestClassTypeID=t1.FDstClsTypID" +
            kCrLf + " inner join ICClassType t7 on t7.FID=t1.FDstClsTypID" + kCrLf + " Where t1.fsrcclstypid = " + src +
            " And t1.fdstclstypid = " + dst;
    return sql;
}

// Returns one script that creates #DiffData and inserts, for each edited row, the change of every
// destination field. It returns "" when there are no rules. The script is built as text only and
// is run by the caller.
std::string GetModifyDiffData(const Variant& vctClassTypeEntry,
                              const Variant& dctTableInfo,
                              const Variant& dctData,
                              db::Recordset& rules) {
    try {
        if (rules.RecordCount() == 0)
            return "";
        // The key names and the page are read from the first rule and used for every rule.
        rules.MoveFirst();
        const std::string srcEntryKey = TextOrEmpty(rules.Value("FSRCEntryIDKey"));
        const std::string srcClassKey = TextOrEmpty(rules.Value("FSRCClassIDKey"));
        const std::string billEntryKey = TextOrEmpty(rules.Value("FBillEntryIDKey"));
        const std::string page = TextOrEmpty(rules.Value("FDstPage"));
        std::vector<std::string> fields;
        // The table holds the source entry id, the destination entry id, and one column per rule's
        // destination field, typed by GetSqlTypeText.
        std::string text = "Create Table #DiffData(" + srcEntryKey + " int," + billEntryKey + " int";
        for (; !rules.IsEOF(); rules.MoveNext()) {
            const std::string field = TextOrEmpty(rules.Value("FDestFieldName"));
            fields.push_back(field);
            text += "," + field +
                    GetSqlTypeText(WholeOf(rules.Value("FDstKeyValueType")), WholeOf(rules.Value("FDstScale")),
                                   WholeOf(rules.Value("FDstKeyPrec")));
        }
        // Leaves the recordset back at its first rule for the caller.
        rules.MoveFirst();
        text += std::string(");") + kCrLf;

        auto data = dctData.As<Dictionary>();
        const Variant rows = data ? data->Get("Page" + page) : Variant();
        // With no page data, lower 1 and upper 0 mean no rows are visited. A Vector is walked
        // within its own bounds, and a bag from 1 to its Count.
        int lower = 1;
        int upper = 0;
        if (auto vector = rows.As<Vector>()) {
            lower = vector->LowerBound();
            upper = vector->UpperBound();
        } else if (auto bag = rows.As<Dictionary>()) {
            upper = bag->Count();
        }
        std::string joined;
        for (const auto& f : fields)
            joined += (joined.empty() ? "" : ",") + f;
        for (int i = lower; i <= upper; ++i) {
            const int32_t s =
                    WholeOf(CellValue(RowCell(srcEntryKey, page, dctTableInfo, vctClassTypeEntry, dctData, i), "FFLD"));
            const int32_t c =
                    WholeOf(CellValue(RowCell(srcClassKey, page, dctTableInfo, vctClassTypeEntry, dctData, i), "FFLD"));
            // A row is skipped when it has no source entry, or when its source is a contract
            // class.
            if (s <= 0 || IsContractClass(c))
                continue;
            // The destination entry id is looked up only under the key with the page appended. A
            // row without an id is skipped.
            auto entryCell = GetBillFieldData(billEntryKey + page, dctTableInfo, vctClassTypeEntry, dctData, i);
            const int32_t e = WholeOf(CellValue(entryCell, "FFLD"));
            if (e <= 0)
                continue;
            // A row that had no entry id before the edit is new: its old values are 0. In a row that was
            // stored before, a cell without a value before the edit did not change, so it adds nothing;
            // reading its old value as 0 would add the whole unchanged amount a second time.
            const bool newRow = entryCell->Exists("FOLD") && WholeOf(entryCell->Get("FOLD")) <= 0;
            std::string values;
            for (const auto& f : fields) {
                auto cell = RowCell(f, page, dctTableInfo, vctClassTypeEntry, dctData, i);
                const double now = NumberOf(CellValue(cell, "FFLD"));
                const bool hasOld = cell && cell->Exists("FOLD");
                // The change is the current value minus the old one. For example, FFLD 30 with
                // FOLD 10 adds 20. A stored row without FOLD adds 0, and a new row adds its whole
                // current value.
                const double before = hasOld ? NumberOf(cell->Get("FOLD")) : (newRow ? 0 : now);
                values += "," + FormatDouble(now - before);
            }
            text += "Insert into #DiffData(" + srcEntryKey + "," + billEntryKey + "," + joined + ") Values(" +
                    std::to_string(s) + "," + std::to_string(e) + values + ");" + kCrLf;
        }
        return text;
    } catch (const ComError& e) {
        // Every failure is raised as error 5 under this procedure's name, keeping the original
        // description.
        throw ComError(5, "Globals.GetModifyDiffData", e.Description());
    } catch (const std::exception& e) {
        throw ComError(5, "Globals.GetModifyDiffData", e.what());
    }
}

// Writes the commit fields of source entries back from a destination bill. It sums the destination
// fields per source entry for the bill entries in FBillEntryID, applies them to the source with
// FOperate, and can then check the results against the source's limits. It returns the rule
// recordset at its first row.
db::RecordsetPtr ExecLinkCommit(const CDataSource& ds,
                                const Dictionary& dctParams,
                                const Variant& dctClassType,
                                const Variant& vctClassTypeEntry,
                                const Variant& dctTableInfo,
                                const Variant& dctData,
                                bool checkLimit) {
    const int32_t src = WholeOf(dctParams.Get("FSourClassTypeid"));
    const int32_t dst = WholeOf(dctParams.Get("FDestclassTypeid"));
    // A missing or Null language reads as "chs", and a missing operator as "+".
    const std::string language =
            dctParams.Exists("FLanguageID") ? CStr(NullToDefault(dctParams.Get("FLanguageID"), "chs")) : "chs";
    const std::string entryList = CStr(NullToDefault(dctParams.Get("FBillEntryID"), ""));
    const std::string op = CStr(NullToDefault(dctParams.Get("FOperate"), "+"));
    // The bill id reaches the statement as a formatted whole number.
    const std::string billId = std::to_string(WholeOf(dctParams.Get("FInterID")));

    auto connection = ds.Connection();
    bool limit = true;
    // For contract sources, the side's excess parameter decides the limit: when it is on, no limit
    // is checked. If the parameter row is missing, the limit stays on.
    if (src == 1000019 || src == 1000550 || src == 1000020 || src == 1000551) {
        const bool receivable = src == 1000019 || src == 1000550;
        auto rs = connection->Execute(
                receivable ? "select fvalue from t_rp_systemprofile where fkey='FARContractAmountExcess'"
                           : "select fvalue from t_rp_systemprofile where fkey='FAPContractAmountExcess'");
        if (!rs->IsEOF())
            limit = !ProfileIsOn(rs->Value(0));
    }

    auto rules = connection->Execute(GetLinkCommitSQL(language, src, dst));
    // With no rules or no entry list, nothing is written and the rules are returned as they are.
    if (rules->RecordCount() == 0 || entryList.empty())
        return rules;

    std::string summed;
    bool diffCreated = false;
    // When a class type structure is given, only the edit's differences are summed from #DiffData.
    // Otherwise the stored destination rows are summed in full. A diff script of "" also falls
    // back to the destination table.
    if (!dctClassType.IsEmpty() && !dctClassType.IsNull()) {
        const std::string diff = GetModifyDiffData(vctClassTypeEntry, dctTableInfo, dctData, *rules);
        if (!diff.empty()) {
            connection->Execute(diff);
            diffCreated = true;
            summed = "#DiffData";
        }
    }
    try {
        rules->MoveFirst();
        const std::string sourTable = TextOrEmpty(rules->Value("FSourTableName"));
        const std::string srcEntryKey = TextOrEmpty(rules->Value("FSRCEntryIDKey"));
        const std::string billEntryKey = TextOrEmpty(rules->Value("FBillEntryIDKey"));
        const std::string dstEntryKey = TextOrEmpty(rules->Value("FDstEntryIDKey"));
        if (summed.empty())
            summed = TextOrEmpty(rules->Value("FDestTableName"));

        std::string assignments;
        std::string sums;
        for (; !rules->IsEOF(); rules->MoveNext()) {
            const std::string field = TextOrEmpty(rules->Value("FSourFieldName"));
            const std::string destField = TextOrEmpty(rules->Value("FDestFieldName"));
            if (!assignments.empty())
                assignments += ",";
            // Each commit field is incremented or decremented by the summed destination field.
            // Source field FA of table TS with destination field FB and op "+" gives "FA=
            // TS.FA+t2.FB".
            assignments += field + "= " + sourTable + "." + field + op + "t2." + destField + kCrLf;
            sums += ",sum(" + destField + ") as " + destField;
        }
        // The inner query groups the listed bill entries by source entry, so several destination
        // rows drawn from one source entry are added together before the update.
        connection->Execute("Update " + sourTable + " set " + assignments + " From " + sourTable + kCrLf +
                            " inner join " + " (select " + srcEntryKey + sums + " from " + summed + " where " +
                            billEntryKey + " in (" + entryList + ")" + " Group by " + srcEntryKey + ") t2 on " + "t2." +
                            srcEntryKey + " = " + sourTable + "." + dstEntryKey + kCrLf);

        // The limit is checked only when both the contract parameter and the caller allow it.
        if (limit && checkLimit) {
            for (rules->MoveFirst(); !rules->IsEOF(); rules->MoveNext()) {
                // Only rules whose FISCheck is 1 are checked against the limit.
                if (WholeOf(rules->Value("FISCheck")) != 1)
                    continue;
                // This finds a destination entry of this bill whose source commit field exceeds
                // the limit field in absolute value. The raised message names that entry's index
                // value, the field caption and the source class name.
                auto over = connection->Execute(" select top 1 Dest." + TextOrEmpty(rules->Value("FDstIndexKey")) +
                                                ",Src." + TextOrEmpty(rules->Value("FSourFieldName")) + ",Src." +
                                                TextOrEmpty(rules->Value("FLimitFieldName")) + "  From " + sourTable +
                                                " Src  inner join " + TextOrEmpty(rules->Value("FDestTableName")) +
                                                " Dest on  Dest." + srcEntryKey + " = Src." + dstEntryKey +
                                                " Where Dest." + TextOrEmpty(rules->Value("FBillHeadIDKey")) + " = " +
                                                billId + " and ABS(Src." + TextOrEmpty(rules->Value("FSourFieldName")) +
                                                ")>ABS(Src." + TextOrEmpty(rules->Value("FLimitFieldName")) +
                                                ") and Dest." + billEntryKey + " in (" + entryList + ")");
                if (!over->IsEOF()) {
                    // Raising here goes through the catch below, which drops the difference table
                    // before the error travels on.
                    throw ComError(5, "Globals.ExecLinkCommit",
                                   FormatMessage("第%1行字段[%2]的数值超过%3最大可钩稽数值！", language,
                                                 {over->Value(0), rules->Value("FCaption"), rules->Value("FName")}));
                }
                break;
            }
        }
    } catch (...) {
        // The difference table lives as long as the session; a refused save must not leave it behind for
        // the next write-back of the same transaction.
        if (diffCreated)
            connection->Execute("drop table #DiffData");
        throw;
    }
    if (diffCreated)
        connection->Execute("drop table #DiffData");
    // The update and the checks moved the cursor, so the rules are rewound for the caller.
    rules->MoveFirst();
    return rules;
}

// For each link entry of the side's contract classes, this sets FIsLimit on every commit item.
// Exempt commit keys get 0. The others get 0 when the excess parameter is 1, and 1 otherwise.
void SetContractCommitLimit(bool receivable, const Variant& dctLink, const CDataSource& ds) {
    try {
        auto links = dctLink.As<Dictionary>();
        if (!links)
            return;
        static const char* const kExempt[] = {"FINVOICEAMT_RELATIVE",      "FRECEIVEAMOUNT_3",
                                              "FINVOICEQTY_RELATIVE",      "FPAYAPPLYAMOUNT",
                                              "FINVOICEQTY_RELATIVE_BASE", "FSECINVOICECOMMITQTY"};
        for (const auto& [key, value] : links->Entries()) {
            // Link entries are keyed by the class type id as text, which Val converts to a number
            // for the comparison.
            const double cls = Val(key);
            const bool sideContract =
                    receivable ? (cls == 1000019 || cls == 1000550) : (cls == 1000020 || cls == 1000551);
            if (!sideContract)
                continue;
            auto entry = value.As<Dictionary>();
            auto commit = entry ? entry->Get("Commit").As<Dictionary>() : nullptr;
            if (!commit)
                continue;
            // The parameter is read again for each matching link entry. An absent row reads as
            // "0", so the limit applies.
            const Variant parameter = GetSystemProfile(
                    ds, receivable ? "FARContractAmountExcess" : "FAPContractAmountExcess", "ARP", Variant("0"));
            const int32_t limitValue = ProfileNumber(parameter) == 1 ? 0 : 1;
            // Commit items are read as Commit1 to CommitN, where N is the bag's Count. Names
            // outside that sequence are never visited.
            for (int k = 1; k <= commit->Count(); ++k) {
                auto item = commit->Get("Commit" + std::to_string(k)).As<Dictionary>();
                if (!item)
                    continue;
                // The commit key and each exempt name are both passed through FoldAscii before
                // they are compared.
                const std::string commitKey = FoldAscii(CStr(NullToDefault(item->Get("FCommitKey"), "")));
                bool exempt = false;
                for (const char* e : kExempt)
                    exempt = exempt || commitKey == FoldAscii(e);
                item->Let("FIsLimit", exempt ? 0 : limitValue);
            }
        }
    } catch (const std::exception&) {
        // A link structure of another shape is left as the framework made it.
    }
}

} // namespace quenda
