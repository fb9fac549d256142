#pragma once
// Quenda.RPBillInfo: its methods, and the source that registers each one (`quenda methods` prints the
// same with lines). Methods not built yet raise "not implemented".
//   GetBillInfo        NoteInquiries.cpp
//   GetDetail          NoteInquiries.cpp
//   GetHead            NoteInquiries.cpp
//   GetList            NoteInquiries.cpp
//   GetListSum         NoteInquiries.cpp
//   GetListFore        NoteInquiries.cpp
//   GetVchTemplate     NoteVouchers.cpp
//   GetPreVchTemplate  NoteVouchers.cpp
//   GetRpt             NoteInquiries.cpp
//   GetRptSum          NoteInquiries.cpp
#include "frame/PublicClass.h"

namespace quenda {

class RPBillInfo : public PublicClass {
public:
    RPBillInfo();
};

} // namespace quenda
