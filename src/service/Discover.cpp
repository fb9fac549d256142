/*
 * Builds an OpenRPC discovery document from a text table of method signatures. ParseSignatures
 * turns each line of kSignatures into a MethodSignature, using ParseParam for each parameter, and
 * MethodSignatures parses the table once and keeps the result. DiscoverDocument walks MethodMap
 * and keeps only entries marked built. It looks each one up in the parsed list, ignoring the
 * differences FoldAscii removes, turns a match into a method object through MethodObject and
 * Schema, and emits a bare placeholder when there is no match. A malformed line throws logic_error
 * when the table is first parsed, while an unknown type throws only when the document is built.
 */
#include "service/Discover.h"

#include "core/Text.h"
#include "frame/PublicClass.h"
#include "reports/Reports.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace quenda::service {
namespace {

// One method a line: Class.Method(params) -> result [; remark]. A parameter is name:type, with "&" in front
// when the method may change it and "?" after the name when it may be left out. sDsn is not listed: the
// service supplies it.
constexpr const char* kSignatures = R"(
BillInfo.GetBillDetail(arp:boolean, FBillType:integer, FBillID:integer, strFilter?:string, strSort?:string) -> recordset
BillInfo.GetBillHead(arp:boolean, FBillType:integer, strFilter?:string, strSort?:string, FBillID?:integer, intType?:integer) -> recordset
BillUpdate.SaveByVoucher(FVoucherID:integer, FGroupID:integer, FNumber:integer, BillObj:array, arp:boolean, bIstemplet?:boolean, lUser?:integer) -> none
BillUpdate.DeleteVoucher(FVoucherID:integer, arp?:boolean) -> none
BillUpdate.UpdateVoucherInfo(Props:object) -> integer
BillUpdate.UpdateVoucherTemplate(lTplType:integer, &lBillType:integer) -> boolean
BillUpdate.HookInvoke(&dictParams:object) -> boolean ; the first argument (EventID, not used) receives the caller's sDsn
CForecastCashInfo.GetCashForecastInfo(dctParameter:object) -> string
CheckCredit.CheckCredit(EmpID:any, curBillTranType:integer, &DicCreditretrun:object, DicBill:object) -> boolean
CheckCredit.GetDisc(DateDiff:integer, cust:integer) -> number
CnBillUpdate.SendBill(BillID:integer, dict?:object) -> integer
CnBillUpdate.UnSendBill(BillID:integer, dict?:object) -> integer
CnBillUpdate.ConfirmBill(BillID:integer, dict?:object) -> integer
CnBillUpdate.UnConfirmBill(BillID:integer, dict?:object) -> integer
CRPWriteData.HookInvoke(&dictParams:object) -> boolean ; the first argument (EventID, not used) receives the caller's sDsn
NewBalUpdate.Post(BillType:integer, BillID:integer, bPost:boolean, arp:boolean, bIncludeAll?:boolean, bZ8Import?:boolean) -> none
NewBalUpdate.ReCalBal(arp:boolean, Props:object) -> none
NewBalUpdate.ReCalBalEx(arp:boolean, Props:object) -> none
NewBillInfo.ExeSQL(Sql:string) -> recordset
NewBillInfo.ExeSQL2(dictSQL:object) -> recordset
NewBillInfo.GetARBillCheckItem(BillID:integer, InvoiceType:integer, InvoiceID:integer) -> recordset
NewBillInfo.GetConNewProcFiguration(BillID:string, UserID:string) -> recordset
NewBillInfo.GetRPDetail(iType:integer, FOrgID:integer, arp?:boolean, bZ8Import?:boolean) -> recordset
NewBillInfo.GetARBillOfSH(BillID:integer) -> recordset
NewBillInfo.GetExchange(BillID:integer) -> recordset
NewBillInfo.GetItemClass(BillID:integer) -> integer
NewBillInfo.GetSubItemClass(BillID:integer, BType?:integer) -> any
NewBillInfo.GetItemClassBF(BillType:integer, BillID:integer) -> integer
NewBillInfo.GetARBillForRP(arp:boolean, CurrencyID:integer, CustomerID?:integer, bNegative?:boolean, Number?:string, FltSql?:string, bReceiveBill?:boolean) -> recordset
NewBillInfo.GetContact(arp:boolean, strFilter?:string, strSort?:string) -> recordset
NewBillInfo.GetRPBill(arp:boolean, strFilter?:string, strSort?:string) -> recordset
NewBillInfo.GetRPBillSum(arp:boolean, strFilter?:string) -> recordset
NewBillInfo.GetReceiveBill(arp:boolean, strFilter?:string, strSort?:string, iPre?:integer) -> recordset
NewBillInfo.GetReceiveBillSum(arp:boolean, strFilter?:string) -> recordset
NewBillInfo.GetVouchData(strSQL:string) -> recordset
NewBillInfo.GetVouchGroup(VID:integer) -> recordset
NewBillInfo.GetVouchACC(iType:integer, paraID:integer, ParaClassID:integer, dctTpl?:object) -> recordset
NewBillInfo.GetItemDetailInfo(ItemID:integer) -> object
NewBillInfo.GetBillStatus(iTranType:integer, lngInterID:integer) -> integer
NewBillInfo.ExistCheck(iTranType:integer, lngInterID:integer) -> boolean
NewBillInfo.GetComPriceInfo(dct:object) -> object
NewBillUpdate.SaveReceiveBill(&Props:object, Vect:array, vectArbill?:array, &dictReturn?:any, bCheckAccess?:boolean) -> integer
NewBillUpdate.SaveContact(&Props:object) -> integer
NewBillUpdate.SaveRPBill(&Props:object, Plan:array, &dictReturn?:object, Entry?:array) -> integer
NewBillUpdate.DeleteRPBill(BillID:integer, arp:boolean) -> none
NewBillUpdate.DeleteReceiveBill(BillID:integer, arp:boolean, iPre?:integer, iNewBill?:integer) -> none
NewBillUpdate.BeforDeleteRPBill(BillID:integer, arp:boolean) -> none
NewBillUpdate.DeleteBill(arp:boolean, dict:object) -> none
NewBillUpdate.BeforeDel(nClassID:integer, dctClassType:object, lngInterID:integer, nEntryIndex?:integer) -> none
NewBillUpdate.AfterDel(nClassID:integer, &dctClassType:object, lngInterID:integer, nEntryIndex?:integer) -> none
NewBillUpdate.WritePlanReceiveAmt(&dctData:object) -> integer
NewBillUpdate.DelPlanReceiveAmt(&dctData:object) -> integer
NewBillUpdate.SaveRPDetail(Vect:array, FOrgID:integer, arp:boolean) -> none
NewBillUpdate.DeleteRPDetail(iType:integer, FOrgID:integer, arp?:boolean) -> none
NewBillUpdate.UpdateRPDetail(Props:object) -> none
NewBillUpdate.UnUpdateRPDetail(Props:object) -> none
NewBillUpdate.WriteOrderReceiveAmt(&dctData:object, &strOperator:string) -> integer
NewBillUpdate.SaveReceiveBillCheck(&Props:object, Vect:array, vectArbill?:array, &dictReturn?:any) -> integer
NewBillUpdate.SaveReceiveBillCheckEntry(lngFBillID:integer, vctEntry:array) -> integer
NewBillUpdate.CopyBill(BillType:integer, BillID:integer, arp:boolean) -> none
NewBillUpdate.BeforeSave(&dctClassType:object, &vctClassTypeEntry:array, &dctTableInfo:object, &dctData:object, &dctLink:object) -> integer
NewBillUpdate.AfterSave(&dctClassType:object, &vctClassTypeEntry:array, &dctTableInfo:object, &dctData:object, &dctLink:object) -> integer
NewBillUpdate.BeginSave(&SaveVect:array, &ReturnMsg:string) -> boolean
NewBillUpdate.EndSave(&SaveVect:array, &ReturnMsg:string) -> boolean
NewBillUpdate.SetBillAccount(lClasstypeID:integer, vectBillID:array, dctAccount:object, &dctExt:object) -> any
NewBillUpdate.UpdateAfterEditContract(lngBillID:integer) -> none
NewBillUpdate.Cancel_Invoice(FInvoiceID:integer, bUndoCancel?:boolean, bSale?:boolean) -> integer
RPAudit.CheckBill(BillType:integer, BillID:integer, UserID:integer, arp:boolean, bCancel?:boolean, bZ8Import?:boolean, lOpt?:integer, bAccessCheck?:boolean, bIsCheck?:boolean, dict?:object, &dictReturn?:any, bAutoBill?:boolean) -> integer
RPAudit.CheckBillIO(arp:boolean, bCancel:boolean, Props:object) -> integer
RPAudit.AfterMultiCheck(nClassID:integer, nFBillID:integer, nFPage?:integer, nFBillEntryID?:integer, dctBillCheckRecord?:object) -> boolean
RPBillInfo.GetBillInfo(BillID:integer, BillType:integer, arp:boolean, strFilter?:string, dictFilter?:object, blnEndorseToARP?:boolean) -> recordset
RPBillInfo.GetDetail(BillID:integer) -> recordset
RPBillInfo.GetHead(BillID:integer, arp?:boolean) -> recordset
RPBillInfo.GetList(strFilter:string, arp:boolean, strSort?:string) -> recordset
RPBillInfo.GetListSum(strFilter:string, arp:boolean) -> recordset
RPBillInfo.GetListFore(BillID:integer) -> recordset
RPBillInfo.GetRpt(arp:boolean, AnaType:integer, dict:object) -> recordset
RPBillInfo.GetRptSum(arp:boolean, AnaType:integer, dict:object) -> recordset
RPBillInfo.GetVchTemplate(arp:boolean, varCHeckID:array, vchTemplate?:any) -> array
RPBillInfo.GetPreVchTemplate(arp:boolean, varCHeckID:array, vchTemplate?:any) -> array
RPBillUpdate.Save(&Props:object, Vect?:any, &dictReturn?:any) -> integer
RPBillUpdate.SaveBillInfo(Props:object, BillType:integer, arp:boolean) -> any
RPBillUpdate.Check(prop:object) -> integer
RPBillUpdate.Delete(arp:boolean, Props:object) -> none
RPBillUpdate.DeleteBillInfo(BillType:integer, BillID:integer, lIsInit:integer, arp:boolean) -> none
RPBillUpdate.DeleteInitBillInfo(BillType:integer, BillID:integer, arp:boolean) -> none
RPBillUpdate.DeleteInit4BillInfo(BillType:integer, BillID:integer, arp:boolean) -> none
RPBillUpdate.SaveUnEndorseBill(Props:object, &dctReturn:object) -> none
RPBillUpdate.Untread(&ABillID:array, idict:object) -> boolean
RPBillUpdate.IsInitUntread(&idict:object) -> boolean
RPBillUpdate.CopyBill(BillType:integer, BillID:integer, arp:boolean) -> none
RPBillUpdate.BeforeSave(&dctClassType:object, &vctClassTypeEntry:array, &dctTableInfo:object, &dctData:object, &dctLink:object) -> integer
RPBillUpdate.AfterSave(&dctClassType:object, &vctClassTypeEntry:array, &dctTableInfo:object, &dctData:object, &dctLink:object) -> integer
RPBillUpdate.BeforeDel(nClassID:integer, dctClassType:object, lngInterID:integer, nEntryIndex?:integer) -> none
RPBillUpdate.GetYearPeriod(Props:object) -> object
RPInvoice.Save(&Head:object, Detail:array, &Plan:array, &dictReturn?:any) -> integer
RPInvoice.Delete(BillID:integer, arp:boolean, bZ8Import?:boolean, lngBillType?:integer) -> integer
RPInvoice.AfterDelete(BillID:integer, arp:boolean, bZ8Import?:boolean, lngBillType?:integer) -> integer
RPInvoice.SaveFreeItem(Vect:array) -> integer
RPInvoice.PostImportInv() -> none
RPInvoice.GetICBillNo(BillTransType:integer, isSave:boolean) -> string
RPInvoice.GetComBillNo(sType:string, isSave:boolean) -> string
RPInvoiceInfo.GetList(arp:boolean, FInvoiceID?:any, bListMain?:boolean, strFilter?:string, strSort?:string, intType?:integer, bImport?:any, bJournal?:boolean) -> recordset
RPInvoiceInfo.GetListSum(arp:boolean, strFilter?:string, intType?:integer) -> recordset
RPInvoiceInfo.GetInvoiceCount(arp:boolean, strFilter?:string, intType?:integer) -> integer
RPInvoiceInfo.GetDetail(arp:boolean, FInvoiceID:integer, bZ8Import:boolean) -> recordset
RPInvoiceInfo.GetDetailCheck(arp:boolean, FInvoiceID:integer, bZ8Import:boolean) -> recordset
RPInvoiceInfo.GetDetailType(arp:boolean, FInvoiceID:integer) -> recordset
RPInvoiceInfo.GetBegDetail(arp:boolean, FInvoiceID:integer) -> recordset
RPInvoiceInfo.GetBegDetailCheck(arp:boolean, FInvoiceID:integer) -> recordset
RPInvoiceInfo.GetFreeItem(Props:object) -> recordset
RPInvoiceInfo.GetInvoiceType(InvoiceID:integer, arp:boolean, bImport?:boolean) -> integer
RPInvoiceInfo.GetOutputInvoiceHead(sFilter?:string) -> recordset
RPInvoiceInfo.GetOutputInvoiceEntry(lngInvoiceID:integer) -> recordset
RPInvoiceInfo.ExistCheck(arp:boolean, sNumber:string) -> recordset
RPInvoiceInfo.GetDiscount(iInterID:integer, bRP:boolean) -> number
RPInvoiceInfo.GetVchTemplate(arp:boolean, varInvoiceID:array, vchTemplate?:any) -> array
Reports.Aging(side:string, asOf:date, buckets?:string, by?:string, currency?:string) -> object ; open items by partner and age bucket: side ar or ap, buckets such as "30,60,90", by customer, department or employee, currency base or bill
)";

// Reads one parameter piece such as " &dictReturn?:any". After trimming, a leading "&" sets
// byReference and is removed. The text is then split at the first colon into name "dictReturn?"
// and type "any", and a trailing "?" on the name sets optional, leaving "dictReturn". The "&" has
// to go before the split so that it does not end up in the name.
ParamSignature ParseParam(std::string text) {
    ParamSignature p;
    text = std::string(TrimText(text));
    if (!text.empty() && text[0] == '&') {
        p.byReference = true;
        text.erase(0, 1);
    }
    // Only the first colon counts, so anything after it, colons included, becomes the type; the
    // type is checked later, in Schema.
    auto colon = text.find(':');
    if (colon == std::string::npos)
        throw std::logic_error("signature parameter without a type: " + text);
    p.name = text.substr(0, colon);
    p.type = text.substr(colon + 1);
    // The "?" is honoured only as the last character of the name; a "?" at the front or in the
    // type is kept as written.
    if (!p.name.empty() && p.name.back() == '?') {
        p.optional = true;
        p.name.pop_back();
    }
    return p;
}

// Parses each non-blank line of kSignatures in order. The raw string begins and ends with a
// newline, so its first and last lines are empty, and the blank-line check skips them.
std::vector<MethodSignature> ParseSignatures() {
    std::vector<MethodSignature> all;
    std::istringstream lines(kSignatures);
    for (std::string line; std::getline(lines, line);) {
        if (TrimText(line).empty())
            continue;
        MethodSignature m;
        // The remark is cut off first because the result type is read as everything after "->" up
        // to the end of the line. Without the cut, HookInvoke's result would be "boolean ; the
        // first argument ...", and Schema would throw on it.
        if (auto semi = line.find(" ; "); semi != std::string::npos) {
            m.note = line.substr(semi + 3);
            line.erase(semi);
        }
        // The first "(" and the first ")" are used, so parameter types must never contain
        // parentheses. This is also why remarks that contain parentheses are removed above, before
        // the search.
        auto open = line.find('(');
        auto close = line.find(')');
        auto arrow = line.find("->");
        if (open == std::string::npos || close == std::string::npos || arrow == std::string::npos)
            throw std::logic_error("malformed signature: " + line);
        // Every name gets the "Quenda." prefix, the Reports.Aging line included, so its name
        // becomes "Quenda.Reports.Aging"; MethodObject later relies on this prefix being present.
        m.name = "Quenda." + line.substr(0, open);
        std::string params = line.substr(open + 1, close - open - 1);
        // Splits the parameter list at commas. For "FVoucherID:integer, arp?:boolean", the first
        // pass takes [0,18) "FVoucherID:integer" and moves at to 19. The second pass finds no
        // comma, takes " arp?:boolean" to the end and stops. An empty "()", as in PostImportInv,
        // fails the trim test at once and yields no parameters.
        for (size_t at = 0; !TrimText(params).empty() && at <= params.size();) {
            size_t comma = params.find(',', at);
            m.params.push_back(
                    ParseParam(params.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
        // Everything after "->" is trimmed to give the type name, so " recordset" becomes
        // "recordset".
        m.result = std::string(TrimText(line.substr(arrow + 2)));
        all.push_back(std::move(m));
    }
    return all;
}

// Maps a signature type to a JSON Schema fragment. The six plain JSON types pass through
// unchanged, "date" becomes a string with a format note, and "none" becomes null. Any other name
// throws, so a typo in kSignatures surfaces only when the discovery document is built.
Json Schema(const std::string& type) {
    if (type == "string" || type == "integer" || type == "number" || type == "boolean" || type == "object" ||
        type == "array")
        return Json{{"type", type}};
    if (type == "date")
        return Json{{"type", "string"}, {"description", "a date, yyyy-mm-dd"}};
    if (type == "none")
        return Json{{"type", "null"}};
    // A recordset travels as an object with a "fields" array of strings and a "rows" array of
    // arrays, and both are required.
    if (type == "recordset") {
        return Json{{"type", "object"},
                    {"properties",
                     {{"fields", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                      {"rows", {{"type", "array"}, {"items", {{"type", "array"}}}}}}},
                    {"required", {"fields", "rows"}}};
    }
    // An empty schema object places no constraint on the value, which is how "any" is expressed.
    if (type == "any")
        return Json::object();
    throw std::logic_error("unknown signature type " + type);
}

// Builds one OpenRPC method object from a parsed signature. Parameters keep their table order
// because calls use by-position parameters. The result is wrapped in an answer holding both the
// method's own result and the final values of every parameter.
Json MethodObject(const MethodSignature& m) {
    Json params = Json::array();
    bool anyByReference = false;
    for (const auto& p : m.params) {
        // "required" is simply the inverse of the "?" marker read by ParseParam.
        Json param{{"name", p.name}, {"schema", Schema(p.type)}, {"required", !p.optional}};
        // By-reference parameters get the x-by-reference extension flag, and anyByReference
        // records that at least one exists so the method description can mention it.
        if (p.byReference) {
            param["x-by-reference"] = true;
            param["description"] = "by reference: the value after the call comes back in the answer's args";
            anyByReference = true;
        }
        params.push_back(std::move(param));
    }
    Json result{{"name", "answer"},
                {"schema",
                 {{"type", "object"},
                  {"properties",
                   {{"result", Schema(m.result)},
                    {"args", {{"type", "array"}, {"description", "the params as they stand after the call"}}}}},
                  {"required", {"result", "args"}}}}};
    // Strips the prefix added in ParseSignatures. For example, "Quenda.CheckCredit.GetDisc" gives
    // "Calls CheckCredit.GetDisc with sDsn and the params".
    std::string summary = "Calls " + m.name.substr(std::string("Quenda.").size()) + " with sDsn and the params";
    Json method{{"name", m.name},
                {"summary", summary},
                {"paramStructure", "by-position"},
                {"params", params},
                {"result", result}};
    std::string description = m.note;
    // Joins the remark and the by-reference sentence with "; " only when both are present. For
    // HookInvoke, which has both, the description becomes "the first argument ... sDsn; params
    // marked x-by-reference may be changed". When both are empty, no description key is written.
    if (anyByReference)
        description += std::string(description.empty() ? "" : "; ") + "params marked x-by-reference may be changed";
    if (!description.empty())
        method["description"] = description;
    return method;
}

} // namespace

// The function-local static is initialised once, on first use, and C++ makes that initialisation
// thread-safe. If parsing throws, the static is not set, and the next call tries the parse again.
const std::vector<MethodSignature>& MethodSignatures() {
    static const std::vector<MethodSignature> signatures = ParseSignatures();
    return signatures;
}

// Assembles the full discovery document. Methods appear in MethodMap order, followed by Aging. A
// signature whose name never reaches add is left out of the document even though it was parsed.
Json DiscoverDocument() {
    std::map<std::string, const MethodSignature*> byName;
    // The index is keyed by the folded name, so a MethodMap name that differs from the table only
    // in what FoldAscii removes still finds its signature. If two signatures fold to the same key,
    // the later one replaces the earlier. The stored pointers stay valid because the static vector
    // is never changed after it is built.
    for (const auto& s : MethodSignatures())
        byName[FoldAscii(s.name)] = &s;
    Json methods = Json::array();
    // Emits one method by name: the described form when the folded name is found, otherwise a
    // placeholder with no parameters and an unconstrained result.
    auto add = [&](const std::string& name) {
        auto it = byName.find(FoldAscii(name));
        if (it == byName.end()) {
            // Built but not described: still offered, with what can be said of it.
            methods.push_back(Json{{"name", name},
                                   {"paramStructure", "by-position"},
                                   {"params", Json::array()},
                                   {"result", {{"name", "answer"}, {"schema", Json::object()}}},
                                   {"description", "parameters not described"}});
            return;
        }
        methods.push_back(MethodObject(*it->second));
    };
    // Entries whose built flag is false are skipped entirely; they produce neither a described
    // method nor a placeholder.
    for (const MethodEntry& entry : MethodMap()) {
        if (entry.built)
            add("Quenda." + entry.className + "." + entry.method);
    }
    // Aging is added by its reports class name rather than through MethodMap. It gets its
    // described form only when that name folds to the same key as the table's
    // "Quenda.Reports.Aging" line; otherwise it appears as a placeholder.
    add(std::string(reports::kReportsClass) + ".Aging");
    // Everything in the document except the methods array is fixed text. The info description
    // states the transport and says that sDsn comes from the bearer token, which is why sDsn never
    // appears among a method's params.
    return Json{{"openrpc", "1.2.6"},
                {"info",
                 {{"title", "Quenda"},
                  {"version", "1.0.0"},
                  {"description", "Receivables and payables engine: JSON-RPC 2.0 over HTTP POST /rpc. Each call is "
                                  "a transaction of its own; the service supplies sDsn from the bearer token."}}},
                {"methods", methods}};
}

} // namespace quenda::service
