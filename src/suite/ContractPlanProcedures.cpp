// The database procedure that brings a contract's receipt plan back into line when a scheme entry shows
// more received than planned (after the plan was lowered, or money was taken back from other entries).
//
// The amount above plan is moved out of the entry's shares, latest documents first, into unallocated
// shares of the same documents, so that every document still holds exactly what it paid and its own
// take-back still reaches it; the next allocation on the contract places those shares where there is room.
#include "core/Convert.h"
#include "core/SqlValues.h"
#include "db/Connection.h"
#include "db/Procedures.h"

#include <string>
#include <vector>

namespace quenda::suite {
namespace {

struct Share {
    int32_t billType = 0;
    int32_t billId = 0;
    int32_t billEntryId = 0;
    Currency amount;
};

std::string OwnerFilter(int32_t contractId, const Share& share) {
    return " where FContractID=" + SqlNumber(contractId) + " and FBillType=" + SqlNumber(share.billType) +
           " and FBillID=" + SqlNumber(share.billId) + " and FBillEntryID=" + SqlNumber(share.billEntryId);
}

// Moves `moved` of a document's share on one scheme entry into its unallocated share.
void MoveToUnallocated(
        db::Connection& connection, int32_t contractId, int32_t schemeEntry, const Share& share, Currency moved) {
    const std::string owner = OwnerFilter(contractId, share);
    // The document's shares on this entry become one row holding what stays.
    connection.Execute("delete from t_rp_ContractPlanReceive" + owner +
                       " and FType=1 and FSchemeEntryID=" + SqlNumber(schemeEntry));
    Currency stays{share.amount.scaled - moved.scaled};
    const std::string values =
            SqlNumber(share.billType) + "," + SqlNumber(share.billId) + "," + SqlNumber(share.billEntryId) + ",";
    if (stays.scaled != 0) {
        connection.Execute("insert into t_rp_ContractPlanReceive "
                           "(FContractID,FType,FSchemeEntryID,FBillType,FBillID,FBillEntryID,FAmountFor) values (" +
                           SqlNumber(contractId) + ",1," + SqlNumber(schemeEntry) + "," + values + SqlMoney(stays) +
                           ")");
    }
    int64_t affected = 0;
    connection.Execute("update t_rp_ContractPlanReceive set FAmountFor = FAmountFor + " + SqlMoney(moved) + owner +
                               " and FType=2",
                       &affected);
    if (affected <= 0) {
        connection.Execute("insert into t_rp_ContractPlanReceive "
                           "(FContractID,FType,FSchemeEntryID,FBillType,FBillID,FBillEntryID,FAmountFor) values (" +
                           SqlNumber(contractId) + ",2,-1," + values + SqlMoney(moved) + ")");
    }
}

db::RecordsetPtr ReCalContractScheme(db::Connection& connection, std::vector<db::ProcParam>& params) {
    const int32_t contractId = params.empty() ? 0 : CLng(NullToDefault(params[0].value, 0));
    const std::string c = SqlNumber(contractId);

    auto over = connection.Execute("select FEntryID,FAmountFor,FReceiveAmountFor from t_rpContractScheme "
                                   "where FContractID=" +
                                   c + " and FReceiveAmountFor > FAmountFor order by FReceiveDate");
    for (; !over->IsEOF(); over->MoveNext()) {
        const int32_t schemeEntry = CLng(over->Value("FEntryID"));
        Currency planned = CCur(NullToDefault(over->Value("FAmountFor"), 0));
        Currency received = CCur(NullToDefault(over->Value("FReceiveAmountFor"), 0));
        Currency excess{received.scaled - planned.scaled};

        std::vector<Share> shares;
        auto rs = connection.Execute(
                "select FBillType,FBillID,FBillEntryID,sum(FAmountFor) as FAmountFor from t_rp_ContractPlanReceive "
                "where FContractID=" +
                c + " and FType=1 and FSchemeEntryID=" + SqlNumber(schemeEntry) +
                " group by FBillType,FBillID,FBillEntryID having sum(FAmountFor) > 0"
                " order by FBillID desc,FBillEntryID desc,FBillType desc");
        for (; !rs->IsEOF(); rs->MoveNext()) {
            shares.push_back(Share{CLng(rs->Value("FBillType")), CLng(rs->Value("FBillID")),
                                   CLng(rs->Value("FBillEntryID")), CCur(rs->Value("FAmountFor"))});
        }
        for (const auto& share : shares) {
            if (excess.scaled <= 0)
                break;
            Currency moved = share.amount.scaled < excess.scaled ? share.amount : excess;
            MoveToUnallocated(connection, contractId, schemeEntry, share, moved);
            excess.scaled -= moved.scaled;
        }
        connection.Execute("update t_rpContractScheme set FReceiveAmountFor = FAmountFor where FContractID=" + c +
                           " and FEntryID=" + SqlNumber(schemeEntry));
    }
    connection.Execute("delete from t_rp_ContractPlanReceive where FContractID=" + c + " and FType=2 and FAmountFor=0");
    return nullptr;
}

const db::ProcedureRegistration kReCalContractScheme("p_rp_ReCalContractScheme", &ReCalContractScheme);

} // namespace
} // namespace quenda::suite
