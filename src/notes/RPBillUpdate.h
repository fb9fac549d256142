#pragma once
// Quenda.RPBillUpdate: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   Save                 NoteSave.cpp
//   SaveBillInfo         NoteDeals.cpp
//   Check                not implemented
//   Delete               not implemented
//   DeleteBillInfo       not implemented
//   DeleteInitBillInfo   not implemented
//   DeleteInit4BillInfo  not implemented
//   SaveUnEndorseBill    NoteUnEndorse.cpp
//   Untread              NoteReturn.cpp
//   IsInitUntread        NoteReturn.cpp
//   CopyBill             not implemented
//   BeforeSave           not implemented
//   AfterSave            not implemented
//   BeforeDel            not implemented
//   GetYearPeriod        not implemented
#include "frame/PublicClass.h"

namespace quenda {

class RPBillUpdate : public PublicClass {
public:
    RPBillUpdate();
};

} // namespace quenda
