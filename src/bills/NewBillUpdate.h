#pragma once
// Quenda.NewBillUpdate: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   SaveReceiveBill            ReceiveBillSave.cpp
//   SaveContact                ContactLedger.cpp
//   SaveRPBill                 RPBillSave.cpp
//   DeleteRPBill               BillDeletion.cpp
//   DeleteReceiveBill          BillDeletion.cpp
//   BeforDeleteRPBill          BillDeletion.cpp
//   DeleteBill                 BillDeletion.cpp
//   BeforeDel                  BillDeletion.cpp
//   AfterDel                   BillDeletion.cpp
//   WritePlanReceiveAmt        ContractPlans.cpp
//   DelPlanReceiveAmt          ContractPlans.cpp
//   SaveRPDetail               PlanAmounts.cpp
//   DeleteRPDetail             PlanAmounts.cpp
//   UpdateRPDetail             PlanAmounts.cpp
//   UnUpdateRPDetail           PlanAmounts.cpp
//   WriteOrderReceiveAmt       SourceAmounts.cpp
//   SaveReceiveBillCheck       ReceiveBillCheck.cpp
//   SaveReceiveBillCheckEntry  ReceiveBillCheck.cpp
//   CopyBill                   BillCopy.cpp
//   BeforeSave                 SaveHooks.cpp
//   AfterSave                  SaveHooks.cpp
//   BeginSave                  SaveHooks.cpp
//   EndSave                    SaveHooks.cpp
//   SetBillAccount             AccountChange.cpp
//   UpdateAfterEditContract    AccountChange.cpp
//   Cancel_Invoice             AccountChange.cpp
#include "frame/PublicClass.h"

namespace quenda {

class NewBillUpdate : public PublicClass {
public:
    NewBillUpdate();
};

} // namespace quenda
