// Allocation of the money that arrives against a contract onto the contract's receipt (or payment)
// plan. Every contract-linked entry of a paying document is spread over the plan's scheme entries,
// earliest planned date first, and each share is recorded in t_rp_ContractPlanReceive; what finds no
// room is kept as an unallocated share (FType 2) and placed later, when the plan has room again.
#include "core/ComError.h"
#include "core/Convert.h"
#include "core/Dictionary.h"
#include "core/ErrorNumbers.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "frame/PublicClass.h"

#include <string>
#include <vector>

namespace quenda {
namespace {

constexpr const char* kCrLf = "\r\n";

// Kinds of paying documents, as FBillType of the shares.
constexpr int32_t kSalesSettledOnIssue = 3;
constexpr int32_t kPurchaseSettledOnIssue = 4;
constexpr int32_t kReceiptBill = 5;
constexpr int32_t kPaymentBill = 6;
constexpr int32_t kVerification = 9;

Currency Abs(Currency value) {
    return Currency{value.scaled < 0 ? -value.scaled : value.scaled};
}

Currency Minus(Currency a, Currency b) {
    return Currency{a.scaled - b.scaled};
}

bool IsHandledKind(int32_t kind) {
    return kind == kSalesSettledOnIssue || kind == kPurchaseSettledOnIssue || kind == kReceiptBill ||
           kind == kPaymentBill || kind == kVerification;
}

// One contract-linked entry of the document, with the scheme entry an earlier allocation gave it.
struct LinkedEntry {
    int32_t billId = 0;
    int32_t entryId = 0;
    int32_t contractId = 0;
    Currency amount;
    int32_t previousScheme = 0;
};

// The document's entries that point to a contract entry, each joined to its earlier share (if any).
std::string LinkedEntrySql(int32_t kind, int32_t id) {
    const std::string k = SqlNumber(kind);
    const std::string doc = SqlNumber(id);
    if (kind == kSalesSettledOnIssue || kind == kPurchaseSettledOnIssue) {
        const bool sales = kind == kSalesSettledOnIssue;
        return std::string(
                       "select t1.FInterID as FBillID,t1.FEntryID as FEntryID,t4.FContractID,t1.FContractEntryID,") +
               " (case when t2.FClassTypeID in (1000000,1000003,1007140) then t1.FAmount else t1.FAmountIncludeTax "
               "end) as FAmountFor," +
               " isnull(t3.FSchemeEntryID,0) FSchemeEntryID " + " from " +
               (sales ? "icsaleentry t1 inner join icsale t2" : "icpurchaseentry t1 inner join icpurchase t2") +
               " on t1.FInterID=t2.FInterID " +
               " left join t_rp_ContractPlanReceive t3 on t1.FInterID=t3.FBillID and t1.FEntryID=t3.FBillEntryID" +
               " and t3.FBillType = " + k + "    inner join t_rpcontractentry t4 on t1.FContractEntryID=t4.FEntryID " +
               " where t1.FInterID=" + doc + " and t1.FContractEntryID>0" +
               (sales ? " and t2.fsalestyle in (100,20298)" : " and t2.fpostyle=251") + " order by t1.FEntryID";
    }
    if (kind == kReceiptBill || kind == kPaymentBill) {
        // A refund bill (FPre -1) takes money back: its amounts count negative.
        return "select t1.FBillID as FBillID,t1.FEntryID as FEntryID,t4.FContractID,t1.FContractEntryID,"
               " (isnull(t1.FSettleAmountFor,0)+isnull(t1.FDiscountFor,0))*(case when t2.FPre=-1 then -1 else 1 end)"
               " as FAmountFor,"
               " isnull(t3.FSchemeEntryID,0) FSchemeEntryID "
               " from t_rp_arbillofsh t1 inner join t_rp_NewReceiveBill t2 on t1.FBillID=t2.FBillID "
               " left join t_rp_ContractPlanReceive t3 on t1.FBillID=t3.FBillID and t1.FEntryID=t3.FBillEntryID"
               " and t3.FBillType = " +
               k +
               "    inner join t_rpcontractentry t4 on t1.FContractEntryID=t4.FEntryID "
               " where t1.FBillID=" +
               doc + " and t1.FContractEntryID>0 order by t1.FEntryID";
    }
    // Verification entries: the shares of the document as a whole.
    return "select t1.FID as FBillID,t1.FEntryID as FEntryID,t4.FContractID,t1.FContractEntryID,"
           " t1.FCheckAmountFor as FAmountFor,"
           " isnull(t3.FSchemeEntryID,0) FSchemeEntryID "
           " from t_rp_checkentry t1 "
           " left join t_rp_ContractPlanReceive t3 on t1.FID=t3.FBillID and t3.FBillType = " +
           k +
           "    inner join t_rpcontractentry t4 on t1.FContractEntryID=t4.FEntryID "
           " where t1.FID=" +
           doc + " and t1.FType_Src=9 and t1.FContractEntryID>0 order by t1.FEntryID";
}

// Rows that repeat an entry (one per earlier share) are folded into the first; an entry whose earlier
// allocation reached scheme entries remembers the lowest of them, the plan's entries being numbered in
// the order of their dates.
std::vector<LinkedEntry> ReadLinkedEntries(db::Connection& connection, int32_t kind, int32_t id) {
    std::vector<LinkedEntry> entries;
    auto rs = connection.Execute(LinkedEntrySql(kind, id));
    for (; !rs->IsEOF(); rs->MoveNext()) {
        int32_t entryId = CLng(NullToDefault(rs->Value("FEntryID"), 0));
        int32_t scheme = CLng(NullToDefault(rs->Value("FSchemeEntryID"), 0));
        if (!entries.empty() && entries.back().entryId == entryId) {
            int32_t& previous = entries.back().previousScheme;
            if (scheme > 0 && (previous <= 0 || scheme < previous))
                previous = scheme;
            continue;
        }
        LinkedEntry e;
        e.billId = CLng(NullToDefault(rs->Value("FBillID"), 0));
        e.entryId = entryId;
        e.contractId = CLng(NullToDefault(rs->Value("FContractID"), 0));
        e.amount = CCur(NullToDefault(rs->Value("FAmountFor"), 0));
        e.previousScheme = scheme;
        entries.push_back(e);
    }
    return entries;
}

// Gives the scheme back what the document's earlier shares took, then removes those shares. Receipt
// and payment bills share one id space, so the scheme is given back the shares of either kind.
std::string TakeBackBatch(int32_t kind, int32_t id, const std::string& deleteKindFilter) {
    const bool receiptOrPayment = kind == kReceiptBill || kind == kPaymentBill;
    std::vector<std::string> lines{
            " update t_rpContractScheme set FReceiveAmountFor = t1.FReceiveAmountFor - t2.FReceiveAmountFor ",
            " From t_rpContractScheme t1, ",
            " (select FContractID,FSchemeEntryID,sum(FAmountFor) FReceiveAmountFor from t_rp_ContractPlanReceive "
            "where FBillID=" +
                    SqlNumber(id) +
                    (receiptOrPayment
                             ? std::string(" and FBillType in (5,6) group by FContractID,FSchemeEntryID ) t2 ")
                             : " and FBillType = " + SqlNumber(kind) + " group by FContractID,FSchemeEntryID ) t2 "),
            " where t1.FContractID=t2.FContractID and t1.FEntryID=t2.FSchemeEntryID ",
            " delete t_rp_ContractPlanReceive where FBillID = " + SqlNumber(id) + deleteKindFilter};
    return JoinStatements(lines);
}

// A share of `rem` on a scheme entry whose open amount (for money taken back: received amount) is `open`.
Currency ShareOf(Currency open, Currency rem) {
    if (rem.scaled > 0)
        return open.scaled < rem.scaled ? open : rem;
    return open.scaled < Abs(rem).scaled ? Currency{-open.scaled} : rem;
}

struct ShareOwner {
    int32_t contractId = 0;
    int32_t billType = 0;
    int32_t billId = 0;
    int32_t billEntryId = 0;
};

void PlaceShare(std::vector<std::string>& batch, const ShareOwner& owner, int32_t schemeEntry, Currency share) {
    batch.push_back("insert t_rp_ContractPlanReceive (FContractID,FType,FSchemeEntryID,FBillType,FBillID,FBillEntryID,"
                    "FAmountFor) "
                    " values (" +
                    SqlNumber(owner.contractId) + ",1," + SqlNumber(schemeEntry) + "," + SqlNumber(owner.billType) +
                    "," + SqlNumber(owner.billId) + "," + SqlNumber(owner.billEntryId) + ", " + SqlMoney(share) + ")");
    batch.push_back("update t_rpContractScheme set FReceiveAmountFor = FReceiveAmountFor + " + SqlMoney(share) +
                    " where FContractID= " + SqlNumber(owner.contractId) + " and FEntryID=" + SqlNumber(schemeEntry));
}

void RecordUnallocated(std::vector<std::string>& batch, const ShareOwner& owner, Currency rest) {
    batch.push_back("insert t_rp_ContractPlanReceive (FContractID,FType,FSchemeEntryID,FBillType,FBillID,FBillEntryID,"
                    "FAmountFor) "
                    " values (" +
                    SqlNumber(owner.contractId) + ",2,-1," + SqlNumber(owner.billType) + "," + SqlNumber(owner.billId) +
                    "," + SqlNumber(owner.billEntryId) + ", " + SqlMoney(rest) + ")");
}

void RunBatch(db::Connection& connection, const std::vector<std::string>& batch) {
    if (!batch.empty())
        connection.Execute(JoinStatements(batch));
}

std::string OpenSchemeSql(int32_t contractId) {
    return "select FEntryID,FAmountFor - FReceiveAmountFor as FUnRecAmountFor From t_rpContractScheme t1 where "
           "FAmountFor - FReceiveAmountFor > 0 and FContractID = " +
           SqlNumber(contractId) + " order by  FReceiveDate ";
}

std::string ReceivedSchemeSql(int32_t contractId) {
    return "select FEntryID,FReceiveAmountFor as FUnRecAmountFor From t_rpContractScheme t1 where FReceiveAmountFor "
           "> 0 and FContractID = " +
           SqlNumber(contractId) + " order by  FReceiveDate ";
}

// Walks the scheme entries of `sql` placing shares of `rem` until it is used up or the entries end;
// `lowerUnallocated` also lowers the owner's unallocated share by each placed amount. Returns the rest.
Currency Walk(db::Connection& connection,
              const std::string& sql,
              const ShareOwner& owner,
              Currency rem,
              std::vector<std::string>& batch,
              bool lowerUnallocated) {
    auto rs = connection.Execute(sql);
    for (; !rs->IsEOF() && rem.scaled != 0; rs->MoveNext()) {
        Currency open = CCur(NullToDefault(rs->Value("FUnRecAmountFor"), 0));
        if (open.scaled <= 0)
            continue;
        int32_t schemeEntry = CLng(rs->Value("FEntryID"));
        Currency share = ShareOf(open, rem);
        PlaceShare(batch, owner, schemeEntry, share);
        if (lowerUnallocated) {
            // Only the owner's own unallocated share: documents of other kinds may carry the same ids.
            batch.push_back("update t_rp_ContractPlanReceive set FAmountFor = FAmountFor - " + SqlMoney(share) +
                            " where FContractID= " + SqlNumber(owner.contractId) + " and FType = 2 and FBillID = " +
                            SqlNumber(owner.billId) + " and FBillEntryID=" + SqlNumber(owner.billEntryId) +
                            " and FBillType=" + SqlNumber(owner.billType));
        }
        rem = Minus(rem, share);
    }
    return rem;
}

// The contract's unallocated shares of one sign, placed while the plan has room for them.
void PlaceUnallocated(db::Connection& connection, int32_t contractId, bool positive) {
    const std::string c = SqlNumber(contractId);
    std::string sql =
            positive ? "select distinct t1.FContractID, t1.FBillID,t1.FBillEntryID,t1.FBillType,t1.FAmountFor"
                       " From t_rp_ContractPlanReceive t1 join t_rpContractScheme t2 on t1.FContractID=t2.FContractID "
                       "and t1.FType=2 "
                       " where t1.FContractID=" +
                               c + " and t2.FAmountFor - t2.FReceiveAmountFor > 0 and t1.FAmountFor > 0"
                     : "select distinct t1.FBillID,t1.FBillEntryID,t1.FBillType,t1.FAmountFor"
                       " From t_rp_ContractPlanReceive t1 join t_rpContractScheme t2 on t1.FContractID=t2.FContractID "
                       "and t1.FType=2 "
                       " where t1.FContractID=" +
                               c + " and t2.FReceiveAmountFor > 0 and t1.FAmountFor < 0";
    auto rows = connection.Execute(sql);
    for (; !rows->IsEOF(); rows->MoveNext()) {
        ShareOwner owner;
        owner.contractId = contractId;
        owner.billId = CLng(NullToDefault(rows->Value("FBillID"), 0));
        owner.billEntryId = CLng(NullToDefault(rows->Value("FBillEntryID"), 0));
        owner.billType = CLng(NullToDefault(rows->Value("FBillType"), 0));
        Currency amount = CCur(NullToDefault(rows->Value("FAmountFor"), 0));
        std::vector<std::string> batch;
        Walk(connection, positive ? OpenSchemeSql(contractId) : ReceivedSchemeSql(contractId), owner, amount, batch,
             true);
        RunBatch(connection, batch);
    }
}

void Allocate(db::Connection& connection, int32_t kind, const LinkedEntry& entry) {
    ShareOwner owner{entry.contractId, kind, entry.billId, entry.entryId};
    const bool positive = entry.amount.scaled > 0;
    const bool negative = entry.amount.scaled < 0;
    Currency rem = entry.amount;

    // The scheme entry the earlier allocation used comes first, so that a re-saved document keeps its place.
    if (entry.previousScheme > 0 && (positive || negative)) {
        const std::string where = " where FContractID = " + SqlNumber(entry.contractId) +
                                  " and FEntryID = " + SqlNumber(entry.previousScheme);
        std::string sql = positive ? "select FEntryID,FAmountFor - FReceiveAmountFor as FUnRecAmountFor "
                                     " From t_rpContractScheme t1" +
                                             where + " and FAmountFor - FReceiveAmountFor > 0 order by  FReceiveDate "
                                   : "select FEntryID,FReceiveAmountFor as FUnRecAmountFor "
                                     " From t_rpContractScheme t1" +
                                             where + " and FReceiveAmountFor > 0 order by  FReceiveDate ";
        std::vector<std::string> batch;
        rem = Walk(connection, sql, owner, rem, batch, false);
        RunBatch(connection, batch);
    }

    if (positive && rem.scaled > 0) {
        std::vector<std::string> batch;
        rem = Walk(connection, OpenSchemeSql(entry.contractId), owner, rem, batch, false);
        // The rest keeps the document's kind, so that the document's own take-back reaches it.
        if (rem.scaled != 0)
            RecordUnallocated(batch, owner, rem);
        RunBatch(connection, batch);
    } else if (negative && rem.scaled < 0) {
        std::vector<std::string> batch;
        rem = Walk(connection, ReceivedSchemeSql(entry.contractId), owner, rem, batch, false);
        if (rem.scaled != 0)
            RecordUnallocated(batch, owner, rem);
        RunBatch(connection, batch);
    }

    PlaceUnallocated(connection, entry.contractId, true);
    PlaceUnallocated(connection, entry.contractId, false);
}

// Errors leave with the method's source, a line break and the source of the error caught.
[[noreturn]] void Reraise(PublicClass& self, std::string_view method, const ComError& e) {
    self.VoteAbort();
    throw ComError(e.Number(), self.SourceOf(method) + kCrLf + e.Source(), e.Description(), e.HelpFile(),
                   e.HelpContext());
}

DictionaryPtr Bag(host::Args& args, size_t index) {
    auto bag = host::Arg(args, index).As<Dictionary>();
    return bag ? bag : NewDictionary();
}

Variant WritePlanReceiveAmt(PublicClass& self, host::Args& args) {
    try {
        self.InitEnv(host::Arg(args, 0));
        auto dctData = Bag(args, 1);
        const int32_t id = CLng(NullToDefault(dctData->Get("FInterID"), 0));
        const int32_t kind = CLng(NullToDefault(dctData->Get("FType"), 0));
        if (!IsHandledKind(kind))
            return Variant(int32_t{0});

        auto connection = self.Data().Connection();
        auto entries = ReadLinkedEntries(*connection, kind, id);
        connection->Execute(TakeBackBatch(kind, id, " and FBillType = " + SqlNumber(kind)));
        if (entries.empty()) {
            connection->Close();
            return Variant(int32_t{0});
        }
        for (const auto& entry : entries)
            Allocate(*connection, kind, entry);
        connection->Execute("delete t_rp_ContractPlanReceive where FType=2 and FAmountFor=0");
        connection->Close();
        self.VoteCommit();
        return Variant(int32_t{0});
    } catch (const ComError& e) {
        Reraise(self, "WritePlanReceiveAmt", e);
    }
}

Variant DelPlanReceiveAmt(PublicClass& self, host::Args& args) {
    try {
        self.InitEnv(host::Arg(args, 0));
        auto dctData = Bag(args, 1);
        const int32_t id = CLng(NullToDefault(dctData->Get("FInterID"), 0));
        const int32_t kind = CLng(NullToDefault(dctData->Get("FType"), 0));

        auto connection = self.Data().Connection();
        const bool receiptOrPayment = kind == kReceiptBill || kind == kPaymentBill;
        connection->Execute(TakeBackBatch(kind, id,
                                          receiptOrPayment ? std::string(" And FBillType in (5,6)")
                                                           : " And FBillType = " + SqlNumber(kind)));

        // Contracts whose plan now shows more received than planned are brought back into line.
        std::vector<std::string> recalc;
        auto rs = connection->Execute(
                " select distinct fcontractid from t_rpcontractscheme where FReceiveAmountFor > FAmountFor");
        for (; !rs->IsEOF(); rs->MoveNext())
            recalc.push_back("exec p_rp_ReCalContractScheme " + SqlNumber(CLng(rs->Value(0))));
        RunBatch(*connection, recalc);
        connection->Close();
        self.VoteCommit();
        return Variant(int32_t{0});
    } catch (const ComError& e) {
        Reraise(self, "DelPlanReceiveAmt", e);
    }
}

const MethodRegistration kWritePlanReceiveAmt("NewBillUpdate", "WritePlanReceiveAmt", &WritePlanReceiveAmt);
const MethodRegistration kDelPlanReceiveAmt("NewBillUpdate", "DelPlanReceiveAmt", &DelPlanReceiveAmt);

} // namespace
} // namespace quenda
