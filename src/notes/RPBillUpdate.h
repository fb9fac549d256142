#pragma once
// Quenda.RPBillUpdate: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   Save                 NoteSave.cpp
//   SaveBillInfo         NoteDeals.cpp
//   Check                NoteHooks.cpp
//   Delete               NoteDelete.cpp
//   DeleteBillInfo       NoteDelete.cpp
//   DeleteInitBillInfo   NoteDelete.cpp
//   DeleteInit4BillInfo  NoteDelete.cpp
//   SaveUnEndorseBill    NoteUnEndorse.cpp
//   Untread              NoteReturn.cpp
//   IsInitUntread        NoteReturn.cpp
//   CopyBill             NoteHooks.cpp
//   BeforeSave           NoteHooks.cpp
//   AfterSave            NoteHooks.cpp
//   BeforeDel            NoteDelete.cpp
//   GetYearPeriod        NoteHooks.cpp
#include "frame/PublicClass.h"

namespace quenda {

class RPBillUpdate : public PublicClass {
public:
    RPBillUpdate();
};

} // namespace quenda
